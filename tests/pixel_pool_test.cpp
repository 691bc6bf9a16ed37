#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dcmreader/pixel_block.h"

using dcmreader::PixelBlock;

namespace {

// The address ranges this process has mapped.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Mappings() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        fields >> std::hex >> begin >> dash >> end;
        ranges.emplace_back(begin, end);
    }
    return ranges;
}

bool Within(const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& ranges,
            const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const auto& [begin, end] : ranges) {
        if (begin <= at && at < end) return true;
    }
    return false;
}

// A block of a megabyte: carved from the pool's regions.
constexpr std::size_t kMegabyte = 256 * 1024;

// A catalogue closed and a new one scanned straight after reuses the memory
// the first had, already faulted in; memory nobody asks for again goes back.
TEST(PixelPool, KeepsEmptiedRegionsForTheNextScanThenGivesThemBack) {
    std::vector<PixelBlock> first;
    for (int i = 0; i < 12; ++i) first.emplace_back(kMegabyte);
    const void* firstAddress = first.front().get();
    first.clear();
    const auto beforeSecond = Mappings();
    ASSERT_TRUE(Within(beforeSecond, firstAddress)) << "the emptied region was not kept";

    std::vector<PixelBlock> second;
    for (int i = 0; i < 4; ++i) second.emplace_back(kMegabyte);
    EXPECT_TRUE(Within(beforeSecond, second.front().get())) << "a new region was mapped";
    const void* secondAddress = second.front().get();
    second.clear();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool released = false;
    while (!released && std::chrono::steady_clock::now() < deadline) {
        const auto now = Mappings();
        released = !Within(now, firstAddress) && !Within(now, secondAddress);
        if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(released) << "kept regions were never given back";
}

}  // namespace
