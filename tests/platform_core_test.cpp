/*
 * Tests the platform layer's threading, prompt and file-lookup helpers. MessageQueue gives a
 * handle that workers post numbered messages to and that Take reads back in order. WorkerThread
 * and Job run bodies on other threads and report exit codes, failures and an end message.
 * UiCallQueue runs a worker's calls on the thread that owns it, and ScriptedPrompts answers
 * questions from a script. The last tests check where program files are looked up and which folder
 * is chosen for writing; message numbers are only compared, never interpreted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/job.h"
#include "platform/core/message_queue.h"
#include "platform/core/program_files.h"
#include "platform/core/program_folder.h"
#include "platform/core/scripted_prompts.h"
#include "platform/core/ui_call_queue.h"
#include "platform/core/worker_thread.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

// Once the MessageQueue is destroyed, its handle no longer accepts posts and posting returns
// false. kNoWindow behaves the same way.
TEST(WindowRegistry, PostingToAClosedWindowIsHarmless) {
    platform::WindowHandle closed;
    {
        platform::MessageQueue window;
        closed = window.handle();
        EXPECT_TRUE(platform::PostUserMessage(closed, 1144));
    }
    EXPECT_FALSE(platform::PostUserMessage(closed, 1144));
    EXPECT_FALSE(platform::PostUserMessage(platform::kNoWindow, 1144));
}

// Posts 1000 messages, each carrying its index as wParam and -1 as lParam, then one closing
// message. The 7 it returns is checked as the thread's exit code.
unsigned PostNumbered(void* argument) {
    const auto window = *static_cast<platform::WindowHandle*>(argument);
    for (unsigned i = 0; i < 1000; ++i) platform::PostUserMessage(window, 1124, i, -1);
    platform::PostUserMessage(window, 1134);
    return 7;
}

TEST(WindowRegistry, MessagesFromAWorkerArriveInOrderWithTheirParameters) {
    platform::MessageQueue window;
    // The handle is kept in a local so the worker can read it through its void pointer argument
    // while the test takes messages in order.
    platform::WindowHandle handle = window.handle();
    auto worker = platform::WorkerThread::Start(PostNumbered, &handle);
    for (unsigned i = 0; i < 1000; ++i) {
        const platform::UserMessage message = window.Take();
        ASSERT_EQ(message.number, 1124u);
        ASSERT_EQ(message.wParam, i);
        ASSERT_EQ(message.lParam, -1);
    }
    EXPECT_EQ(window.Take().number, 1134u);
    // Waiting before ExitCode makes sure the thread has returned its value.
    worker->Wait();
    EXPECT_EQ(worker->ExitCode(), 7u);
}

unsigned Quick(void*) {
    return 3;
}

// Finished is polled so the thread is surely over before the first Wait. A second Wait on the same
// finished thread must also return, and the exit code stays 3.
TEST(WorkerThread, HandleCanBeWaitedOnAfterTheThreadEnded) {
    auto worker = platform::WorkerThread::Start(Quick, nullptr);
    while (!worker->Finished()) std::this_thread::sleep_for(1ms);
    worker->Wait();
    worker->Wait();
    EXPECT_EQ(worker->ExitCode(), 3u);
}

// What a job's body does: answer, or throw.
enum class Ending { Tell, Quiet, Throw, RunOutOfMemory };

// The braced argument to Start gives the window, message number and wParam of the end message. The
// body's bool decides whether that message is sent when the body returns, while a throwing body
// still sends it. Quiet returns false, so after the body's own message nothing else is queued.
TEST(Job, TheEndMessageComesLastUnlessTheBodyEndsQuietly) {
    for (const Ending ending :
         {Ending::Tell, Ending::Quiet, Ending::Throw, Ending::RunOutOfMemory}) {
        platform::MessageQueue window;
        auto job = platform::Job::Start(
            [&](const platform::StopToken&) {
                platform::PostUserMessage(window.handle(), 1124);
                if (ending == Ending::Throw) throw std::runtime_error("a damaged file");
                if (ending == Ending::RunOutOfMemory) throw std::bad_alloc();
                return ending == Ending::Tell;
            },
            {window.handle(), 1134, 7});
        job->Wait();
        EXPECT_TRUE(job->Finished());
        // A body that threw did not finish, and the job says why.
        EXPECT_EQ(job->Failure(), ending == Ending::Throw            ? "a damaged file"
                                  : ending == Ending::RunOutOfMemory ? "Not enough memory"
                                                                     : "");
        EXPECT_EQ(window.Take().number, 1124u);
        // TakeFor with a zero wait returns an empty result when nothing is queued, which is how a
        // missing end message is detected.
        const auto last = window.TakeFor(0ms);
        if (ending == Ending::Quiet) {
            EXPECT_FALSE(last);
        } else {
            ASSERT_TRUE(last);
            EXPECT_EQ(last->number, 1134u);
            EXPECT_EQ(last->wParam, 7u);  // which job it was
        }
    }
}

// The test waits for started before its first StopRequested check, so that check falls while the
// body is already polling the token.
TEST(Job, TheBodySeesTheStopRequest) {
    std::atomic<bool> started{false};
    auto job = platform::Job::Start(
        [&](const platform::StopToken& stop) {
            started = true;
            while (!stop.StopRequested()) std::this_thread::sleep_for(1ms);
            return stop.Flag()->load();
        },
        {});
    while (!started) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(job->StopRequested());
    job->RequestStop();
    job->Wait();
    EXPECT_TRUE(job->StopRequested());
    // A default StopToken is never stopped and still has a flag to read; Requested makes one that
    // is already stopped.
    EXPECT_FALSE(platform::StopToken().StopRequested());
    EXPECT_FALSE(platform::StopToken().Flag()->load());
    EXPECT_TRUE(platform::StopToken::Requested().StopRequested());
}

// Shared between the test and the worker. answer is written inside the call run through the queue
// and is read only after the worker has finished.
struct AskingWorker {
    platform::UiCallQueue* calls;
    platform::ScriptedPrompts* prompts;
    std::atomic<bool> asked{false};
    bool answer = false;
};

// Hands the question to the UI-call queue, so Ask runs through the queue rather than directly on
// the worker.
unsigned AskOnUiThread(void* argument) {
    auto* state = static_cast<AskingWorker*>(argument);
    state->calls->Invoke([state] {
        state->asked = true;
        state->answer = state->prompts->Ask("Bad file, continue?");
    });
    return 0;
}

TEST(UiCallQueue, WaitingForAWorkerRunsItsQuestion) {
    platform::UiCallQueue calls;
    platform::ScriptedPrompts prompts;
    // The scripted No makes Ask return false, which is what answer must hold afterwards.
    prompts.QueueAnswer(platform::BoxAnswer::No);
    AskingWorker state{&calls, &prompts};
    auto worker = platform::WorkerThread::Start(AskOnUiThread, &state, &calls);
    worker->WaitServicing(calls);  // would deadlock if the question waited for the UI thread
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(state.asked);
    EXPECT_FALSE(state.answer);
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Bad file, continue?"});
}

TEST(UiCallQueue, CallsOnTheUiThreadRunAtOnce) {
    platform::UiCallQueue calls;
    bool ran = false;
    // Invoke from the thread that owns the queue runs the call before returning.
    calls.Invoke([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The Yes given to the constructor is the answer once the script runs out: first gets the queued
// No, second gets the default.
TEST(ScriptedPrompts, AnswersFromTheScriptThenTheDefault) {
    platform::ScriptedPrompts prompts(platform::BoxAnswer::Yes);
    prompts.QueueAnswer(platform::BoxAnswer::No);
    prompts.QueuePick(std::string("/tmp/a"));
    EXPECT_FALSE(prompts.Ask("first"));
    EXPECT_TRUE(prompts.Ask("second"));
    prompts.Tell("third");
    EXPECT_EQ(prompts.PickFolder({"/", "Scan", false}), std::optional<std::string>("/tmp/a"));
    // No pick is left for the file dialog, so it returns nullopt; PickCount still counts both
    // picks.
    EXPECT_EQ(prompts.PickOpenFile(), std::nullopt);
    EXPECT_EQ(prompts.PickCount(), 2);
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"first", "second", "third"}));
}

// The test programs sit beside the built pictures (bin/res), as Corvane does.
TEST(ProgramFiles, CurrentFolderThenBesideTheProgramThenInstalled) {
    namespace fs = std::filesystem;
    // green.png exists only in the current folder, red.png only beside the test program, and
    // none.png nowhere. The last falls back to the current-folder path.
    testing_support::TempDir dir;
    fs::create_directories(dir.path() / "res");
    std::ofstream(dir.path() / "res/green.png") << "local";
    testing_support::InFolder inOwnFolder(dir.path());
    const fs::path beside = platform::ProgramFolder();
    EXPECT_EQ(platform::FindProgramFile("res/green.png"), (dir.path() / "res/green.png").string());
    EXPECT_EQ(platform::FindProgramFile("res/red.png"), (beside / "res/red.png").string());
    EXPECT_EQ(platform::FindProgramFile("res/none.png"), (dir.path() / "res/none.png").string());
    // The installed data folder is found from the program folder's parent.
    EXPECT_EQ(platform::InstalledDataFolder(), (beside.parent_path() / "share/corvane").string());
    // A folder with the programs' pictures keeps what Corvane writes.
    EXPECT_EQ(platform::WritableProgramFolder(), dir.path().string());
}

TEST(ProgramFiles, WithoutAProgramFolderTheUsersDataFolder) {
    namespace fs = std::filesystem;
    // The home candidate has no res folder, so the data folder is returned and created. When the
    // program folder with res follows it in the list, that folder is returned instead.
    testing_support::TempDir home, program;
    fs::create_directories(program.path() / "res");
    const std::string data = (home.path() / ".local/share/corvane").string();
    EXPECT_EQ(platform::FirstWritableProgramFolder({home.path().string()}, data), data);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(
        platform::FirstWritableProgramFolder({home.path().string(), program.path().string()}, data),
        program.path().string());
}

}  // namespace
