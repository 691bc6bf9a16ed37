#include "corvane/app/sequence_export.h"

#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/corvane_messages.h"

namespace corvane {

bool ExportSeriesThread(const ExportRequest& request, const platform::StopToken& stop) {
    CTarnCatalog& c = *request.catalogue;
    WindowedRenderer renderer;
    int failed = 0;
    int count = 0;
    {
        const auto lock = c.Lock();
        if (c.series.items && request.seriesIndex < c.series.count) {
            count = (*c.series.items)[request.seriesIndex].count;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (stop.StopRequested()) break;
        const std::string name = request.basePath + "_" + std::to_string(i) + ".bmp";
        bool saved;
        {
            const auto lock = c.Lock();
            const CTarnImageInfo& s = (*c.series.items)[request.seriesIndex];
            saved = SaveAsShown(s, i, request.display, renderer, name);
        }
        if (!saved) ++failed;
        platform::PostUserMessage(c.notifyWindow, kMsgProgressStep);
    }
    if (failed > 0 && c.prompts) {
        c.prompts->Tell(std::to_string(failed) + (failed == 1 ? " image" : " images") +
                        " could not be written to " + request.basePath + "_*.bmp");
    }
    return true;
}

std::unique_ptr<platform::Job> StartExportJob(const ExportRequest& request,
                                              platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [request](const platform::StopToken& stop) { return ExportSeriesThread(request, stop); },
        {request.catalogue->notifyWindow, kMsgWorkerFinished}, notify);
}

}  // namespace corvane
