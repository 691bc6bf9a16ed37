/*
 * Runs a C-STORE receiver for C-MOVE deliveries. Start opens the node's receive port through the
 * given transport and starts an acceptor thread. The acceptor polls for associations once a second
 * and gives each one to Serve, which runs a Receiver on a new worker thread unless the listener is
 * ending or already serves kMostAssociations. Each Receiver accepts only the archive's AE title
 * calling ours, and passes every image through the sink's Stage, Take or Drop. End sets done_,
 * which the acceptor, Serve and every Receiver read; the destructor then joins all threads before
 * dropping the network.
 */
#include "corvane/online/storage_listener.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scpthrd.h>

#include "corvane/online/dimse_basics.h"

namespace corvane::online {
namespace {

// Associations served at once; one more is refused as busy.
constexpr std::size_t kMostAssociations = 4;
// A caller sends its association request as soon as it connects: a
// connection that has not within this time holds the port up no longer.
constexpr int kRequestSeconds = 3;

// One association of the archive's, served on its own thread.
class Receiver : public DcmThreadSCP {
  public:
    Receiver(const OnlineNode& node, int timeoutSeconds, ImageSink& sink,
             const std::atomic<bool>& done)
        : sink_(sink), archiveAe_(node.calledAe), ourAe_(node.callingAe), done_(done) {
        setAETitle(node.callingAe.c_str());
        setDIMSEBlockingMode(DIMSE_NONBLOCKING);
        setDIMSETimeout(Uint32(timeoutSeconds));
        setACSETimeout(Uint32(timeoutSeconds));
        // With host lookup off, the peer's address is not resolved to a name for each association.
        setHostLookupEnabled(OFFalse);
        const OFList<OFString> syntaxes = ImageSyntaxes();
        // Every storage SOP class DCMTK lists is accepted in the image syntaxes, plus verification
        // so that the archive can echo us.
        for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i) {
            addPresentationContext(dcmLongSCUStorageSOPClassUIDs[i], syntaxes);
        }
        addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
    }

  protected:
    OFBool checkCallingAETitleAccepted(const OFString& callingAe) override {
        return callingAe == archiveAe_.c_str();
    }
    OFBool checkCalledAETitleAccepted(const OFString& calledAe) override {
        return calledAe == ourAe_.c_str();
    }
    OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                      const DcmPresentationContextInfo& context) override {
        // done_ is checked on every command, so an association still open after End ends at its
        // next command.
        if (done_) return DIMSE_ILLEGALASSOCIATION;  // the move is over: the association ends
        if (message->CommandField != DIMSE_C_STORE_RQ) {
            // Any command other than C-STORE, such as C-ECHO, goes to DcmSCP's own handling.
            return DcmSCP::handleIncomingCommand(message, context);
        }
        T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
        const std::string staged = sink_.Stage();
        // With no staging place, the association fails rather than receiving the image nowhere.
        if (staged.empty()) return DIMSE_RECEIVEFAILED;
        const OFCondition received =
            receiveSTORERequest(request, context.presentationContextID, staged.c_str());
        if (received.bad()) {
            // A half-received image is handed back to the sink to drop, and the error ends the
            // association.
            sink_.Drop(staged);
            return received;
        }
        // The status answered to the archive is the one the sink returns on taking the image.
        return sendSTOREResponse(context.presentationContextID, request, sink_.Take(staged));
    }

  private:
    ImageSink& sink_;
    const std::string archiveAe_;
    const std::string ourAe_;
    const std::atomic<bool>& done_;
};

// Drops the connection, then frees the association.
void Discard(T_ASC_Association* association) {
    ASC_dropAssociation(association);
    ASC_destroyAssociation(&association);
}

}  // namespace

StorageListener::StorageListener(const OnlineNode& node, int timeoutSeconds, ImageSink& sink,
                                 CuttableTransport& transport)
    : node_(node), timeoutSeconds_(timeoutSeconds), sink_(sink), transport_(transport) {
    QuietDcmtkLog();
}

StorageListener::~StorageListener() {
    End();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor is joined first, so no worker can be added while these threads are joined.
    for (const auto& worker : workers_) worker->thread.join();
    if (network_) ASC_dropNetwork(&network_);
}

std::string StorageListener::Start() {
    OFCondition opened =
        ASC_initializeNetwork(NET_ACCEPTOR, node_.receivePort, kRequestSeconds, &network_);
    // The 0 leaves the transport owned by the caller, which therefore has to outlive the listener.
    if (opened.good()) opened = ASC_setTransportLayer(network_, &transport_, 0);
    if (opened.bad()) {
        return "Cannot receive images on port " + std::to_string(node_.receivePort) + " (" +
               opened.text() + ")";
    }
    acceptor_ = std::thread([this] { AcceptAssociations(); });
    return std::string();
}

void StorageListener::AcceptAssociations() {
    while (!done_) {
        T_ASC_Association* association = nullptr;
        // Waits a second at a time, so that the end of the move is seen.
        const OFCondition received = ASC_receiveAssociation(
            network_, &association, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFTrue, DUL_NOBLOCK, 1);
        if (received.good()) {
            Serve(association);
        } else if (received == DUL_NOASSOCIATIONREQUEST) {
            // No request came within the second: the empty association structure is freed and the
            // loop checks done_ again.
            ASC_destroyAssociation(&association);
        } else if (association) {
            // For any other failure, whatever association was allocated is dropped and freed.
            Discard(association);
        }
    }
}

void StorageListener::Serve(T_ASC_Association* association) {
    // Finished workers are joined first, so only running ones count towards kMostAssociations.
    JoinFinishedWorkers();
    if (done_ || workers_.size() >= kMostAssociations) {
        T_ASC_RejectParameters busy{ASC_RESULT_REJECTEDTRANSIENT,
                                    ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                                    ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED};
        ASC_rejectAssociation(association, &busy);
        Discard(association);
        return;
    }
    workers_.push_back(std::make_unique<Worker>());
    Worker& worker = *workers_.back();
    // The list holds unique_ptrs, so the Worker this thread refers to keeps its address while
    // other workers are erased.
    worker.thread = std::thread([this, association, &worker] {
        Receiver receiver(node_, timeoutSeconds_, sink_, done_);
        receiver.run(association);
        // finished is set only after run returns, so JoinFinishedWorkers joins only a thread that
        // is about to end.
        worker.finished = true;
    });
}

void StorageListener::JoinFinishedWorkers() {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if ((*worker)->finished) {
            (*worker)->thread.join();
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
}

}  // namespace corvane::online
