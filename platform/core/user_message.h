#pragma once

#include <cstdint>

namespace platform {

// Posted messages carry the numbers of the Windows message table they replace.
constexpr unsigned kWmUser = 1024;

struct UserMessage {
    unsigned number = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

}  // namespace platform
