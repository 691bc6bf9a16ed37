#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace fuzzing {

// The readers under test take paths: each input goes to one file of this
// process, in memory where /dev/shm exists.
inline const std::string& InputFile() {
    static const std::string path = [] {
        const std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return folder + "/corvane-fuzz-" + std::to_string(::getpid());
    }();
    return path;
}

inline const std::string& WriteInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(InputFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return InputFile();
}

}  // namespace fuzzing
