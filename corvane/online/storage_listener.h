#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "corvane/online/cuttable_transport.h"
#include "corvane/online/image_sink.h"
#include "corvane/online/online_node.h"

namespace corvane::online {

// Our storage service for C-MOVE: listens on the node's receive port while
// the move runs and hands what arrives to the sink. It takes associations
// only calling with the archive's AE title and calling us by ours; give it a
// transport that turns other addresses than the archive's away. Several
// associations are served at once, each on a thread of its own, so one that
// idles (until its time-out) holds no other up.
class StorageListener {
  public:
    StorageListener(const OnlineNode& node, int timeoutSeconds, ImageSink& sink,
                    CuttableTransport& transport);
    ~StorageListener();
    StorageListener(const StorageListener&) = delete;
    StorageListener& operator=(const StorageListener&) = delete;

    // Opens the port and starts taking associations; an error text or empty.
    std::string Start();
    // No association is taken any more, and a command on one still open
    // ends it.
    void End() { done_ = true; }

  private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void AcceptAssociations();
    // Starts a worker for the association, or refuses it when as many as
    // allowed run already.
    void Serve(T_ASC_Association* association);
    void JoinFinishedWorkers();

    const OnlineNode node_;
    const int timeoutSeconds_;
    ImageSink& sink_;
    CuttableTransport& transport_;
    T_ASC_Network* network_ = nullptr;
    std::atomic<bool> done_{false};
    std::list<std::unique_ptr<Worker>> workers_;
    std::thread acceptor_;
};

}  // namespace corvane::online
