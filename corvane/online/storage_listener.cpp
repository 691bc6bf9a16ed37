#include "corvane/online/storage_listener.h"

#include <dcmtk/dcmdata/dcuid.h>

#include "corvane/online/dimse_basics.h"

namespace corvane::online {

StorageListener::StorageListener(const OnlineNode& node, int timeoutSeconds, ImageSink& sink,
                                 CuttableTransport& transport)
    : sink_(sink), archiveAe_(node.calledAe), ourAe_(node.callingAe) {
    QuietDcmtkLog();
    setAETitle(node.callingAe.c_str());
    setPort(Uint16(node.receivePort));
    setConnectionBlockingMode(DUL_NOBLOCK);
    setConnectionTimeout(1);  // how often the loop looks whether to end
    setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    setDIMSETimeout(Uint32(timeoutSeconds));
    setACSETimeout(Uint32(timeoutSeconds));
    setHostLookupEnabled(OFFalse);
    getConfig().setTransportLayer(&transport);
    const OFList<OFString> syntaxes = ImageSyntaxes();
    for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i) {
        addPresentationContext(dcmLongSCUStorageSOPClassUIDs[i], syntaxes);
    }
    addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
}

StorageListener::~StorageListener() {
    End();
    if (thread_.joinable()) thread_.join();
}

std::string StorageListener::Start() {
    const OFCondition opened = openListenPort();
    if (opened.bad()) {
        return "Cannot receive images on port " + std::to_string(getConfig().getPort()) + " (" +
               opened.text() + ")";
    }
    thread_ = std::thread([this] { acceptAssociations(); });
    return std::string();
}

OFBool StorageListener::checkCallingAETitleAccepted(const OFString& callingAe) {
    return callingAe == archiveAe_.c_str();
}

OFBool StorageListener::checkCalledAETitleAccepted(const OFString& calledAe) {
    return calledAe == ourAe_.c_str();
}

OFCondition StorageListener::handleIncomingCommand(T_DIMSE_Message* message,
                                                   const DcmPresentationContextInfo& context) {
    if (done_) return DIMSE_ILLEGALASSOCIATION;  // the move is over: the association ends
    if (message->CommandField != DIMSE_C_STORE_RQ) {
        return DcmSCP::handleIncomingCommand(message, context);
    }
    T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
    const std::string staged = sink_.Stage();
    if (staged.empty()) return DIMSE_RECEIVEFAILED;
    const OFCondition received =
        receiveSTORERequest(request, context.presentationContextID, staged.c_str());
    if (received.bad()) {
        sink_.Drop(staged);
        return received;
    }
    return sendSTOREResponse(context.presentationContextID, request, sink_.Take(staged));
}

}  // namespace corvane::online
