#pragma once

#include <optional>
#include <string>

namespace corvane::online {

enum class NodeProtocol { Dimse, DicomWeb };

// A DICOM archive Corvane queries and retrieves from: over DIMSE (AE title,
// host, port) or DICOMweb (a base URL).
struct OnlineNode {
    std::string name;  // what the user calls it; the inline text for inline nodes
    NodeProtocol protocol = NodeProtocol::Dimse;

    std::string calledAe;
    std::string host;
    int port = 104;
    std::string callingAe = "CORVANE";
    // Where we take C-MOVE deliveries when the archive will not C-GET; the
    // archive must know callingAe at this port. 0: C-GET only.
    int receivePort = 0;

    std::string url;  // "https://host/dicom-web", no trailing "/"
    std::string user;
    std::string password;
    std::string bearerToken;
    std::string caFile;  // a certificate authority to trust instead of the system's

    // "AET@host:port", or the URL.
    std::string Address() const;
    // Whether saving this node stores a secret.
    bool HasSecret() const { return !password.empty() || !bearerToken.empty(); }
};

// An AE title an association may carry: 1 to 16 characters of the default
// repertoire, no backslash, not all spaces.
bool IsValidAeTitle(const std::string& title);

// A DICOMweb base URL: http:// or https://, a host, no spaces, user
// information or fragment; "/" at the end dropped. Nothing otherwise.
std::optional<std::string> DicomWebUrlOf(const std::string& text);

// A node written inline: "AET@host:port", or an http:// or https:// base
// URL; nothing for anything else.
std::optional<OnlineNode> ParseInlineNode(const std::string& text);

// Why a node the user set up cannot be used, or empty.
std::string NodeProblem(const OnlineNode& node);

}  // namespace corvane::online
