#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "platform/core/prompts.h"
#include "platform/core/ui_call_queue.h"

namespace platform {

// Message boxes and pickers on Qt's standard dialogs, run on the UI thread.
class QtPrompts : public Prompts {
  public:
    // owner and calls are borrowed; owner may be null.
    QtPrompts(QWidget* owner, UiCallQueue& calls) : owner_(owner), calls_(calls) {}

    BoxAnswer MessageBox(const std::string& text, BoxStyle style) override;
    void TellWithDetails(const std::string& text, const std::string& details) override;
    std::optional<std::string> PickFolder(const FolderOffer& offer) override;
    std::optional<std::string> PickOpenFile() override;
    std::optional<std::string> PickSaveFile(const SaveOffer& offer = {}) override;
    std::optional<std::string> AskText(const std::string& question,
                                       const std::string& initial) override;
    bool DismissOpenQuestion() override;

  private:
    QWidget* Owner() const;
    QPointer<QWidget> owner_;
    UiCallQueue& calls_;
    QPointer<QMessageBox> openQuestion_;
};

}  // namespace platform
