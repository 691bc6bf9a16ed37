#pragma once

#include <string>

namespace update {

// Holds "fennup.lock" in a program folder while it lives, so that only one
// Fennup at a time works on an installation. The lock is the file's flock:
// one a dead Fennup left is free again; a link in its place is removed.
class InstallLock {
  public:
    explicit InstallLock(const std::string& programFolder);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace update
