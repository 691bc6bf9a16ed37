#include "common/update/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace update {

InstallLock::InstallLock(const std::string& programFolder) {
    const std::string path = programFolder + "/fennup.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstallLock::~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace update
