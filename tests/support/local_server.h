#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A free TCP port on 127.0.0.1.
int FreePort();

// Waits up to 20 s until port on 127.0.0.1 accepts connections; throws
// std::runtime_error when it never does.
void WaitUntilAccepts(int port);

// A TCP socket listening on 127.0.0.1 at a port of the system's choice; the
// test accepts on it (or never does). Closed when this object goes.
class LoopbackListener {
  public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int fd() const { return fd_; }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// A program started for one test, in the current folder, without a screen;
// killed when this object goes unless it has ended.
class Program {
  public:
    explicit Program(const std::vector<std::string>& arguments);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool WaitForExit(int milliseconds);

  private:
    pid_t pid_ = -1;
};

// A server program started for one test, listening on 127.0.0.1, stopped
// when this object goes.
class LocalServer {
  public:
    // arguments[0] is the program; waits until port accepts connections.
    LocalServer(const std::vector<std::string>& arguments, int port);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_;
};

// Python's HTTP server on folder.
class HttpServer : public LocalServer {
  public:
    explicit HttpServer(const std::string& folder, int port = FreePort());
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port()); }
};

// pyftpdlib's FTP server on folder, for one user.
class FtpServer : public LocalServer {
  public:
    FtpServer(const std::string& folder, const std::string& user, const std::string& password,
              int port = FreePort());
    // Sends at most bytesPerSecond (tests/support/throttled_ftp.py).
    FtpServer(const std::string& folder, const std::string& user, const std::string& password,
              int port, int bytesPerSecond);
    std::string Url() const { return "ftp://127.0.0.1:" + std::to_string(port()); }
};

}  // namespace testing_support
