#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/core/prompts.h"
#include "platform/core/ui_call_queue.h"

namespace corvane {

// Prompts that are never hidden behind a box the window keeps up while it
// works (the loading box): the box steps aside while a message or picker
// shows. A message the loading worker itself raises is its last word, so the
// box stays down after it; one raised on the window's thread puts it back.
class UncoveredPrompts : public platform::Prompts {
  public:
    // inner and calls are borrowed.
    UncoveredPrompts(platform::Prompts& inner, platform::UiCallQueue& calls)
        : inner_(inner), calls_(calls) {}

    // box is borrowed; Qt's parent chain owns it.
    void SetCoveringBox(QWidget* box) { box_ = box; }

    platform::BoxAnswer MessageBox(const std::string& text, platform::BoxStyle style) override;
    void TellWithDetails(const std::string& text, const std::string& details) override;
    std::optional<std::string> PickFolder(const platform::FolderOffer& offer) override;
    std::optional<std::string> PickOpenFile() override;
    std::optional<std::string> PickSaveFile(const platform::SaveOffer& offer = {}) override;
    std::optional<std::string> AskText(const std::string& question,
                                       const std::string& initial) override;
    bool DismissOpenQuestion() override { return inner_.DismissOpenQuestion(); }

  private:
    template <typename Show>
    auto Uncovered(Show show);

    platform::Prompts& inner_;
    platform::UiCallQueue& calls_;
    QPointer<QWidget> box_;
};

}  // namespace corvane
