#include "catalogue/headless_scan.h"

#include "catalogue/builder.h"
#include "catalogue/corvane_messages.h"
#include "core/message_queue.h"
#include "core/worker_thread.h"

namespace corvane {

void RunHeadless(CTarnCatalog& catalogue, platform::Prompts& prompts, bool scan) {
    platform::MessageQueue window;
    catalogue.notifyWindow = window.handle();
    catalogue.prompts = &prompts;
    const unsigned done = scan ? kMsgWorkerFinished : kMsgSingleFileLoaded;
    auto worker = platform::WorkerThread::Start(scan ? ScanThreadProc : OpenThreadProc, &catalogue);
    for (;;) {
        const platform::UserMessage message = window.Take();
        if (message.number == kMsgCatalogueChanged) catalogue.ReleaseBusy();
        if (message.number == done) break;
    }
    worker->Wait();
    catalogue.notifyWindow = platform::kNoWindow;
}

}  // namespace corvane
