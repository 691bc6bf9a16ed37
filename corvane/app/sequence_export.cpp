/*
 * Writes every image of one series to its own numbered BMP on a background job. ExportSeriesThread
 * does the loop, and StartExportJob wraps it in a job that posts kMsgWorkerFinished when done.
 */
#include "corvane/app/sequence_export.h"

#include "corvane/catalogue/builder.h"
#include "corvane/export/bmp_export.h"
#include "corvane/messages/user_messages.h"

namespace corvane {

// Example: "scan.bmp" with image 3 gives "scan_3.bmp".
std::string SequenceFileName(const std::string& basePath, int image) {
    return WithoutBmpExtension(basePath) + "_" + std::to_string(image) + ".bmp";
}

bool ExportSeriesThread(const ExportRequest& request, const platform::StopToken& stop) {
    WindowedRenderer renderer;
    int failed = 0;
    // The count is read once, before the loop starts.
    const int count = request.series.Read()->count;
    for (int i = 0; i < count; ++i) {
        if (stop.StopRequested()) break;
        const std::string name = SequenceFileName(request.basePath, i);
        if (!SaveAsShown(*request.series.Read(), i, request.display, renderer, name)) ++failed;
        // Progress is posted for failed images too, so the bar still reaches its end.
        platform::PostUserMessage(request.notifyWindow, kMsgProgressStep);
    }
    if (failed > 0 && request.prompts) {
        request.prompts->Tell(std::to_string(failed) + (failed == 1 ? " image" : " images") +
                              " could not be written to " + WithoutBmpExtension(request.basePath) +
                              "_*.bmp");
    }
    // Returns true even when stopped or when images failed; failures reach the user only through
    // prompts.
    return true;
}

std::unique_ptr<platform::Job> StartExportJob(const ExportRequest& request,
                                              platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [request](const platform::StopToken& stop) { return ExportSeriesThread(request, stop); },
        {request.notifyWindow, kMsgWorkerFinished}, notify);
}

}  // namespace corvane
