#include "corvane/online/online_node.h"

#include <algorithm>
#include <cstdlib>

namespace corvane::online {

std::string OnlineNode::Address() const {
    return calledAe + "@" + host + ":" + std::to_string(port);
}

bool IsValidAeTitle(const std::string& title) {
    if (title.empty() || title.size() > 16) return false;
    const bool printable = std::all_of(title.begin(), title.end(), [](unsigned char c) {
        return c >= 0x20 && c < 0x7F && c != '\\';
    });
    return printable && title.find_first_not_of(' ') != std::string::npos;
}

std::optional<OnlineNode> ParseInlineNode(const std::string& text) {
    OnlineNode node;
    node.name = text;
    const std::size_t at = text.rfind('@');
    const std::size_t colon = text.rfind(':');
    if (at == std::string::npos || colon == std::string::npos || colon < at) return std::nullopt;
    node.calledAe = text.substr(0, at);
    node.host = text.substr(at + 1, colon - at - 1);
    const std::string port = text.substr(colon + 1);
    if (!IsValidAeTitle(node.calledAe) || node.host.empty() ||
        node.host.find_first_of(" \t@/\\") != std::string::npos || port.empty() ||
        port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) {
        return std::nullopt;
    }
    node.port = std::atoi(port.c_str());
    if (node.port < 1 || node.port > 65535) return std::nullopt;
    return node;
}

}  // namespace corvane::online
