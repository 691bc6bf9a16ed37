/*
 * Runs a private Xvfb screen with openbox on it and lets tests act and look there as a person
 * would. XSession starts the server, learns its display number through a pipe, opens one Xlib
 * connection of its own, and waits until the window manager announces itself on the root window.
 * Window queries read the manager's properties over that connection, while each input action runs
 * a short-lived xdotool Process. Grab copies root-window pixels into a QImage. Process wraps fork
 * and exec, putting each child in its own process group so that killing the group also ends
 * whatever the child started.
 */
#include "tests/e2e/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Forks a child that adds the NAME=value strings to its environment, changes into folder, appends
// stdout and stderr to output, reads stdin from /dev/null and execs arguments[0], searched on
// PATH. The parent gets the pid at once; a failed chdir shows as exit code 126 and a failed exec
// as 127.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& folder, const std::string& output, int keepFd = -1) {
    // argv is built before the fork, so the child only points into strings owned by arguments; the
    // final nullptr ends the list as execvp requires.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child leads a new process group, so the destructor's kill of -pid also reaches programs
    // it starts.
    if (pid == 0) {
        ::setpgid(0, 0);
        // putenv keeps the given pointers rather than copying them; that is enough here because
        // the child execs or exits while environment is still alive.
        for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        // Only keepFd outlives the standard three descriptors, so Xvfb can write to the pipe while
        // no other inherited descriptor, such as this process's X connection, reaches the program.
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) ::close(fd);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Polls every 20 ms until condition holds or the deadline passes, then tries once more, so a
// condition that comes true right at the deadline still counts; a zero or negative wait checks
// exactly once.
template <typename Condition>
bool WaitUntil(Condition condition, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Reads a property of 32-bit items, asking for up to 65536 of them; Xlib returns format-32 data as
// longs, hence unsigned long. A failed call, a missing property, another type or another format
// all give an empty list, which callers read as not there.
std::vector<unsigned long> WindowList(Display* x, WindowId window, const char* name,
                                      Atom type = XA_WINDOW) {
    Atom actualType;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1 << 16, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

// The UTF-8 title from _NET_WM_NAME; an empty string when the window has no such property or has
// gone.
std::string TitleOf(Display* x, WindowId window) {
    Atom actualType;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), 0, 4096, False,
                           XInternAtom(x, "UTF8_STRING", False), &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return title;
}

// The size comes from the attributes, and XTranslateCoordinates maps the window's own origin to
// root coordinates. A window that has gone yields an empty QRect.
QRect ClientRect(Display* x, WindowId window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes)) return {};
    int rootX = 0, rootY = 0;
    ::Window child;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
    return {rootX, rootY, attributes.width, attributes.height};
}

// Installed as the Xlib error handler so that errors from such lookups are ignored instead of
// ending the test process.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;  // a window may go between listing it and asking about it
}

}  // namespace

Process::Process(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& folder,
                 const std::string& output)
    : pid_(Spawn(arguments, environment, folder, output)) {}

// Kills the whole group through the negative pid, then reaps the leader so no zombie remains.
Process::~Process() {
    if (running()) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Once the child has been reaped its exit code is cached, so later calls return false without
// another waitpid. A child killed by a signal is stored as -1.
bool Process::running() {
    if (exitCode_ || pid_ <= 0) return false;
    int status = 0;
    // Any result but the pid itself, such as 0 while the child still runs, counts as running.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

// Gives nullopt when the child still runs at the deadline, so a check such as != 0 treats a hang
// like a failure.
std::optional<int> Process::WaitForExit(int milliseconds) {
    WaitUntil([this] { return !running(); }, milliseconds);
    return exitCode_;
}

XSession::XSession(int width, int height) : width_(width), height_(height) {
    int pipeFds[2];
    // With -displayfd, Xvfb picks a free display number itself and writes it and a newline to that
    // descriptor once it is ready, so reading the pipe both waits for startup and finds the
    // number.
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", size,
                     "-nolisten", "tcp", "-noreset"},
                    {}, "/", "/dev/null", pipeFds[1]);
    ::close(pipeFds[1]);
    // The write end was closed above, so a Xvfb that dies before writing makes read return 0 and
    // leaves number empty.
    std::string number;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    number_ = std::stoi(number);
    // substr(8) strips "DISPLAY=" and leaves ":N", the form XOpenDisplay takes.
    x_ = XOpenDisplay(DisplayVariable().substr(8).c_str());
    if (!x_) throw std::runtime_error("cannot open the Xvfb display");
    XSetErrorHandler(IgnoreXErrors);
    // openbox gets only DISPLAY added to the inherited environment. It is counted as running once
    // it sets _NET_SUPPORTING_WM_CHECK on the root window, which is polled for up to 20 s.
    manager_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"},
                                         std::vector<std::string>{DisplayVariable()});
    const bool managed = WaitUntil(
        [this] {
            return !WindowList(x_, DefaultRootWindow(x_), "_NET_SUPPORTING_WM_CHECK").empty();
        },
        20000);
    if (!managed) throw std::runtime_error("openbox did not start");
}

// The order matters: the window manager goes first while the server still runs, then this
// connection, and Xvfb last, by SIGTERM and a reap.
XSession::~XSession() {
    manager_.reset();
    if (x_) XCloseDisplay(x_);
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

std::string XSession::DisplayVariable() const {
    return "DISPLAY=:" + std::to_string(number_);
}

// XSync first, so the properties read reflect every request already sent.
// _NET_CLIENT_LIST_STACKING lists windows bottom to top, which is why Find and TopAt walk it in
// reverse.
std::vector<Window> XSession::Windows() const {
    std::vector<Window> windows;
    XSync(x_, False);
    for (unsigned long id : WindowList(x_, DefaultRootWindow(x_), "_NET_CLIENT_LIST_STACKING"))
        windows.push_back({id, TitleOf(x_, id), ClientRect(x_, id)});
    return windows;
}

// rfind(prefix, 0) can only match at position 0, so it is a starts-with test; an empty prefix
// matches the topmost window.
std::optional<Window> XSession::Find(const std::string& prefix) const {
    const std::vector<Window> windows = Windows();
    for (auto w = windows.rbegin(); w != windows.rend(); ++w)
        if (w->title.rfind(prefix, 0) == 0) return *w;
    return std::nullopt;
}

WindowId XSession::Active() const {
    XSync(x_, False);
    const std::vector<unsigned long> active =
        WindowList(x_, DefaultRootWindow(x_), "_NET_ACTIVE_WINDOW");
    // Only the first item of _NET_ACTIVE_WINDOW is used; an absent or empty property gives 0.
    return active.empty() ? 0 : active[0];
}

std::string XSession::TitleOfActive() const {
    const WindowId active = Active();
    return active ? TitleOf(x_, active) : std::string();
}

// A listed window that is not viewable is skipped. Only the client rectangle counts, so a point on
// a frame's title bar finds no window.
std::optional<Window> XSession::TopAt(QPoint at) const {
    const std::vector<Window> windows = Windows();
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x_, w->id, &attributes) && attributes.map_state == IsViewable &&
            w->client.contains(at))
            return *w;
    }
    return std::nullopt;
}

// Each action runs xdotool as a separate process on this display and waits up to 10 s for it; a
// nonzero exit or a hang throws.
void XSession::Xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process tool(command, {DisplayVariable()});
    if (tool.WaitForExit(10000) != 0) throw std::runtime_error("xdotool failed");
    // Let the program see the event before the next one comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

void XSession::Key(const std::string& keys) const {
    Xdotool({"key", "--clearmodifiers", keys});
}

void XSession::Type(const std::string& text) const {
    Xdotool({"type", "--delay", "10", text});
}

void XSession::MoveTo(QPoint at) const {
    Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
}

void XSession::Click(QPoint at, int button) const {
    MoveTo(at);
    Xdotool({"click", std::to_string(button)});
}

void XSession::Wheel(QPoint at, int steps) const {
    MoveTo(at);
    // X reports the wheel as button 4 for up and button 5 for down. Each step is one click, and
    // zero steps only moves the pointer.
    const std::string button = steps > 0 ? "4" : "5";
    for (int i = 0; i < std::abs(steps); ++i) Xdotool({"click", button});
}

// The pointer moves in 8 equal steps, so the program sees motion while the button is down; from
// (0,0) to (80,40), step 3 lands at (30,15). A held key goes down before the button and comes up
// after it.
void XSession::Drag(QPoint from, QPoint to, int button, const std::string& heldKey) const {
    MoveTo(from);
    if (!heldKey.empty()) Xdotool({"keydown", heldKey});
    Xdotool({"mousedown", std::to_string(button)});
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        MoveTo(from + (to - from) * i / steps);
    }
    Xdotool({"mouseup", std::to_string(button)});
    if (!heldKey.empty()) Xdotool({"keyup", heldKey});
}

namespace {

// A request to the window manager about a window, from a pager (source 2):
// what a person does through the desktop rather than through the program.
void AskWindowManager(Display* x, WindowId window, const char* request, long first) {
    // The request is sent to the root window with both substructure masks, which is where a window
    // manager listens for such messages. XFlush sends it at once, because nothing else may flush
    // this connection soon.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, request, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = 2;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
    XFlush(x);
}

}  // namespace

void XSession::Activate(WindowId window) const {
    AskWindowManager(x_, window, "_NET_ACTIVE_WINDOW", 2);
    // The pause gives openbox time to raise and focus the window before the next step.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// _NET_FRAME_EXTENTS is left, right, top, bottom. Client (100,100, 400x300) with extents 1,1,20,1
// gives (99,80, 402x321). Without the property the client rect is returned unchanged.
QRect XSession::FrameOf(const Window& window) const {
    const std::vector<unsigned long> extents =
        WindowList(x_, window.id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() != 4) return window.client;
    return window.client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]),
                                  int(extents[3]));
}

QPoint XSession::CloseButtonOf(WindowId window) const {
    const std::vector<unsigned long> extents =
        WindowList(x_, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    const QRect client = ClientRect(x_, window);
    // Without extents the point is (0,0).
    if (extents.size() != 4) return {};
    // left, right, top, bottom: the button is the title bar's last, a square as tall as it.
    const int top = int(extents[2]);
    // Client (100,100, 400x300) has right() 499; with right extent 1 and top extent 20 this gives
    // x = 499 + 1 - 10 - 2 = 488 and y = 100 - 10 = 90, the middle of the title bar.
    return {client.right() + int(extents[1]) - top / 2 - 2, client.top() - top / 2};
}

QImage XSession::Grab(const QRect& area) const {
    // Clipping to the screen means a window partly off screen gives a smaller picture, and one
    // wholly off screen gives a null QImage.
    const QRect on = area.intersected(QRect(0, 0, width_, height_));
    if (on.isEmpty()) return {};
    // XSync waits until the server has handled this connection's own requests before the pixels
    // are read.
    XSync(x_, False);
    XImage* picture = XGetImage(x_, DefaultRootWindow(x_), on.x(), on.y(), unsigned(on.width()),
                                unsigned(on.height()), AllPlanes, ZPixmap);
    if (!picture) return {};
    QImage image(on.width(), on.height(), QImage::Format_RGB32);
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x)
            image.setPixel(x, y, QRgb(XGetPixel(picture, x, y)) | 0xFF000000u);
    XDestroyImage(picture);
    return image;
}

long DifferentPixels(const QImage& a, const QImage& b) {
    // Pictures of different sizes count as wholly different, and the larger pixel count is
    // returned: 10x10 against 12x10 gives 120.
    if (a.size() != b.size()) return long(std::max(a.width() * a.height(), b.width() * b.height()));
    long different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) different += a.pixel(x, y) != b.pixel(x, y);
    return different;
}

}  // namespace e2e
