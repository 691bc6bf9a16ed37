#pragma once

#include <optional>
#include <string>

namespace platform {

// YesNoAll adds "Yes to All": yes to this question and to the ones like it
// that would follow.
enum class BoxStyle { Ok, YesNo, YesNoAll };
enum class BoxAnswer { Ok, Yes, No, YesToAll };

// What a save picker offers: a file name (with its folder, where known) and
// the kinds of file, as "BMP pictures (*.bmp)".
struct SaveOffer {
    std::string suggested;
    std::string filter;
};

// What a folder picker asks for: the folder it starts in, its title, and
// whether a disc's DICOMDIR file may be chosen in its folder's place.
struct FolderOffer {
    std::string start;
    std::string title;
    bool orDicomdir = false;
};

// Message boxes and file pickers. Every call may come from a worker thread;
// implementations run the dialog on the user-interface thread.
class Prompts {
  public:
    virtual ~Prompts() = default;
    virtual BoxAnswer MessageBox(const std::string& text, BoxStyle style) = 0;
    virtual std::optional<std::string> PickFolder(const FolderOffer& offer) = 0;
    virtual std::optional<std::string> PickOpenFile() = 0;
    virtual std::optional<std::string> PickSaveFile(const SaveOffer& offer = {}) = 0;

    // A line of text the user types in answer to question, starting from
    // initial; none when they cancel.
    virtual std::optional<std::string> AskText(const std::string& /*question*/,
                                               const std::string& /*initial*/) {
        return std::nullopt;
    }

    // Answers No to a question that is showing right now, from inside the
    // event loop that shows it; false when none is showing.
    virtual bool DismissOpenQuestion() { return false; }

    // A message with a longer text the user can read and copy (one item a
    // line); shown below the message where there is no better place.
    virtual void TellWithDetails(const std::string& text, const std::string& details) {
        Tell(text + "\n\n" + details);
    }

    void Tell(const std::string& text) { MessageBox(text, BoxStyle::Ok); }
    bool Ask(const std::string& text) {
        return MessageBox(text, BoxStyle::YesNo) == BoxAnswer::Yes;
    }
};

}  // namespace platform
