/*
 * Wraps OpenSSL for the update checks: the SHA-256 of a file as hex, plus Ed25519 verifying,
 * signing and public-key extraction, with keys and signatures in base64. Verifying decodes the raw
 * 32-byte key and the 64-byte signature, then runs a one-shot EVP_DigestVerify, because Ed25519
 * takes the whole message at once. Signing reads a PEM private key.
 */
#include "common/update/verification.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <vector>

namespace update {
namespace {

// Accepts the text wrapped in lines, as `openssl base64` writes it.
std::vector<unsigned char> DecodeBase64(const std::string& wrapped) {
    // Line breaks and blanks are dropped because EVP_DecodeBlock does not skip them inside the
    // text.
    std::string text;
    for (char c : wrapped) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') text.push_back(c);
    }
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    const int length = EVP_DecodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    // Text whose length is not a multiple of 4 is refused, even when the decoder returned a
    // length.
    if (length < 0 || text.size() % 4 != 0) return {};
    // EVP_DecodeBlock counts the bytes under '=' padding as output, so they are cut off here. An
    // 88-character signature ending in '==' decodes to 66 bytes, trimmed to 64. A 44-character key
    // ending in '=' gives 33 bytes, trimmed to 32.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(std::size_t(length) - padding);
    return out;
}

std::string EncodeBase64(const unsigned char* data, std::size_t size) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes; 64 bytes need 88 + 1.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(std::size_t(length));
    return out;
}

}  // namespace

std::string FileSha256(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // An unreadable file gives empty text, which never equals a 64-digit hash.
    if (!file) return std::string();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
    std::vector<char> buffer(1 << 16);
    // The last, short read sets the fail state, but gcount still reports the bytes read, so they
    // are hashed before the loop ends.
    while (file) {
        file.read(buffer.data(), std::streamsize(buffer.size()));
        EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(file.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    // Two lower-case digits per byte, high nibble first; the 32 bytes of SHA-256 give the 64
    // digits the manifest requires.
    for (unsigned int i = 0; i < size; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

bool VerifyEd25519(const std::string& publicKeyBase64, const std::string& message,
                   const std::string& signatureBase64) {
    const std::vector<unsigned char> key = DecodeBase64(publicKeyBase64);
    const std::vector<unsigned char> signature = DecodeBase64(signatureBase64);
    // Raw Ed25519 keys are 32 bytes and signatures 64. Any other length, including a failed decode
    // that comes back empty, gives false.
    if (key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!pkey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::string SignEd25519(const std::string& privateKeyPem, const std::string& message) {
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        input ? PEM_read_bio_PrivateKey(input.get(), nullptr, nullptr, nullptr) : nullptr,
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Only an Ed25519 key is accepted, so a PEM key of another type yields empty text.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519 || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return std::string();
    }
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    if (EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        return std::string();
    }
    return EncodeBase64(signature, size);
}

std::string PublicKeyOf(const std::string& privateKeyPem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        input ? PEM_read_bio_PrivateKey(input.get(), nullptr, nullptr, nullptr) : nullptr,
        EVP_PKEY_free);
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    // Empty when the PEM cannot be read or its raw public key does not fit into 32 bytes.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1) return std::string();
    return EncodeBase64(raw, size);
}

}  // namespace update
