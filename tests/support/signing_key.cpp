/*
 * Makes one Ed25519 key per object with OpenSSL and keeps it in key_ until the destructor frees
 * it. Public, Sign and PrivatePem all read that key: the first two return base64 of raw bytes, the
 * last unencrypted PEM text.
 */
#include "tests/support/signing_key.h"

#include <openssl/pem.h>

#include <memory>

namespace testing_support {
namespace {

// The test key signs and encodes with OpenSSL directly, not through the
// updater's own code: the tests check that code against something apart.

std::string Base64(const unsigned char* data, std::size_t size) {
    // EVP_EncodeBlock writes 4 characters per 3 input bytes plus a closing NUL: 32 key bytes need
    // 45, and the returned length of 44 drops the NUL.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(std::size_t(length));
    return out;
}

}  // namespace

SigningKey::SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &key_);
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_);
}

std::string SigningKey::Public() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    return Base64(raw, size);
}

std::string SigningKey::Sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Ed25519 signs the whole message in one pass, so no digest is named and the one-shot
    // EVP_DigestSign is used; the signature is 64 bytes.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_DigestSign(context.get(), signature, &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return Base64(signature, size);
}

std::string SigningKey::PrivatePem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(out.get(), key_, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // data points into the BIO's own buffer, so it is copied into the string before out frees the
    // BIO.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, std::size_t(size));
}

std::string Wrapped(const std::string& base64) {
    std::string out;
    // Every line, the last included, ends with a newline: 88 characters become lines of 64 and 24,
    // and empty input gives an empty string.
    for (std::size_t i = 0; i < base64.size(); i += 64) out += base64.substr(i, 64) + "\n";
    return out;
}

}  // namespace testing_support
