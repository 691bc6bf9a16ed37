#pragma once

#include <openssl/evp.h>

#include <string>

namespace testing_support {

// An Ed25519 key pair made for one test, signing with OpenSSL directly.
class SigningKey {
  public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string Public() const;                          // raw key, base64
    std::string Sign(const std::string& message) const;  // base64 on one line
    std::string PrivatePem() const;

  private:
    EVP_PKEY* key_ = nullptr;
};

// base64 text broken into lines of 64 characters, as `openssl base64` writes it.
std::string Wrapped(const std::string& base64);

}  // namespace testing_support
