/*
 * Implements Prompts from two queues filled in advance, message-box answers and picker results,
 * each taken from the front. Every question text and the last save offer are recorded so they can
 * be checked later. One mutex guards all state except the dismissal flag, which is atomic.
 */
#include "platform/core/scripted_prompts.h"

namespace platform {

void ScriptedPrompts::QueueAnswer(BoxAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

void ScriptedPrompts::QueuePick(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(mutex_);
    picks_.push_back(std::move(path));
}

void ScriptedPrompts::SetOnMessageBox(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onMessageBox_ = std::move(hook);
}

std::vector<std::string> ScriptedPrompts::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int ScriptedPrompts::PickCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pickCount_;
}

BoxAnswer ScriptedPrompts::MessageBox(const std::string& text, BoxStyle style) {
    std::function<void(const std::string&)> hook;
    BoxAnswer answer = BoxAnswer::Ok;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(text);
        hook = onMessageBox_;
        // Ok boxes take no answer, so queued answers stay for the next question; a YesNo box with
        // an empty queue gets the default answer.
        if (style != BoxStyle::Ok) {
            answer = defaultAnswer_;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
    }
    // The hook runs outside the lock, so it can block or call back into these prompts while other
    // threads still record messages.
    if (hook) hook(text);
    return answer;
}

std::optional<std::string> ScriptedPrompts::NextPick() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every picker call counts, including those that cancel because the script is empty.
    ++pickCount_;
    if (picks_.empty()) return std::nullopt;
    // A queued nullopt cancels just as an empty script does.
    std::optional<std::string> pick = picks_.front();
    picks_.pop_front();
    return pick;
}

std::optional<std::string> ScriptedPrompts::PickFolder(const FolderOffer&) {
    return NextPick();
}
std::optional<std::string> ScriptedPrompts::PickOpenFile() {
    return NextPick();
}
std::optional<std::string> ScriptedPrompts::PickSaveFile(const SaveOffer& offer) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lastSaveOffer_ = offer;
    }
    return NextPick();
}

SaveOffer ScriptedPrompts::LastSaveOffer() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastSaveOffer_;
}

bool ScriptedPrompts::DismissOpenQuestion() {
    // The dismissal is recorded for QuestionDismissed, but the answer is false, as if no question
    // were showing.
    dismissed_ = true;
    return false;
}

std::optional<std::string> ScriptedPrompts::AskText(const std::string& question,
                                                    const std::string&) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The question is recorded with the messages, and its answer comes from the picks queue,
        // so typed answers and picked paths share one order.
        messages_.push_back(question);
    }
    return NextPick();
}

}  // namespace platform
