#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/prompts.h"

namespace platform {

// Prompts that answer from a script and record what was asked; thread-safe.
// Questions beyond the script get the default answer; pickers beyond it cancel.
class ScriptedPrompts : public Prompts {
  public:
    explicit ScriptedPrompts(BoxAnswer defaultAnswer = BoxAnswer::Yes)
        : defaultAnswer_(defaultAnswer) {}

    void QueueAnswer(BoxAnswer answer);
    void QueuePick(std::optional<std::string> path);
    // Runs inside every message box before it answers (for example to block
    // a worker at its question).
    void SetOnMessageBox(std::function<void(const std::string&)> hook);

    std::vector<std::string> Messages() const;
    int PickCount() const;
    // Whether the window has dismissed the open question (it does so when it
    // stops the worker that asks); a message box hook waits on this.
    bool QuestionDismissed() const { return dismissed_.load(); }

    BoxAnswer MessageBox(const std::string& text, BoxStyle style) override;
    std::optional<std::string> PickFolder(const FolderOffer& offer) override;
    std::optional<std::string> PickOpenFile() override;
    std::optional<std::string> PickSaveFile(const SaveOffer& offer = {}) override;
    // Typed answers come from the picks' script too.
    std::optional<std::string> AskText(const std::string& question,
                                       const std::string& initial) override;
    // What the last save picker offered.
    SaveOffer LastSaveOffer() const;
    bool DismissOpenQuestion() override;

  private:
    std::optional<std::string> NextPick();

    mutable std::mutex mutex_;
    BoxAnswer defaultAnswer_;
    std::deque<BoxAnswer> answers_;
    std::deque<std::optional<std::string>> picks_;
    std::vector<std::string> messages_;
    std::function<void(const std::string&)> onMessageBox_;
    int pickCount_ = 0;
    SaveOffer lastSaveOffer_;
    std::atomic<bool> dismissed_{false};
};

}  // namespace platform
