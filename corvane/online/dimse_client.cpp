#include "corvane/online/dimse_client.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "corvane/online/dataset_text.h"

namespace corvane::online {
namespace {

namespace fs = std::filesystem;

void QuietDcmtkLog() {
    static std::once_flag once;
    std::call_once(once, [] { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); });
}

OFList<OFString> PlainSyntaxes() {
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    return syntaxes;
}

// Every syntax the reader decodes, for the images a C-GET brings.
OFList<OFString> ImageSyntaxes() {
    OFList<OFString> syntaxes = PlainSyntaxes();
    for (const char* uid :
         {UID_JPEGProcess14SV1TransferSyntax, UID_JPEGProcess1TransferSyntax,
          UID_JPEGProcess2_4TransferSyntax, UID_JPEGProcess14TransferSyntax,
          UID_JPEGLSLosslessTransferSyntax, UID_JPEGLSLossyTransferSyntax,
          UID_JPEG2000LosslessOnlyTransferSyntax, UID_JPEG2000TransferSyntax,
          UID_RLELosslessTransferSyntax, UID_DeflatedExplicitVRLittleEndianTransferSyntax}) {
        syntaxes.push_back(uid);
    }
    return syntaxes;
}

// Writes the images a retrieve brings into its folder, whole or not at all,
// named by their SOP Instance UID; for C-MOVE it runs on the listener's
// thread while the requesting one waits.
class ImageSink {
  public:
    ImageSink(std::string folder, std::string studyUid, const std::function<void()>& onImage,
              const platform::StopToken& stop)
        : folder_(std::move(folder)),
          studyUid_(std::move(studyUid)),
          onImage_(onImage),
          stop_(stop) {}

    // The C-STORE status to answer for dataset.
    Uint16 Take(std::unique_ptr<DcmDataset> dataset) {
        if (stop_.StopRequested()) {
            stopped_ = true;
            return STATUS_STORE_Refused_OutOfResources;
        }
        const std::string sop = dataset ? TextOf(*dataset, DCM_SOPInstanceUID) : std::string();
        // The archive's UID names the file, so it must be a plain UID; and
        // only the study asked for may enter its folder.
        if (!IsSafeUid(sop) || TextOf(*dataset, DCM_StudyInstanceUID) != studyUid_) {
            return STATUS_STORE_Error_CannotUnderstand;
        }
        const fs::path target = fs::path(folder_) / (sop + ".dcm");
        const fs::path partial = fs::path(folder_) / (sop + ".part");
        DcmFileFormat file(dataset.get());
        const OFCondition written = file.saveFile(partial.c_str(), EXS_Unknown);
        std::error_code error;
        if (written.good()) fs::rename(partial, target, error);
        if (written.bad() || error) {
            fs::remove(partial, error);
            return STATUS_STORE_Refused_OutOfResources;
        }
        ++stored_;
        if (onImage_) onImage_();
        return STATUS_Success;
    }

    int stored() const { return stored_; }
    bool stopped() const { return stopped_; }

  private:
    std::string folder_;
    std::string studyUid_;
    const std::function<void()>& onImage_;
    const platform::StopToken& stop_;
    std::atomic<int> stored_{0};
    std::atomic<bool> stopped_{false};
};

// One association with the archive, and what arrives on it.
class Association : public DcmSCU {
  public:
    Association(const OnlineNode& node, int timeoutSeconds) : node_(node) {
        QuietDcmtkLog();
        setAETitle(node.callingAe.c_str());
        setPeerAETitle(node.calledAe.c_str());
        setPeerHostName(node.host.c_str());
        setPeerPort(Uint16(node.port));
        setConnectionTimeout(timeoutSeconds);
        setACSETimeout(Uint32(timeoutSeconds));
        setDIMSETimeout(Uint32(timeoutSeconds));
        setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    }
    ~Association() override {
        if (isConnected()) abortAssociation();
    }

    // Negotiates the association; an error text in the archive's terms.
    std::string Open() {
        OFCondition result = initNetwork();
        if (result.good()) result = negotiateAssociation();
        if (result.good()) return std::string();
        if (result == DUL_ASSOCIATIONREJECTED) {
            return "The archive at " + node_.Address() +
                   " refused the association: check its AE title and ours (" + node_.callingAe +
                   ")";
        }
        return Failure("Cannot reach the archive", result);
    }

    std::string Failure(const std::string& what, const OFCondition& result) const {
        if (result == DIMSE_NODATAAVAILABLE || result == DUL_READTIMEOUT) {
            return "The archive at " + node_.Address() + " did not answer in time";
        }
        return what + " at " + node_.Address() + " (" + result.text() + ")";
    }

    T_ASC_PresentationContextID Context(const char* abstractSyntax) {
        return findPresentationContextID(abstractSyntax, "");
    }

    // C-FIND answers are counted; past the limit the query is cancelled and
    // the archive's remaining answers are read and dropped.
    std::size_t findLimit = SIZE_MAX;
    std::size_t findAnswers = 0;
    bool findCapped = false;

    // Where C-GET images go; a C-MOVE is cancelled once its sink stopped.
    ImageSink* sink = nullptr;
    bool cancelSent = false;

  protected:
    OFCondition handleFINDResponse(const T_ASC_PresentationContextID presID, QRResponse* response,
                                   OFBool& waitForNextResponse) override {
        const OFCondition result =
            DcmSCU::handleFINDResponse(presID, response, waitForNextResponse);
        if (response->m_dataset && ++findAnswers == findLimit + 1 && waitForNextResponse) {
            findCapped = true;
            sendCANCELRequest(presID);
        }
        return result;
    }

    OFCondition handleMOVEResponse(const T_ASC_PresentationContextID presID,
                                   RetrieveResponse* response,
                                   OFBool& waitForNextResponse) override {
        const OFCondition result =
            DcmSCU::handleMOVEResponse(presID, response, waitForNextResponse);
        if (sink && sink->stopped() && waitForNextResponse && !cancelSent) {
            cancelSent = true;
            sendCANCELRequest(presID);
        }
        return result;
    }

    OFCondition handleSTORERequest(const T_ASC_PresentationContextID presID, DcmDataset* incoming,
                                   OFBool& continueSession, Uint16& status) override {
        (void)presID;
        std::unique_ptr<DcmDataset> dataset(incoming);
        status =
            sink ? sink->Take(std::move(dataset)) : Uint16(STATUS_STORE_Refused_OutOfResources);
        continueSession = !(sink && sink->stopped());
        return EC_Normal;
    }

  private:
    OnlineNode node_;
};

// Our storage service for C-MOVE: listens on the node's receive port for
// as long as it lives and hands what arrives to the sink.
class StorageListener : public DcmSCP {
  public:
    StorageListener(const OnlineNode& node, int timeoutSeconds, ImageSink& sink) : sink_(sink) {
        setAETitle(node.callingAe.c_str());
        setPort(Uint16(node.receivePort));
        setConnectionBlockingMode(DUL_NOBLOCK);
        setConnectionTimeout(1);  // how often the loop looks whether to end
        setDIMSEBlockingMode(DIMSE_NONBLOCKING);
        setDIMSETimeout(Uint32(timeoutSeconds));
        setACSETimeout(Uint32(timeoutSeconds));
        setHostLookupEnabled(OFFalse);
        const OFList<OFString> syntaxes = ImageSyntaxes();
        for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i) {
            addPresentationContext(dcmLongSCUStorageSOPClassUIDs[i], syntaxes);
        }
        addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
    }
    ~StorageListener() override {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Opens the port and starts taking associations; an error text or empty.
    std::string Start() {
        const OFCondition opened = openListenPort();
        if (opened.bad()) {
            return "Cannot receive images on port " + std::to_string(getConfig().getPort()) + " (" +
                   opened.text() + ")";
        }
        thread_ = std::thread([this] { acceptAssociations(); });
        return std::string();
    }

  protected:
    OFBool stopAfterConnectionTimeout() override { return done_; }
    OFBool stopAfterCurrentAssociation() override { return done_; }

    OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                      const DcmPresentationContextInfo& context) override {
        if (message->CommandField != DIMSE_C_STORE_RQ) {
            return DcmSCP::handleIncomingCommand(message, context);
        }
        T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
        DcmDataset* incoming = nullptr;
        const OFCondition received =
            receiveSTORERequest(request, context.presentationContextID, incoming);
        std::unique_ptr<DcmDataset> dataset(incoming);
        if (received.bad()) return received;
        return sendSTOREResponse(context.presentationContextID, request,
                                 sink_.Take(std::move(dataset)));
    }

  private:
    ImageSink& sink_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::string StatusText(Uint16 status) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(status));
    return std::string("status 0x") + text;
}

// A data set's element as AnswerText reads it.
AnswerText TextsOf(DcmDataset& dataset) {
    return [&dataset](tags::Tag tag) { return TextOf(dataset, DcmTagKey(tag.group, tag.element)); };
}

void AskFor(DcmDataset& keys, const DcmTagKey& key, const std::string& value = std::string()) {
    keys.putAndInsertOFStringArray(key, value.c_str());
}

// Runs one C-FIND at study root on an association of its own and hands each
// answer's data set (in UTF-8) to take, up to limit answers; an error text
// or empty. capped, when given, tells whether more matched.
std::string Find(const OnlineNode& node, int timeoutSeconds, DcmDataset& keys,
                 const std::function<void(DcmDataset&)>& take, const std::string& what,
                 std::size_t limit = SIZE_MAX, bool* capped = nullptr) {
    Association scu(node, timeoutSeconds);
    scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
    const std::string refused = scu.Open();
    if (!refused.empty()) return refused;
    const T_ASC_PresentationContextID id =
        scu.Context(UID_FINDStudyRootQueryRetrieveInformationModel);
    if (id == 0) return "The archive does not answer queries (" + what + ")";
    scu.findLimit = limit;
    OFList<QRResponse*> responses;
    const OFCondition result = scu.sendFINDRequest(id, &keys, &responses);
    std::string error;
    std::size_t taken = 0;
    for (QRResponse* response : responses) {
        if (response->m_dataset && taken < limit) {
            ++taken;
            response->m_dataset->convertToUTF8();
            take(*response->m_dataset);
        }
        const bool fine =
            response->m_status == STATUS_Success || DICOM_PENDING_STATUS(response->m_status) ||
            (scu.findCapped &&
             response->m_status == STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest);
        if (!fine && error.empty()) {
            error = "The archive could not answer the query (" + what + ", " +
                    StatusText(response->m_status) + ")";
        }
        delete response;
    }
    if (capped) *capped = scu.findCapped;
    if (result.bad()) return scu.Failure("The query failed", result);
    if (error.empty()) scu.releaseAssociation();
    return error;
}

// At most this many SOP Instance UIDs in one C-GET: the list must stay
// within one element's 64 KB.
constexpr std::size_t kUidsPerGet = 500;

// The identifier of a retrieve: a whole series, or the part of a list of its
// images that one request carries.
DcmDataset RetrieveKeys(const std::string& studyUid, const std::string& seriesUid,
                        const std::vector<std::string>& sopUids, std::size_t part) {
    DcmDataset keys;
    AskFor(keys, DCM_QueryRetrieveLevel, sopUids.empty() ? "SERIES" : "IMAGE");
    AskFor(keys, DCM_StudyInstanceUID, studyUid);
    AskFor(keys, DCM_SeriesInstanceUID, seriesUid);
    if (!sopUids.empty()) {
        std::string list;
        const std::size_t end = std::min(sopUids.size(), (part + 1) * kUidsPerGet);
        for (std::size_t i = part * kUidsPerGet; i < end; ++i)
            list += (list.empty() ? "" : "\\") + sopUids[i];
        AskFor(keys, DCM_SOPInstanceUID, list);
    }
    return keys;
}

std::size_t RetrieveParts(const std::vector<std::string>& sopUids) {
    return sopUids.empty() ? 1 : (sopUids.size() + kUidsPerGet - 1) / kUidsPerGet;
}

// The status a retrieve ended with, when it ended in a failure (neither
// success, nor a warning that some images failed, nor a cancel); else 0.
Uint16 FailureOf(const OFList<RetrieveResponse*>& responses) {
    if (responses.empty()) return 0;
    const Uint16 status = responses.back()->m_status;
    const bool fine = status == STATUS_Success ||
                      status == STATUS_GET_Warning_SubOperationsCompleteOneOrMoreFailures ||
                      status == STATUS_GET_Cancel_SubOperationsTerminatedDueToCancelIndication ||
                      DICOM_PENDING_STATUS(status);
    return fine ? 0 : status;
}

void Delete(OFList<RetrieveResponse*>& responses) {
    for (RetrieveResponse* response : responses) delete response;
    responses.clear();
}

}  // namespace

DimseClient::DimseClient(OnlineNode node, int timeoutSeconds)
    : node_(std::move(node)), timeoutSeconds_(timeoutSeconds) {}

std::string DimseClient::Echo() const {
    Association scu(node_, timeoutSeconds_);
    scu.addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
    std::string error = scu.Open();
    if (!error.empty()) return error;
    const OFCondition result = scu.sendECHORequest(scu.Context(UID_VerificationSOPClass));
    if (result.bad()) return scu.Failure("The echo failed", result);
    scu.releaseAssociation();
    return std::string();
}

QueryAnswer DimseClient::FindStudies(const StudyQuery& query, std::size_t limit) const {
    QueryAnswer answer;
    DcmDataset keys;
    AskFor(keys, DCM_QueryRetrieveLevel, "STUDY");
    AskFor(keys, DCM_SpecificCharacterSet, "ISO_IR 192");
    AskFor(keys, DCM_StudyInstanceUID);
    AskFor(keys, DCM_PatientName, query.patientName);
    AskFor(keys, DCM_PatientID, query.patientId);
    AskFor(keys, DCM_StudyDate, query.dateRange);
    AskFor(keys, DCM_ModalitiesInStudy, query.modality);
    AskFor(keys, DCM_AccessionNumber, query.accessionNumber);
    AskFor(keys, DCM_StudyDescription);
    AskFor(keys, DCM_NumberOfStudyRelatedSeries);
    AskFor(keys, DCM_NumberOfStudyRelatedInstances);
    answer.error = Find(
        node_, timeoutSeconds_, keys,
        [&](DcmDataset& d) {
            StudyRow row = StudyRowOf(TextsOf(d));
            if (!row.studyUid.empty()) answer.studies.push_back(std::move(row));
        },
        "studies", limit, &answer.capped);
    return answer;
}

std::string DimseClient::FindSeries(const std::string& studyUid,
                                    std::vector<SeriesRow>& rows) const {
    DcmDataset keys;
    AskFor(keys, DCM_QueryRetrieveLevel, "SERIES");
    AskFor(keys, DCM_SpecificCharacterSet, "ISO_IR 192");
    AskFor(keys, DCM_StudyInstanceUID, studyUid);
    AskFor(keys, DCM_SeriesInstanceUID);
    AskFor(keys, DCM_SeriesNumber);
    AskFor(keys, DCM_Modality);
    AskFor(keys, DCM_SeriesDescription);
    AskFor(keys, DCM_NumberOfSeriesRelatedInstances);
    return Find(
        node_, timeoutSeconds_, keys,
        [&](DcmDataset& d) {
            SeriesRow row = SeriesRowOf(TextsOf(d));
            if (!row.seriesUid.empty()) rows.push_back(std::move(row));
        },
        "series");
}

std::string DimseClient::FindImages(const std::string& studyUid, const std::string& seriesUid,
                                    std::vector<std::string>& sopUids) const {
    DcmDataset keys;
    AskFor(keys, DCM_QueryRetrieveLevel, "IMAGE");
    AskFor(keys, DCM_StudyInstanceUID, studyUid);
    AskFor(keys, DCM_SeriesInstanceUID, seriesUid);
    AskFor(keys, DCM_SOPInstanceUID);
    return Find(
        node_, timeoutSeconds_, keys,
        [&](DcmDataset& d) {
            const std::string sop = TextOf(d, DCM_SOPInstanceUID);
            if (!sop.empty()) sopUids.push_back(sop);
        },
        "images");
}

GetOutcome DimseClient::Get(const std::string& studyUid, const std::string& seriesUid,
                            const std::vector<std::string>& sopUids, const std::string& folder,
                            const std::function<void()>& onImage,
                            const platform::StopToken& stop) const {
    GetAttempt attempt = TryGet(studyUid, seriesUid, sopUids, folder, onImage, stop);
    if (!attempt.refused) return attempt.outcome;
    if (node_.receivePort == 0) {
        attempt.outcome.error +=
            "; give a port to receive on in the archive's settings to use C-MOVE";
        return attempt.outcome;
    }
    return Move(studyUid, seriesUid, sopUids, folder, onImage, stop);
}

DimseClient::GetAttempt DimseClient::TryGet(const std::string& studyUid,
                                            const std::string& seriesUid,
                                            const std::vector<std::string>& sopUids,
                                            const std::string& folder,
                                            const std::function<void()>& onImage,
                                            const platform::StopToken& stop) const {
    GetAttempt attempt;
    GetOutcome& outcome = attempt.outcome;
    Association scu(node_, timeoutSeconds_);
    scu.addPresentationContext(UID_GETStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
    const OFList<OFString> imageSyntaxes = ImageSyntaxes();
    for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i) {
        scu.addPresentationContext(dcmLongSCUStorageSOPClassUIDs[i], imageSyntaxes,
                                   ASC_SC_ROLE_SCP);
    }
    outcome.error = scu.Open();
    if (!outcome.error.empty()) return attempt;
    const T_ASC_PresentationContextID id =
        scu.Context(UID_GETStudyRootQueryRetrieveInformationModel);
    if (id == 0) {
        outcome.error = "The archive at " + node_.Address() + " does not offer C-GET";
        attempt.refused = true;
        return attempt;
    }
    ImageSink sink(folder, studyUid, onImage, stop);
    scu.sink = &sink;
    for (std::size_t part = 0; part < RetrieveParts(sopUids) && !sink.stopped(); ++part) {
        DcmDataset keys = RetrieveKeys(studyUid, seriesUid, sopUids, part);
        OFList<RetrieveResponse*> responses;
        const OFCondition result = scu.sendCGETRequest(id, &keys, &responses);
        // Some archives answer a C-GET they will not serve by aborting.
        const bool refused =
            sink.stored() == 0 &&
            (result.good() ? FailureOf(responses) != 0 : result == DUL_PEERABORTEDASSOCIATION);
        Delete(responses);
        if (sink.stopped()) {
            scu.sendCANCELRequest(id);
        } else if (refused) {
            outcome.error = "The archive at " + node_.Address() + " refused the C-GET";
            attempt.refused = true;
            return attempt;
        } else if (result.bad()) {
            outcome.stored = sink.stored();
            outcome.error = scu.Failure("The retrieve failed", result);
            return attempt;
        }
    }
    outcome.stored = sink.stored();
    if (sink.stopped()) return attempt;
    scu.releaseAssociation();
    return attempt;
}

GetOutcome DimseClient::Move(const std::string& studyUid, const std::string& seriesUid,
                             const std::vector<std::string>& sopUids, const std::string& folder,
                             const std::function<void()>& onImage,
                             const platform::StopToken& stop) const {
    GetOutcome outcome;
    ImageSink sink(folder, studyUid, onImage, stop);
    {
        StorageListener listener(node_, timeoutSeconds_, sink);
        outcome.error = listener.Start();
        if (!outcome.error.empty()) return outcome;
        Association scu(node_, timeoutSeconds_);
        scu.addPresentationContext(UID_MOVEStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
        outcome.error = scu.Open();
        if (!outcome.error.empty()) return outcome;
        const T_ASC_PresentationContextID id =
            scu.Context(UID_MOVEStudyRootQueryRetrieveInformationModel);
        if (id == 0) {
            outcome.error =
                "The archive at " + node_.Address() + " offers neither C-GET nor C-MOVE";
            return outcome;
        }
        scu.sink = &sink;
        for (std::size_t part = 0; part < RetrieveParts(sopUids) && !sink.stopped(); ++part) {
            DcmDataset keys = RetrieveKeys(studyUid, seriesUid, sopUids, part);
            OFList<RetrieveResponse*> responses;
            const OFCondition result =
                scu.sendMOVERequest(id, node_.callingAe.c_str(), &keys, &responses);
            const Uint16 failure = result.good() ? FailureOf(responses) : 0;
            Delete(responses);
            if (sink.stopped()) break;
            if (result.bad()) {
                outcome.error = scu.Failure("The retrieve failed", result);
                break;
            }
            if (failure != 0) {
                outcome.error = "The archive at " + node_.Address() + " could not move images to " +
                                node_.callingAe + " (" + StatusText(failure) +
                                "): check that it knows " + node_.callingAe + " at our port " +
                                std::to_string(node_.receivePort);
                break;
            }
        }
        if (outcome.error.empty() && !sink.stopped()) scu.releaseAssociation();
    }
    // The listener has ended: everything it stored is counted.
    outcome.stored = sink.stored();
    return outcome;
}

}  // namespace corvane::online
