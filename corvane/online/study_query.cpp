#include "corvane/online/study_query.h"

#include <algorithm>

namespace corvane::online {
namespace {

bool IsDate(const std::string& text) {
    return text.size() == 8 && std::all_of(text.begin(), text.end(),
                                           [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> DateRangeOf(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return IsDate(text) ? std::optional<std::string>(text) : std::nullopt;
    const std::string from = text.substr(0, dash), to = text.substr(dash + 1);
    if (from.empty() && to.empty()) return std::nullopt;
    if ((!from.empty() && !IsDate(from)) || (!to.empty() && !IsDate(to))) return std::nullopt;
    if (!from.empty() && !to.empty() && to < from) return std::nullopt;
    return text;
}

bool IsSafeUid(const std::string& uid) {
    if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
    if (uid.find("..") != std::string::npos) return false;
    return std::all_of(uid.begin(), uid.end(),
                       [](unsigned char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string CappedMessage() {
    return "More than " + std::to_string(kMaxStudies) +
           " studies match; the first are shown. Narrow the query to see the rest";
}

}  // namespace corvane::online
