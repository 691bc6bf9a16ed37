/*
 * Validates and parses archive addresses. NodeProblem checks a configured node field by field and
 * gives the first problem as a sentence for the user. ParseInlineNode turns "AET@host:port" or a
 * DICOMweb URL into a node named by that text, and Address renders a node back in the same two
 * forms.
 */
#include "corvane/online/online_node.h"

#include <algorithm>
#include <cstdlib>

namespace corvane::online {
namespace {

bool IsValidHost(const std::string& host) {
    return !host.empty() && host.size() <= 253 &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) {
               // Spaces, control characters and any '@', '/' or '\' are refused. The 253-character
               // limit is the most a DNS name may have.
               return c > 0x20 && c < 0x7F && c != '@' && c != '/' && c != '\\';
           });
}

bool IsValidPort(int port) {
    return port >= 1 && port <= 65535;
}

}  // namespace

std::string OnlineNode::Address() const {
    if (protocol == NodeProtocol::DicomWeb) return url;
    return calledAe + "@" + host + ":" + std::to_string(port);
}

bool IsValidAeTitle(const std::string& title) {
    if (title.empty() || title.size() > 16) return false;
    const bool printable = std::all_of(title.begin(), title.end(), [](unsigned char c) {
        return c >= 0x20 && c < 0x7F && c != '\\';
    });
    // A title of spaces alone is refused, though inner and trailing spaces are allowed.
    return printable && title.find_first_not_of(' ') != std::string::npos;
}

std::optional<std::string> DicomWebUrlOf(const std::string& text) {
    std::string url = text;
    const std::size_t scheme = url.rfind("https://", 0) == 0  ? 8
                               : url.rfind("http://", 0) == 0 ? 7
                                                              : 0;
    if (scheme == 0) return std::nullopt;
    const bool plain = std::all_of(url.begin(), url.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7F && c != '#' && c != '?' && c != '\\';
    });
    const std::size_t hostEnd = url.find('/', scheme);
    // With no path, hostEnd is npos and the authority runs to the end of the text.
    const std::string authority = url.substr(scheme, hostEnd - scheme);
    // User information in the URL would leak into lists and logs: the node
    // keeps credentials apart.
    if (!plain || authority.empty() || authority.find('@') != std::string::npos) {
        return std::nullopt;
    }
    while (url.size() > scheme + authority.size() && url.back() == '/') url.pop_back();
    return url;
}

std::optional<OnlineNode> ParseInlineNode(const std::string& text) {
    OnlineNode node;
    node.name = text;
    if (const std::optional<std::string> url = DicomWebUrlOf(text)) {
        node.protocol = NodeProtocol::DicomWeb;
        node.url = *url;
        return node;
    }
    const std::size_t at = text.rfind('@');
    const std::size_t colon = text.rfind(':');
    if (at == std::string::npos || colon == std::string::npos || colon < at) return std::nullopt;
    node.calledAe = text.substr(0, at);
    node.host = text.substr(at + 1, colon - at - 1);
    const std::string port = text.substr(colon + 1);
    if (!IsValidAeTitle(node.calledAe) || !IsValidHost(node.host) || port.empty() ||
        port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) {
        return std::nullopt;
    }
    node.port = std::atoi(port.c_str());
    if (!IsValidPort(node.port)) return std::nullopt;
    return node;
}

std::string NodeProblem(const OnlineNode& node) {
    if (node.protocol == NodeProtocol::DicomWeb) {
        if (!DicomWebUrlOf(node.url))
            return "Give the archive's DICOMweb URL (http:// or https://)";
        if (!node.bearerToken.empty() && !node.user.empty()) {
            return "Give a user name or a token, not both";
        }
        return std::string();
    }
    if (!IsValidAeTitle(node.calledAe)) return "Give the archive's AE title (1 to 16 characters)";
    if (!IsValidHost(node.host)) return "Give the archive's host name or address";
    if (!IsValidPort(node.port)) return "Give the archive's port (1 to 65535)";
    if (!IsValidAeTitle(node.callingAe)) return "Give our AE title (1 to 16 characters)";
    // Zero means no receive port, so only C-GET is tried.
    if (node.receivePort != 0 && !IsValidPort(node.receivePort)) {
        return "Give the port we receive on (1 to 65535), or 0 for C-GET only";
    }
    return std::string();
}

}  // namespace corvane::online
