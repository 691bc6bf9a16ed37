// A stand-in for the reader's helper program that misbehaves on purpose:
// its first request decides. A file whose name starts with "crash" makes it
// abort, one starting with "hang" makes it wait for ever, one starting with
// "slow" makes it work at half speed for three seconds first, one starting
// with "meet" makes it wait until a second helper is at such a file of the
// same folder (and abort after five seconds alone); the real helper beside
// it then takes over the same request.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Looks at the first request without taking it off the socket.
std::string PeekRequestedPath() {
    // A request: its kind, the path's length, the path.
    std::string bytes(8 + 65536, '\0');
    for (;;) {
        const ssize_t got = ::recv(0, bytes.data(), bytes.size(), MSG_PEEK);
        if (got <= 0) return std::string();
        if (got >= 8) {
            std::uint32_t size = 0;
            std::memcpy(&size, bytes.data() + 4, 4);
            if (std::size_t(got) >= 8 + std::size_t(size)) return bytes.substr(8, size);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Leaves a mark beside the file and waits until another helper has left one.
void MeetAnotherHelper(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    const fs::path folder = file.parent_path();
    std::ofstream(folder / (".meet-" + std::to_string(::getpid())));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int marks = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            marks += entry.path().filename().string().rfind(".meet-", 0) == 0 ? 1 : 0;
        if (marks >= 2) return;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int main() {
    const std::filesystem::path path = PeekRequestedPath();
    const std::string name = path.filename().string();
    if (name.rfind("meet", 0) == 0) MeetAnotherHelper(path);
    if (name.rfind("crash", 0) == 0) std::abort();
    if (name.rfind("hang", 0) == 0) {
        for (;;) ::pause();
    }
    if (name.rfind("slow", 0) == 0) {
        // Works at half speed for three seconds, as on a machine whose
        // other programs take half of every core, then answers.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            const auto busy = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - busy < std::chrono::milliseconds(50)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const std::string real =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvane-dcmread")
            .string();
    char serve[] = "--serve";
    char* arguments[] = {const_cast<char*>(real.c_str()), serve, nullptr};
    ::execv(real.c_str(), arguments);
    return 127;
}
