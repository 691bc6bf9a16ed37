#pragma once

#include <map>
#include <memory>
#include <string>

namespace dcmreader {

// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsWellFormedUtf8(const std::string& bytes);

// Turns the bytes of a DICOM text value into UTF-8, following the file's
// Specific Character Set (0008,0005), including ISO 2022 code extensions.
class TextDecoder {
  public:
    explicit TextDecoder(const std::string& specificCharacterSet = std::string());
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    std::string ToUtf8(const std::string& bytes) const;

  private:
    class Converter;
    std::string Convert(const std::string& bytes, const std::string& charset) const;
    std::string DecodeIso2022(const std::string& bytes) const;

    std::string singleCharset_;  // iconv name when no code extensions are used
    bool iso2022_ = false;
    std::string initialG1_;  // iconv name for bytes >= 0x80 before any escape
    mutable std::map<std::string, std::unique_ptr<Converter>> converters_;
};

}  // namespace dcmreader
