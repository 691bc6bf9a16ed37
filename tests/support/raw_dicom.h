#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// Little-endian bytes of a number, and of a tag (group, then element).
std::string Le16(std::uint16_t value);
std::string Le32(std::uint32_t value);
std::string TagBytes(std::uint16_t group, std::uint16_t element);

// Builds DICOM bytes element by element (explicit VR, big endian for the
// explicit big-endian syntax, else little endian), for files GDCM would
// refuse or miswrite: odd transfer syntaxes, lying lengths. Values given to
// Add stand as they are.
class RawDicom {
  public:
    explicit RawDicom(const std::string& transferSyntax = "1.2.840.10008.1.2.1");
    RawDicom& Add(std::uint16_t group, std::uint16_t element, const std::string& vr,
                  const std::string& value);
    RawDicom& AddUs(std::uint16_t group, std::uint16_t element, std::uint16_t value);
    // An element header whose length field claims length bytes, without the value.
    RawDicom& AddHeaderOnly(std::uint16_t group, std::uint16_t element, const std::string& vr,
                            std::uint32_t length);
    // A file meta element (group 0002), after the ones every file has.
    RawDicom& AddMeta(std::uint16_t element, const std::string& vr, const std::string& value);
    // The 128 bytes before "DICM" (zeros unless set; cut or padded to 128).
    RawDicom& SetPreamble(const std::string& bytes);
    // Bytes as they stand, for hand-made structures such as undefined-length sequences.
    RawDicom& AddBytes(const std::string& bytes);
    std::string Bytes() const;

  private:
    bool bigEndian_;
    std::string preamble_ = std::string(128, '\0');
    std::string meta_;
    std::string body_;
};

}  // namespace testing_support
