#pragma once

#include <string>

namespace update {

// SHA-256 of a file as 64 lower-case hex digits; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// Whether signatureBase64 is a valid Ed25519 signature of message under the
// base64 public key.
bool VerifyEd25519(const std::string& publicKeyBase64, const std::string& message,
                   const std::string& signatureBase64);

// Signs message with an Ed25519 private key in PEM form; answers the
// signature in base64, or empty when the key cannot be used.
std::string SignEd25519(const std::string& privateKeyPem, const std::string& message);

// The base64 public key that belongs to a PEM private key, or empty.
std::string PublicKeyOf(const std::string& privateKeyPem);

}  // namespace update
