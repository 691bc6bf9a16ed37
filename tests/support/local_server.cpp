#include "tests/support/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// A successful connect means something is listening, and the probe socket is closed either way. If
// socket() fails, the connect on -1 fails too and the answer is false.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// posix_spawnp needs writable char pointers, so each argument is copied into its own
// NUL-terminated buffer. argv ends with a null pointer.
pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        storage.emplace_back(argument.begin(), argument.end());
        storage.back().push_back('\0');
    }
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

}  // namespace

// This sets the variable in this process too, so the child and every later spawn inherit the
// offscreen Qt platform.
Program::Program(const std::vector<std::string>& arguments) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_ = Spawn(arguments);
}

// waitpid after the kill reaps the child, so no zombie is left behind.
Program::~Program() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Polls every 20 ms. Once the child is reaped, pid_ becomes -1 so the destructor does not signal a
// pid that may by then belong to another process. On timeout it returns false and leaves the child
// to the destructor.
bool Program::WaitForExit(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Binding port 0 lets the kernel choose one. The socket is closed before returning, so the port
// stays free only until something else takes it.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

LocalServer::LocalServer(const std::vector<std::string>& arguments, int port) : port_(port) {
    pid_ = Spawn(arguments);
    WaitUntilAccepts(port_);
}

// Polls every 20 ms and gives up with runtime_error after 20 s.
void WaitUntilAccepts(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(port)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The destructor blocks in waitpid until the server actually exits after SIGTERM.
LocalServer::~LocalServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

HttpServer::HttpServer(const std::string& folder, int port)
    : LocalServer({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind",
                   "127.0.0.1", "--directory", folder},
                  port) {}

FtpServer::FtpServer(const std::string& folder, const std::string& user,
                     const std::string& password, int port)
    : LocalServer({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                   std::to_string(port), "-d", folder, "-u", user, "-P", password},
                  port) {}

// CORVANE_TEST_SUPPORT_DIR comes from the build. The script takes folder, user, password, port and
// rate as positional arguments.
FtpServer::FtpServer(const std::string& folder, const std::string& user,
                     const std::string& password, int port, int bytesPerSecond)
    : LocalServer({"/usr/bin/python3", CORVANE_TEST_SUPPORT_DIR "/throttled_ftp.py", folder, user,
                   password, std::to_string(port), std::to_string(bytesPerSecond)},
                  port) {}

// SOCK_CLOEXEC keeps the socket out of spawned children, so it really closes when this object
// goes. With a backlog of 8, clients can complete a connect that is never accepted and then get no
// answer.
LoopbackListener::LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(fd_);
}

}  // namespace testing_support
