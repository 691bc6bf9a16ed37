#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scp.h>

#include <atomic>
#include <string>
#include <thread>

#include "corvane/online/cuttable_transport.h"
#include "corvane/online/image_sink.h"
#include "corvane/online/online_node.h"

namespace corvane::online {

// Our storage service for C-MOVE: listens on the node's receive port while
// the move runs and hands what arrives to the sink. It takes associations
// only calling with the archive's AE title and calling us by ours; give it a
// transport that turns other addresses than the archive's away.
class StorageListener : public DcmSCP {
  public:
    StorageListener(const OnlineNode& node, int timeoutSeconds, ImageSink& sink,
                    CuttableTransport& transport);
    ~StorageListener() override;

    // Opens the port and starts taking associations; an error text or empty.
    std::string Start();
    // No association is taken any more, and a command on one still open
    // ends it.
    void End() { done_ = true; }

  protected:
    OFBool stopAfterConnectionTimeout() override { return done_; }
    OFBool stopAfterCurrentAssociation() override { return done_; }
    OFBool checkCallingAETitleAccepted(const OFString& callingAe) override;
    OFBool checkCalledAETitleAccepted(const OFString& calledAe) override;
    OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                      const DcmPresentationContextInfo& context) override;

  private:
    ImageSink& sink_;
    const std::string archiveAe_;
    const std::string ourAe_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace corvane::online
