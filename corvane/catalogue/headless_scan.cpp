/*
 * Runs a catalogue job to its end on the calling thread, with a local message queue standing in
 * for the window; each message goes to the watch until the job's finishing message arrives.
 */
#include "corvane/catalogue/headless_scan.h"

#include "corvane/catalogue/builder.h"
#include "corvane/messages/user_messages.h"

namespace corvane {

void RunHeadless(CTarnCatalog& catalogue, platform::Prompts& prompts, bool scan,
                 const HeadlessWatch& watch) {
    platform::MessageQueue window;
    catalogue.notifyWindow = window.handle();
    catalogue.prompts = &prompts;
    const unsigned done = scan ? kMsgWorkerFinished : kMsgSingleFileLoaded;
    const std::unique_ptr<platform::Job> job =
        scan ? StartScanJob(catalogue) : StartOpenJob(catalogue);
    for (;;) {
        const platform::UserMessage message = window.Take();
        if (message.number == kMsgCatalogueChanged) {
            // Change messages reach the watch only through TakeOverChange, which wraps the call;
            // any other message goes to the watch directly.
            catalogue.TakeOverChange([&] {
                if (watch) watch(message, *job);
            });
        } else if (watch) {
            watch(message, *job);
        }
        if (message.number == done) break;
    }
    job->Wait();
    catalogue.notifyWindow = platform::kNoWindow;
}

}  // namespace corvane
