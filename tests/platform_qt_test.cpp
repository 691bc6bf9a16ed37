/*
 * Tests the Qt side of the platform layer, with the test's own thread acting as the UI thread.
 * Messages posted by workers arrive as events on a QObject, and worker calls run from the event
 * loop. Dialog units scale with the font. The title channel closes a window only when both title
 * and program folder match, using a folder private to the user. The channel tests change
 * XDG_RUNTIME_DIR and restore it, and remove the folders they planted, before asserting.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QTest>
#include <QWidget>
#include <thread>
#include <vector>

#include "platform/core/worker_thread.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_message_sink.h"
#include "platform/qt/qt_ui_calls.h"
#include "platform/qt/title_channel.h"
#include "tests/support/wait.h"

namespace {

// Collects every UserMessageEvent posted through its sink; other events go to QObject as usual.
// The sink is declared last, so it is built after received.
class Receiver : public QObject {
  public:
    Receiver() : sink(this) {}
    std::vector<platform::UserMessage> received;
    platform::QtMessageSink sink;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == platform::UserMessageEvent::Type()) {
            received.push_back(static_cast<platform::UserMessageEvent*>(event)->message());
            return true;
        }
        return QObject::event(event);
    }
};

// Posts three messages, the middle one with wParam 5 and lParam 6, so both order and parameters
// can be checked.
unsigned PostThree(void* argument) {
    const auto window = *static_cast<platform::WindowHandle*>(argument);
    platform::PostUserMessage(window, 1144);
    platform::PostUserMessage(window, 1124, 5, 6);
    platform::PostUserMessage(window, 1134);
    return 0;
}

TEST(QtMessageSink, WorkerMessagesArriveOnTheUiThreadInOrder) {
    Receiver receiver;
    platform::WindowHandle handle = receiver.sink.handle();
    auto worker = platform::WorkerThread::Start(PostThree, &handle);
    worker->Wait();
    // Waiting for the worker only means the posts were made. They reach received once the event
    // loop delivers them, so the count is waited for.
    ASSERT_EVENTUALLY(receiver.received.size() == std::size_t(3));
    EXPECT_EQ(receiver.received[0].number, 1144u);
    EXPECT_EQ(receiver.received[1].number, 1124u);
    EXPECT_EQ(receiver.received[1].wParam, 5u);
    EXPECT_EQ(receiver.received[1].lParam, 6);
    EXPECT_EQ(receiver.received[2].number, 1134u);
}

TEST(QtUiCalls, WorkerCallRunsFromTheEventLoop) {
    platform::QtUiCalls calls;
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    // The call comes from a plain std::thread, and done is set only after Invoke returns. The call
    // must have run on the test thread while the assertion waited.
    std::thread worker([&] {
        calls.queue().Invoke([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    ASSERT_EVENTUALLY(done.load());
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DialogUnits, ScaleWithTheFont) {
    QFont small("Sans");
    small.setPixelSize(10);
    QFont large("Sans");
    large.setPixelSize(20);
    const platform::DialogUnits a(small), b(large);
    EXPECT_GT(a.X(100), 0);
    EXPECT_GT(b.X(100), a.X(100));
    EXPECT_GT(b.Y(100), a.Y(100));
    // X(4) equals baseX and Y(8) equals baseY, so four horizontal or eight vertical units make one
    // base unit. Rect(4, 8, 8, 16) therefore spans baseX, baseY, twice baseX and twice baseY.
    EXPECT_EQ(a.X(4), a.baseX());
    EXPECT_EQ(a.Y(8), a.baseY());
    EXPECT_EQ(a.Rect(4, 8, 8, 16), QRect(a.baseX(), a.baseY(), 2 * a.baseX(), 2 * a.baseY()));
}

TEST(TitleChannel, ClosesTheWindowOfItsTitleAndFolderOnly) {
    QWidget window;
    window.show();
    platform::TitleListener listener(&window);
    // Listen returns an empty text once it is listening.
    ASSERT_EQ(listener.Listen("Corvane 1.1.6", "/opt/corvane"), "");
    // Only this user may enter the folder the socket lives in.
    EXPECT_EQ(QFileInfo(platform::ChannelFolder()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    std::atomic<int> closed{-1};
    // Runs CloseWindowByTitle on a worker while QTest::qWaitFor keeps the event loop turning, so
    // the listener on this thread can answer. It returns whether the call reported 1.
    auto ask = [&](const char* title, const char* programFolder) {
        closed = -1;
        std::thread worker(
            [&] { closed = platform::CloseWindowByTitle(title, programFolder, 500); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed >= 0; }, 5000));
        worker.join();
        return closed == 1;
    };
    EXPECT_FALSE(ask("Corvane 1.1.5", "/opt/corvane"));
    EXPECT_FALSE(ask("Corvane 1.1.6", "/opt/other"));
    EXPECT_TRUE(window.isVisible());
    // A title that differs only in letter case still matches, and the window is then hidden.
    EXPECT_TRUE(ask("CORVANE 1.1.6", "/opt/corvane"));
    EXPECT_FALSE(window.isVisible());
}

// A runtime folder that others can read and enter is passed over, and ChannelFolder still gives
// another, non-empty folder.
TEST(TitleChannel, AnOpenRuntimeFolderIsNotUsed) {
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    const QString open = QDir::tempPath() + "/corvane-open-runtime";
    QDir().mkpath(open);
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadOther | QFile::ExeOther);
    qputenv("XDG_RUNTIME_DIR", open.toLocal8Bit());
    const QString folder = platform::ChannelFolder();
    // The variable is restored and the folder removed before any assertion, so a failure does not
    // leave them behind for later tests.
    qputenv("XDG_RUNTIME_DIR", previous);
    QDir(open).removeRecursively();
    EXPECT_NE(folder, open);
    EXPECT_FALSE(folder.isEmpty());
}

TEST(TitleChannel, FoldersAnotherUserMadeFirstAreNotUsed) {
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR unset, the folder is made under the temp folder and named with the
    // user's id. Planted folders with that name or with suffixes must be passed over for a fresh
    // private one.
    const QString prefix = QDir::tempPath() + "/corvane-" + QString::number(::getuid());
    // The old predictable name, open to all, and one of the new names, open or not ours.
    const QStringList planted = {prefix, prefix + "-AAAAAA", prefix + "-AAAAAB"};
    for (const QString& path : planted) QDir().mkpath(path);
    QFile::setPermissions(prefix, QFile::Permissions(0x7777));
    QFile::setPermissions(prefix + "-AAAAAA", QFile::Permissions(0x7777));
    // chown to another owner may be refused, so its outcome is only reported in the failure
    // message.
    const bool someoneElse =
        ::chown(QFile::encodeName(prefix + "-AAAAAB").constData(), 65534, 65534) == 0;
    const QString folder = platform::ChannelFolder();
    if (previous.isEmpty()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", previous);
    }
    for (const QString& path : planted) QDir(path).removeRecursively();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(planted.contains(folder))
        << folder.toStdString() << " someone else's: " << someoneElse;
    EXPECT_TRUE(folder.startsWith(prefix + "-")) << folder.toStdString();
    EXPECT_EQ(
        QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
        QFile::Permissions());
}

}  // namespace
