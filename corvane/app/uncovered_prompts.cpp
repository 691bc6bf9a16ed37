/*
 * Wraps another Prompts so that each prompt first takes the covering box out of sight. Every
 * prompting override runs through Uncovered, and DismissOpenQuestion passes straight to the
 * wrapped prompts.
 */
#include "corvane/app/uncovered_prompts.h"

namespace corvane {

template <typename Show>
auto UncoveredPrompts::Uncovered(Show show) {
    // This is read before the prompt, because the box is put back only for calls made on the
    // window's thread.
    const bool fromWindowThread = calls_.OnUiThread();
    bool wasShown = false;
    calls_.Invoke([&] {
        wasShown = box_ && box_->isVisible();
        if (wasShown) box_->hide();
    });
    const auto result = show();
    // box_ is a QPointer, so a box deleted while the prompt was up is not shown again.
    if (wasShown && fromWindowThread && box_) box_->show();
    return result;
}

platform::BoxAnswer UncoveredPrompts::MessageBox(const std::string& text,
                                                 platform::BoxStyle style) {
    return Uncovered([&] { return inner_.MessageBox(text, style); });
}

void UncoveredPrompts::TellWithDetails(const std::string& text, const std::string& details) {
    Uncovered([&] {
        inner_.TellWithDetails(text, details);
        // This returns a value only so that Uncovered has a result to hold and return.
        return true;
    });
}

std::optional<std::string> UncoveredPrompts::PickFolder(const platform::FolderOffer& offer) {
    return Uncovered([&] { return inner_.PickFolder(offer); });
}

std::optional<std::string> UncoveredPrompts::PickOpenFile() {
    return Uncovered([&] { return inner_.PickOpenFile(); });
}

std::optional<std::string> UncoveredPrompts::PickSaveFile(const platform::SaveOffer& offer) {
    return Uncovered([&] { return inner_.PickSaveFile(offer); });
}

std::optional<std::string> UncoveredPrompts::AskText(const std::string& question,
                                                     const std::string& initial) {
    return Uncovered([&] { return inner_.AskText(question, initial); });
}

}  // namespace corvane
