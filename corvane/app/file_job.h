#pragma once

#include <functional>
#include <string>

#include "platform/core/job.h"

class QWidget;

namespace corvane {

// Work over files on a job, behind a progress dialog that steps once a file
// and whose Cancel stops the job between files.
struct FileJob {
    using Body =
        std::function<void(const platform::StopToken& stop, const std::function<void()>& fileDone)>;
    std::string title;  // of the progress dialog
    std::string label;  // what it says it is doing
    int files = 0;
    Body body;
    // On the window's thread once the body has returned, with why it did not
    // finish (it threw), or empty.
    std::function<void(const std::string& failure)> finished;
};

// Starts the work; it ends with parent at the latest (whose closing stops
// it and waits for it).
void StartFileJob(FileJob job, QWidget* parent);

}  // namespace corvane
