/*
 * Runs a DCMTK SCP on a background thread that answers C-FIND in whichever broken way the
 * Behaviour chosen at construction names. The HostileArchive constructor takes a free port, builds
 * the Scp with references to the object's done_ and answers_ atomics, starts listen on the thread
 * and blocks until the port accepts. The Scp's stop hooks and its waiting and sending loops poll
 * done_, so the destructor sets it before joining. SocketRecorder gives TrickleBytes the raw
 * socket of the latest connection, so it can write bytes past DCMTK's own encoding.
 */
#include "tests/support/hostile_archive.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

#include "tests/support/local_server.h"

namespace testing_support {

// Plain TCP that keeps the socket of the latest connection, for bytes
// written past DCMTK.
class HostileArchive::SocketRecorder : public DcmTransportLayer {
  public:
    // Each new association overwrites the stored socket, so raw writes reach only the most recent
    // connection. The flag argument is ignored and every connection is plain TCP.
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override {
        socket_ = socket;
        return new DcmTCPConnection(socket);
    }
    DcmNativeSocketType socket() const { return socket_; }

  private:
    // It holds -1 until the first connection, so a send before then fails and the command ends
    // with an error.
    std::atomic<DcmNativeSocketType> socket_{-1};
};

class HostileArchive::Scp : public DcmSCP {
  public:
    // With non-blocking mode and a one-second connection timeout, listen returns to
    // stopAfterConnectionTimeout about once a second, where done_ is checked. The archive offers
    // only study-root C-FIND and verification, each in the two little-endian syntaxes.
    Scp(Behaviour behaviour, int port, std::atomic<bool>& done, std::atomic<long>& answers)
        : behaviour_(behaviour), done_(done), answers_(answers) {
        getConfig().setTransportLayer(&sockets_);
        setAETitle("HOSTILE");
        setPort(Uint16(port));
        setConnectionBlockingMode(DUL_NOBLOCK);
        setConnectionTimeout(1);
        setHostLookupEnabled(OFFalse);
        OFList<OFString> syntaxes;
        syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
        syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
        addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, syntaxes);
        addPresentationContext(UID_VerificationSOPClass, syntaxes);
    }

  protected:
    OFBool stopAfterConnectionTimeout() override { return done_; }
    OFBool stopAfterCurrentAssociation() override { return done_; }

    // Any command but C-FIND goes to DcmSCP's own handling, so echo works normally. Only the query
    // level is kept from the request's keys, which are deleted before any answer is sent.
    OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                      const DcmPresentationContextInfo& context) override {
        if (message->CommandField != DIMSE_C_FIND_RQ)
            return DcmSCP::handleIncomingCommand(message, context);
        T_DIMSE_C_FindRQ& request = message->msg.CFindRQ;
        DcmDataset* keys = nullptr;
        const OFCondition received =
            receiveFINDRequest(request, context.presentationContextID, keys);
        OFString level;
        if (keys) keys->findAndGetOFString(DCM_QueryRetrieveLevel, level);
        delete keys;
        if (received.bad()) return received;
        // A STUDY query gets one pending match and then success. A series or any other level falls
        // through to the silent wait below, because SilentSeries is neither EndlessFind nor
        // TrickleFind.
        if (behaviour_ == Behaviour::SilentSeries && level == "STUDY") {
            DcmDataset study;
            study.putAndInsertString(DCM_PatientName, "Slow^Sam");
            study.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
            OFCondition sent =
                sendFINDResponse(context.presentationContextID, request.MessageID,
                                 request.AffectedSOPClassUID, &study, STATUS_Pending);
            if (sent.good())
                sent = sendFINDResponse(context.presentationContextID, request.MessageID,
                                        request.AffectedSOPClassUID, nullptr, STATUS_Success);
            return sent;
        }
        if (behaviour_ == Behaviour::TrickleBytes) {
            // A P-DATA-TF PDU of 16000 bytes (about as large as a client
            // takes), sent 16 bytes at a time: every read gets something
            // long before a timeout.
            const unsigned char header[6] = {0x04, 0, 0, 0, 0x3E, 0x80};
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE, which would end the whole test process.
            if (::send(sockets_.socket(), header, sizeof header, MSG_NOSIGNAL) < 0)
                return DIMSE_ILLEGALASSOCIATION;
            const char bytes[16] = {};
            // The loop stops on done_ or on a failed send. At 16 bytes every 200 ms, the full
            // 16000 bytes would take 200 s.
            while (!done_ && ::send(sockets_.socket(), bytes, sizeof bytes, MSG_NOSIGNAL) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return DIMSE_ILLEGALASSOCIATION;
        }
        if (behaviour_ == Behaviour::HugeAnswer) {
            DcmDataset study;
            study.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
            // 24 << 20 is 25,165,824 bytes. A single pending response carries them as pixel data
            // and is never followed by a final status.
            const std::vector<Uint8> bulk(std::size_t(24) << 20, 'x');
            study.putAndInsertUint8Array(DCM_PixelData, bulk.data(), Uint32(bulk.size()));
            return sendFINDResponse(context.presentationContextID, request.MessageID,
                                    request.AffectedSOPClassUID, &study, STATUS_Pending);
        }
        // Silent, and SilentSeries below study level, hold the request unanswered and poll done_
        // every 20 ms.
        if (behaviour_ != Behaviour::EndlessFind && behaviour_ != Behaviour::TrickleFind) {
            while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return DIMSE_ILLEGALASSOCIATION;
        }
        // A match of some size, again and again, each with a new UID.
        DcmDataset match;
        match.putAndInsertString(DCM_PatientName, "Endless^Eve");
        match.putAndInsertString(DCM_StudyDescription, std::string(900, 'x').c_str());
        // Each pending match gets UID 1.2.3.n for n = 0, 1, 2 and so on, so a client that drops
        // duplicates still sees new matches. answers_ counts only successful sends. Cancel
        // requests are never read, so only done_ or a failed send ends the loop.
        for (long n = 0; !done_; ++n) {
            const std::string uid = "1.2.3." + std::to_string(n);
            match.putAndInsertString(DCM_StudyInstanceUID, uid.c_str());
            match.putAndInsertString(DCM_SeriesInstanceUID, uid.c_str());
            const OFCondition sent =
                sendFINDResponse(context.presentationContextID, request.MessageID,
                                 request.AffectedSOPClassUID, &match, STATUS_Pending);
            if (sent.bad()) return sent;
            ++answers_;
            // Often enough that no wait for an answer runs out.
            if (behaviour_ == Behaviour::TrickleFind)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return DIMSE_ILLEGALASSOCIATION;
    }

  private:
    SocketRecorder sockets_;
    Behaviour behaviour_;
    std::atomic<bool>& done_;
    std::atomic<long>& answers_;
};

// The members are declared in the order port_, done_, answers_, scp_, so the port and both atomics
// exist before the Scp is built with them.
HostileArchive::HostileArchive(Behaviour behaviour)
    : port_(FreePort()), scp_(std::make_unique<Scp>(behaviour, port_, done_, answers_)) {
    thread_ = std::thread([this] { scp_->listen(); });
    WaitUntilAccepts(port_);
}

// done_ is set first so the loops and stop hooks return, and only then can join finish.
HostileArchive::~HostileArchive() {
    done_ = true;
    thread_.join();
}

std::string HostileArchive::Node() const {
    return "HOSTILE@127.0.0.1:" + std::to_string(port_);
}

// ru_maxrss is counted in kilobytes on Linux, so 524288 becomes 512 MiB. As a peak, it never falls
// during a run.
long PeakResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace testing_support
