#pragma once

#include <QObject>

#include "platform/core/ui_call_queue.h"

namespace platform {

// A UiCallQueue whose waiting calls run from the Qt event loop of the thread
// that created it.
class QtUiCalls : public QObject {
  public:
    QtUiCalls();
    UiCallQueue& queue() { return queue_; }

  protected:
    bool event(QEvent* event) override;

  private:
    UiCallQueue queue_;
};

}  // namespace platform
