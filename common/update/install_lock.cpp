#include "common/update/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace update {

InstallLock::InstallLock(const std::string& programFolder) {
    const std::string path = programFolder + "/fennup.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A link planted where the lock lives is no other Fennup: it goes, and
    // the lock is made anew (never through the link).
    struct stat planted {};
    if (fd_ < 0 && errno == ELOOP && ::lstat(path.c_str(), &planted) == 0 &&
        S_ISLNK(planted.st_mode) && ::unlink(path.c_str()) == 0) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstallLock::~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace update
