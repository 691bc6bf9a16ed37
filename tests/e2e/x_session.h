#pragma once

// A private X screen (Xvfb) with a real window manager (openbox), and what a
// person does and sees there: windows by title, the active window, key
// presses and pointer input (xdotool, through the XTEST extension), and
// pictures of the screen.

#include <sys/types.h>

#include <QImage>
#include <QRect>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace e2e {

using WindowId = unsigned long;

// A program started with its own environment; killed when this object goes
// unless it has ended.
class Process {
  public:
    Process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& folder = ".", const std::string& output = "/dev/null");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // The exit code once it ended within milliseconds; -1 when it was killed.
    std::optional<int> WaitForExit(int milliseconds);
    bool running();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

struct Window {
    WindowId id = 0;
    std::string title;
    QRect client;  // in screen coordinates
};

class XSession {
  public:
    XSession(int width, int height);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // DISPLAY=:N, for the programs started on this screen.
    std::string DisplayVariable() const;
    QSize size() const { return {width_, height_}; }

    // The managed windows, bottom of the stack first.
    std::vector<Window> Windows() const;
    // The topmost window whose title starts with prefix.
    std::optional<Window> Find(const std::string& prefix) const;
    // The window the window manager calls active (0: none).
    WindowId Active() const;
    std::string TitleOfActive() const;
    // The topmost managed window that covers the screen point.
    std::optional<Window> TopAt(QPoint at) const;

    // Input, as a person gives it. Keys by their X names ("End", "ctrl+q").
    void Key(const std::string& keys) const;
    void Type(const std::string& text) const;
    void MoveTo(QPoint at) const;
    void Click(QPoint at, int button = 1) const;
    // Wheel steps at a point: positive away from the user (up).
    void Wheel(QPoint at, int steps) const;
    void Drag(QPoint from, QPoint to, int button = 1, const std::string& heldKey = "") const;
    // Asks the window manager to raise and activate the window, as a
    // taskbar or Alt+Tab does.
    void Activate(WindowId window) const;
    // The window with the window manager's frame around it.
    QRect FrameOf(const Window& window) const;
    // The close button of a window's frame: the top-right corner of its title bar.
    QPoint CloseButtonOf(WindowId window) const;

    QImage Grab(const QRect& area) const;
    QImage Grab(const Window& window) const { return Grab(window.client); }

  private:
    void Xdotool(const std::vector<std::string>& arguments) const;
    int width_, height_;
    int number_ = -1;
    pid_t server_ = -1;
    std::unique_ptr<Process> manager_;
    Display* x_ = nullptr;
};

// How many pixels of two same-sized pictures differ.
long DifferentPixels(const QImage& a, const QImage& b);

}  // namespace e2e
