#include "corvane/online/dimse_client.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace corvane::online {
namespace {

namespace fs = std::filesystem;

void QuietDcmtkLog() {
    static std::once_flag once;
    std::call_once(once, [] { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); });
}

std::string TextOf(DcmItem& item, const DcmTagKey& key) {
    OFString value;
    if (item.findAndGetOFStringArray(key, value).bad()) return std::string();
    std::string text = value.c_str();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

int NumberOf(DcmItem& item, const DcmTagKey& key) {
    const std::string text = TextOf(item, key);
    if (text.empty() || text.find_first_not_of("0123456789 ") != std::string::npos) return -1;
    return std::atoi(text.c_str());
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

    // Where C-GET images go, and what is told of them.
    std::string folder;
    const std::function<void()>* onImage = nullptr;
    const platform::StopToken* stop = nullptr;
    int stored = 0;
    bool stopped = false;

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

    OFCondition handleSTORERequest(const T_ASC_PresentationContextID presID, DcmDataset* incoming,
                                   OFBool& continueSession, Uint16& status) override {
        (void)presID;
        std::unique_ptr<DcmDataset> dataset(incoming);
        continueSession = OFTrue;
        status = STATUS_Success;
        if (stop && stop->StopRequested()) {
            stopped = true;
            continueSession = OFFalse;
            status = STATUS_STORE_Refused_OutOfResources;
            return EC_Normal;
        }
        const std::string sop = dataset ? TextOf(*dataset, DCM_SOPInstanceUID) : std::string();
        if (!IsSafeUid(sop)) {
            // The archive's UID names the file: nothing else may.
            status = STATUS_STORE_Error_CannotUnderstand;
            return EC_Normal;
        }
        const fs::path target = fs::path(folder) / (sop + ".dcm");
        const fs::path partial = fs::path(folder) / (sop + ".part");
        DcmFileFormat file(dataset.get());
        const OFCondition written = file.saveFile(partial.c_str(), EXS_Unknown);
        std::error_code error;
        if (written.good()) fs::rename(partial, target, error);
        if (written.bad() || error) {
            fs::remove(partial, error);
            status = STATUS_STORE_Refused_OutOfResources;
            return EC_Normal;
        }
        ++stored;
        if (onImage && *onImage) (*onImage)();
        return EC_Normal;
    }

  private:
    OnlineNode node_;
};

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
            char status[8];
            std::snprintf(status, sizeof status, "%04X", unsigned(response->m_status));
            error =
                "The archive could not answer the query (" + what + ", status 0x" + status + ")";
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
            StudyRow row;
            row.studyUid = TextOf(d, DCM_StudyInstanceUID);
            row.patientName = TextOf(d, DCM_PatientName);
            row.patientId = TextOf(d, DCM_PatientID);
            row.studyDate = TextOf(d, DCM_StudyDate);
            row.description = TextOf(d, DCM_StudyDescription);
            row.modalities = TextOf(d, DCM_ModalitiesInStudy);
            row.series = NumberOf(d, DCM_NumberOfStudyRelatedSeries);
            row.images = NumberOf(d, DCM_NumberOfStudyRelatedInstances);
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
            SeriesRow row;
            row.seriesUid = TextOf(d, DCM_SeriesInstanceUID);
            row.number = TextOf(d, DCM_SeriesNumber);
            row.modality = TextOf(d, DCM_Modality);
            row.description = TextOf(d, DCM_SeriesDescription);
            row.images = NumberOf(d, DCM_NumberOfSeriesRelatedInstances);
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
    GetOutcome outcome;
    Association scu(node_, timeoutSeconds_);
    scu.addPresentationContext(UID_GETStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
    const OFList<OFString> imageSyntaxes = ImageSyntaxes();
    for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i) {
        scu.addPresentationContext(dcmLongSCUStorageSOPClassUIDs[i], imageSyntaxes,
                                   ASC_SC_ROLE_SCP);
    }
    outcome.error = scu.Open();
    if (!outcome.error.empty()) return outcome;
    const T_ASC_PresentationContextID id =
        scu.Context(UID_GETStudyRootQueryRetrieveInformationModel);
    if (id == 0) {
        outcome.error = "The archive at " + node_.Address() + " does not offer C-GET";
        return outcome;
    }
    scu.folder = folder;
    scu.onImage = &onImage;
    scu.stop = &stop;
    // The whole series, or its images in lists the identifier can hold.
    const std::size_t requests =
        sopUids.empty() ? 1 : (sopUids.size() + kUidsPerGet - 1) / kUidsPerGet;
    for (std::size_t r = 0; r < requests && !scu.stopped; ++r) {
        DcmDataset keys;
        AskFor(keys, DCM_QueryRetrieveLevel, sopUids.empty() ? "SERIES" : "IMAGE");
        AskFor(keys, DCM_StudyInstanceUID, studyUid);
        AskFor(keys, DCM_SeriesInstanceUID, seriesUid);
        if (!sopUids.empty()) {
            std::string list;
            const std::size_t end = std::min(sopUids.size(), (r + 1) * kUidsPerGet);
            for (std::size_t i = r * kUidsPerGet; i < end; ++i)
                list += (list.empty() ? "" : "\\") + sopUids[i];
            AskFor(keys, DCM_SOPInstanceUID, list);
        }
        OFList<RetrieveResponse*> responses;
        const OFCondition result = scu.sendCGETRequest(id, &keys, &responses);
        for (RetrieveResponse* response : responses) delete response;
        if (scu.stopped) {
            scu.sendCANCELRequest(id);
        } else if (result.bad()) {
            outcome.stored = scu.stored;
            outcome.error = scu.Failure("The retrieve failed", result);
            return outcome;
        }
    }
    outcome.stored = scu.stored;
    if (scu.stopped) return outcome;
    scu.releaseAssociation();
    return outcome;
}

}  // namespace corvane::online
