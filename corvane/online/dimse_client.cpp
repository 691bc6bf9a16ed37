#include "corvane/online/dimse_client.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "corvane/online/cuttable_transport.h"
#include "corvane/online/dataset_text.h"
#include "corvane/online/dimse_basics.h"
#include "corvane/online/image_admission.h"
#include "corvane/online/image_sink.h"
#include "corvane/online/storage_listener.h"

namespace corvane::online {
namespace {

// How long and how many answers an archive gets to stop after a cancel.
constexpr std::size_t kAnswersAfterCancel = 100;
constexpr std::chrono::seconds kWaitAfterCancel{5};
// A query ends within this many answer timeouts, however steadily the
// archive trickles its answers.
constexpr int kFindDeadlineTimeouts = 10;
// One answer of a query (its command and identifier) may hold at most this
// much: a real match is a few KB.
constexpr std::uint64_t kMostAnswerBytes = std::uint64_t(4) << 20;

// One association with the archive, and what arrives on it, over a
// transport a stop can cut.
class Association : public DcmSCU {
  public:
    Association(const OnlineNode& node, int timeoutSeconds, CuttableTransport& transport)
        : node_(node), transport_(transport) {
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
        if (!isConnected()) return;
        // An archive that would not stop is not waited for to close its end.
        if (dropOnly) {
            closeAssociation(DCMSCU_PEER_ABORTED_ASSOCIATION);
        } else {
            abortAssociation();
        }
    }

    // Negotiates the association; an error text in the archive's terms.
    std::string Open() {
        OFCondition result = initNetwork();
        // Our transport on the network DCMTK just made: plain TCP all the
        // same (see CuttableTransport). The parameters it would also mark
        // as TLS do not exist yet, which leaves them plain.
        if (result.good()) (void)useSecureConnection(&transport_);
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
        if (transport_.readBoundHit()) {
            return "The archive at " + node_.Address() + " sent an answer larger than " +
                   std::to_string(kMostAnswerBytes >> 20) + " MB";
        }
        if (findPastDeadline) {
            return "The archive at " + node_.Address() + " did not finish answering within " +
                   std::to_string(kFindDeadlineTimeouts * getDIMSETimeout()) + " s";
        }
        if (result == DIMSE_NODATAAVAILABLE || result == DUL_READTIMEOUT) {
            return "The archive at " + node_.Address() + " did not answer in time";
        }
        return what + " at " + node_.Address() + " (" + result.text() + ")";
    }

    T_ASC_PresentationContextID Context(const char* abstractSyntax) {
        return findPresentationContextID(abstractSyntax, "");
    }

    // One C-FIND, its answers handed to onAnswer as they come (up to
    // findLimit; past it the query is cancelled, and an archive that goes on
    // answering after that loses the association). Waits for each answer a
    // second at a time, so that a stop ends the query at once.
    OFCondition Find(T_ASC_PresentationContextID id, DcmDataset& keys,
                     const platform::StopToken& stop) {
        T_DIMSE_Message request{};
        request.CommandField = DIMSE_C_FIND_RQ;
        T_DIMSE_C_FindRQ& find = request.msg.CFindRQ;
        find.MessageID = 1;
        find.DataSetType = DIMSE_DATASET_PRESENT;
        find.Priority = DIMSE_PRIORITY_MEDIUM;
        OFStandard::strlcpy(find.AffectedSOPClassUID,
                            UID_FINDStudyRootQueryRetrieveInformationModel,
                            sizeof find.AffectedSOPClassUID);
        OFCondition result = sendDIMSEMessage(id, &request, &keys);
        auto quietSince = std::chrono::steady_clock::now();
        const auto deadline =
            quietSince + std::chrono::seconds(kFindDeadlineTimeouts * getDIMSETimeout());
        while (result.good()) {
            if (stop.StopRequested()) {
                dropOnly = true;
                return DIMSE_NODATAAVAILABLE;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                findPastDeadline = dropOnly = true;
                return DUL_READTIMEOUT;
            }
            transport_.BoundReads(kMostAnswerBytes);
            T_ASC_PresentationContextID answeredOn = id;
            T_DIMSE_Message answer{};
            DcmDataset* statusDetail = nullptr;
            result = receiveDIMSECommand(&answeredOn, &answer, &statusDetail, nullptr, 1);
            delete statusDetail;
            const auto now = std::chrono::steady_clock::now();
            if (result == DIMSE_NODATAAVAILABLE) {
                if (findCapped && now - cancelledAt > kWaitAfterCancel) return Overrun();
                if (now - quietSince < std::chrono::seconds(getDIMSETimeout())) {
                    result = EC_Normal;
                    continue;
                }
                return result;
            }
            quietSince = now;
            if (result.bad()) return result;
            if (answer.CommandField != DIMSE_C_FIND_RSP) return DIMSE_BADCOMMANDTYPE;
            const Uint16 status = answer.msg.CFindRSP.DimseStatus;
            if (onStatus) onStatus(status);
            if (answer.msg.CFindRSP.DataSetType != DIMSE_DATASET_NULL) {
                DcmDataset* received = nullptr;
                result = receiveDIMSEDataset(&answeredOn, &received);
                const std::unique_ptr<DcmDataset> dataset(received);
                if (result.bad()) return result;
                if (dataset && ++findAnswers <= findLimit) {
                    dataset->convertToUTF8();
                    if (onAnswer) onAnswer(*dataset);
                } else if (dataset && !findCapped && DICOM_PENDING_STATUS(status)) {
                    findCapped = true;
                    cancelledAt = now;
                    sendCANCELRequest(id);
                }
                if (findCapped && (findAnswers > findLimit + kAnswersAfterCancel ||
                                   now - cancelledAt > kWaitAfterCancel)) {
                    return Overrun();
                }
            }
            if (!DICOM_PENDING_STATUS(status)) return EC_Normal;
        }
        return result;
    }

    // C-FIND answers go to onAnswer as they come, up to findLimit; past it
    // the query is cancelled, and an archive that goes on answering for
    // long after that loses the association.
    std::function<void(DcmDataset&)> onAnswer;
    std::function<void(Uint16)> onStatus;
    std::size_t findLimit = SIZE_MAX;
    std::size_t findAnswers = 0;
    bool findCapped = false;
    bool findOverrun = false;       // answers kept coming after the cancel
    bool findPastDeadline = false;  // answers kept coming past the query's deadline
    std::chrono::steady_clock::time_point cancelledAt;

  private:
    // The archive ends its answers neither at the cap nor after the cancel:
    // what came up to the cap is the answer, and the association goes.
    OFCondition Overrun() {
        findOverrun = true;
        dropOnly = true;
        return DIMSE_ILLEGALASSOCIATION;
    }

  public:
    // Set when the association ends for a stop or an archive that would not
    // stop: it is then dropped without waiting for the archive.
    bool dropOnly = false;

    // Where C-GET images go; a C-MOVE is cancelled once its sink stopped.
    ImageSink* sink = nullptr;
    bool cancelSent = false;

  protected:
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

    // Bit-preserving storage: the image goes straight to the sink's staging
    // file, not to the name DCMTK would make of the archive's UID.
    OFCondition handleSTORERequestFile(T_ASC_PresentationContextID* presID, const OFString&,
                                       T_DIMSE_C_StoreRQ* request) override {
        const std::string staged = sink ? sink->Stage() : std::string();
        if (staged.empty()) return DIMSE_RECEIVEFAILED;
        const OFCondition received =
            DcmSCU::handleSTORERequestFile(presID, staged.c_str(), request);
        if (received.bad()) {
            sink->Drop(staged);
            return received;
        }
        sink->Take(staged);
        return EC_Normal;
    }

  private:
    OnlineNode node_;
    CuttableTransport& transport_;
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
// answer's data set (in UTF-8) to take as it comes, up to limit answers; an
// error text or empty. capped, when given, tells whether more matched. A
// stop cuts the association at once.
std::string Find(const OnlineNode& node, int timeoutSeconds, DcmDataset& keys,
                 const std::function<void(DcmDataset&)>& take, const std::string& what,
                 const platform::StopToken& stop, std::size_t limit = SIZE_MAX,
                 bool* capped = nullptr) {
    CuttableTransport transport;
    Association scu(node, timeoutSeconds, transport);
    scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
    const std::string refused = scu.Open();
    if (stop.StopRequested()) return kStopped;
    if (!refused.empty()) return refused;
    const T_ASC_PresentationContextID id =
        scu.Context(UID_FINDStudyRootQueryRetrieveInformationModel);
    if (id == 0) return "The archive does not answer queries (" + what + ")";
    scu.findLimit = limit;
    scu.onAnswer = take;
    std::string error;
    scu.onStatus = [&](Uint16 status) {
        const bool fine =
            status == STATUS_Success || DICOM_PENDING_STATUS(status) ||
            (scu.findCapped && status == STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest);
        if (!fine && error.empty()) {
            error =
                "The archive could not answer the query (" + what + ", " + StatusText(status) + ")";
        }
    };
    // However slowly one message trickles in, the query ends a timeout
    // after its deadline.
    const auto cutAt = std::chrono::steady_clock::now() +
                       std::chrono::seconds((kFindDeadlineTimeouts + 1) * timeoutSeconds);
    const CutWhen late(transport, [cutAt] { return std::chrono::steady_clock::now() > cutAt; });
    const OFCondition result = scu.Find(id, keys, stop);
    if (late.cut()) scu.findPastDeadline = scu.dropOnly = true;
    if (capped) *capped = scu.findCapped;
    if (stop.StopRequested()) return kStopped;
    if (scu.findOverrun) return error;  // what came before the cap is the answer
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
    CuttableTransport transport;
    Association scu(node_, timeoutSeconds_, transport);
    scu.addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
    std::string error = scu.Open();
    if (!error.empty()) return error;
    const OFCondition result = scu.sendECHORequest(scu.Context(UID_VerificationSOPClass));
    if (result.bad()) return scu.Failure("The echo failed", result);
    scu.releaseAssociation();
    return std::string();
}

QueryAnswer DimseClient::FindStudies(const StudyQuery& query, std::size_t limit,
                                     const platform::StopToken& stop) const {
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
        "studies", stop, limit, &answer.capped);
    return answer;
}

std::string DimseClient::FindSeries(const std::string& studyUid, std::vector<SeriesRow>& rows,
                                    const platform::StopToken& stop) const {
    DcmDataset keys;
    AskFor(keys, DCM_QueryRetrieveLevel, "SERIES");
    AskFor(keys, DCM_SpecificCharacterSet, "ISO_IR 192");
    AskFor(keys, DCM_StudyInstanceUID, studyUid);
    AskFor(keys, DCM_SeriesInstanceUID);
    AskFor(keys, DCM_SeriesNumber);
    AskFor(keys, DCM_Modality);
    AskFor(keys, DCM_SeriesDescription);
    AskFor(keys, DCM_NumberOfSeriesRelatedInstances);
    bool more = false;
    const std::string error = Find(
        node_, timeoutSeconds_, keys,
        [&](DcmDataset& d) {
            SeriesRow row = SeriesRowOf(TextsOf(d));
            if (!row.seriesUid.empty()) rows.push_back(std::move(row));
        },
        "series", stop, kMaxSeriesInStudy, &more);
    if (error.empty() && more) return TooManySeries(node_);
    return error;
}

std::string DimseClient::FindImages(const std::string& studyUid, const std::string& seriesUid,
                                    std::vector<std::string>& sopUids,
                                    const platform::StopToken& stop) const {
    DcmDataset keys;
    AskFor(keys, DCM_QueryRetrieveLevel, "IMAGE");
    AskFor(keys, DCM_StudyInstanceUID, studyUid);
    AskFor(keys, DCM_SeriesInstanceUID, seriesUid);
    AskFor(keys, DCM_SOPInstanceUID);
    bool more = false;
    const std::string error = Find(
        node_, timeoutSeconds_, keys,
        [&](DcmDataset& d) {
            const std::string sop = TextOf(d, DCM_SOPInstanceUID);
            if (!sop.empty()) sopUids.push_back(sop);
        },
        "images", stop, kMaxImagesInSeries, &more);
    if (error.empty() && more) return TooManyImages(node_);
    return error;
}

GetOutcome DimseClient::Get(const std::string& studyUid, const std::string& seriesUid,
                            const std::vector<std::string>& sopUids,
                            const std::vector<std::string>& expected, const std::string& folder,
                            const std::function<void()>& onImage,
                            const platform::StopToken& stop) const {
    GetAttempt attempt = TryGet(studyUid, seriesUid, sopUids, expected, folder, onImage, stop);
    if (!attempt.refused) return attempt.outcome;
    if (node_.receivePort == 0) {
        attempt.outcome.error +=
            "; give a port to receive on in the archive's settings to use C-MOVE";
        return attempt.outcome;
    }
    return Move(studyUid, seriesUid, sopUids, expected, folder, onImage, stop);
}

DimseClient::GetAttempt DimseClient::TryGet(const std::string& studyUid,
                                            const std::string& seriesUid,
                                            const std::vector<std::string>& sopUids,
                                            const std::vector<std::string>& expected,
                                            const std::string& folder,
                                            const std::function<void()>& onImage,
                                            const platform::StopToken& stop) const {
    GetAttempt attempt;
    GetOutcome& outcome = attempt.outcome;
    ImageAdmission admission(studyUid, seriesUid, expected.empty() ? sopUids : expected);
    ImageSink sink(folder, admission, onImage, stop);
    CutReason why;
    CuttableTransport transport;
    Association scu(node_, timeoutSeconds_, transport);
    scu.setStorageMode(DCMSCU_STORAGE_BIT_PRESERVING);
    scu.sink = &sink;
    const CutWhen cut(transport, why.For(sink, stop));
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
    for (std::size_t part = 0; part < RetrieveParts(sopUids); ++part) {
        DcmDataset keys = RetrieveKeys(studyUid, seriesUid, sopUids, part);
        OFList<RetrieveResponse*> responses;
        const OFCondition result = scu.sendCGETRequest(id, &keys, &responses);
        // Some archives answer a C-GET they will not serve by aborting.
        const bool refused =
            sink.stored() == 0 && admission.refused() == 0 && !cut.cut() &&
            (result.good() ? FailureOf(responses) != 0 : result == DUL_PEERABORTEDASSOCIATION);
        Delete(responses);
        if (cut.cut() || sink.stopped()) {
            outcome.error = why.Sentence(node_);  // empty for a stop
            break;
        } else if (refused) {
            outcome.error = "The archive at " + node_.Address() + " refused the C-GET";
            attempt.refused = true;
            return attempt;
        } else if (result.bad()) {
            outcome.error = scu.Failure("The retrieve failed", result);
            break;
        }
    }
    outcome.stored = sink.stored();
    outcome.refused = admission.refused();
    if (outcome.error.empty() && !cut.cut() && !sink.stopped()) scu.releaseAssociation();
    return attempt;
}

GetOutcome DimseClient::Move(const std::string& studyUid, const std::string& seriesUid,
                             const std::vector<std::string>& sopUids,
                             const std::vector<std::string>& expected, const std::string& folder,
                             const std::function<void()>& onImage,
                             const platform::StopToken& stop) const {
    GetOutcome outcome;
    ImageAdmission admission(studyUid, seriesUid, expected.empty() ? sopUids : expected);
    ImageSink sink(folder, admission, onImage, stop);
    CutReason why;
    {
        // The listener takes associations only from the archive, only while
        // the move runs, and its connections are cut when the move ends.
        CuttableTransport listening(AddressesOf(node_.host));
        StorageListener listener(node_, timeoutSeconds_, sink, listening);
        outcome.error = listener.Start();
        if (!outcome.error.empty()) return outcome;
        const CutWhen cutListening(listening, why.For(sink, stop));
        CuttableTransport transport;
        Association scu(node_, timeoutSeconds_, transport);
        const CutWhen cut(transport, [&stop] { return stop.StopRequested(); });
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
            if (stop.StopRequested() || sink.stopped()) break;
            if (cutListening.cut()) {
                outcome.error = why.Sentence(node_);
                break;
            }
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
        if (outcome.error.empty() && !stop.StopRequested() && !sink.stopped())
            scu.releaseAssociation();
        // The move's last answer has come: nothing is taken any more.
        listener.End();
        listening.CutAll();
    }
    // The listener has ended: everything it stored is counted.
    outcome.stored = sink.stored();
    outcome.refused = admission.refused();
    return outcome;
}

}  // namespace corvane::online
