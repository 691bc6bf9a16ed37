#pragma once

#include <string>

namespace fennup {

// SHA-256 of a file as 64 lower-case hex digits; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// Whether signatureBase64 is a valid Ed25519 signature of message under the
// base64 public key.
bool VerifyEd25519(const std::string& publicKeyBase64, const std::string& message,
                   const std::string& signatureBase64);

}  // namespace fennup
