// Times Corvane's start-up: from starting the program until its main window,
// shown with the dictionary built, answers a close request on its title
// channel. Run in the folder that holds the program and its resources.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/qt/title_channel.h"

extern char** environ;

namespace {

double StartOnce(const std::string& program) {
    const auto start = std::chrono::steady_clock::now();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) std::exit(1);
    // The window listens from its set-up on and answers once it runs its event loop.
    const QString programFolder =
        QString::fromStdString(program.substr(0, program.find_last_of('/')));
    while (!platform::CloseWindowByTitle("Corvane 1.1.6", programFolder, 2000)) {
        int status = 0;
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        if (ended || std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            std::fprintf(stderr, "startup: Corvane did not show its window\n");
            if (!ended) kill(pid, SIGKILL);
            std::exit(1);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without an update server the update check's message box can keep the
    // program up after its window closed; nobody answers it here.
    const auto closed = std::chrono::steady_clock::now();
    while (waitpid(pid, nullptr, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() - closed > std::chrono::seconds(3)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        usleep(10000);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    const std::string program = argc > 1 ? argv[1] : "./Corvane";
    StartOnce(program);  // loads the libraries into the page cache
    std::vector<double> times;
    for (int run = 0; run < 9; ++run) times.push_back(StartOnce(program));
    std::printf("startup_ms %.1f\n", 1e3 * bench::Median(times));
    return 0;
}
