#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace dcmreader {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

// Zero bytes after a data set are padding up to this many (media pad to a
// block or two); more is damage, found without reading them all.
constexpr std::size_t kMostPadding = std::size_t(1) << 20;

enum class Encoding { ExplicitLittle, ImplicitLittle, ExplicitBig };

// One element of a data set as it stands in the bytes.
struct WalkedElement {
    std::uint32_t tag = 0;  // group << 16 | element
    std::string_view vr;    // the file's; for implicit encoding the dictionary's, or "UN"
    std::uint32_t length = 0;
    std::size_t value = 0;  // offset of the value
    // Encapsulated pixel data: the offset and length of every fragment after
    // the basic offset table.
    std::vector<std::pair<std::size_t, std::uint32_t>> fragments;
};

// The dictionary's VR for a tag in implicit encoding; empty when unknown.
using VrLookup = std::function<std::string_view(std::uint32_t tag)>;

// Walks the element structure of a data set held in memory, bounded by its
// size: sequences and items of defined and undefined length (inside too),
// undefined-length UN values as implicit little-endian sequences (as the
// standard says), encapsulated pixel data fragment by fragment. Strict
// walks also refuse what a careful reader should leave to a fuller parser:
// odd lengths, non-zero reserved bytes, undefined lengths where no sequence
// can be. Zero bytes after the last top-level element, up to kMostPadding
// of them, are padding, the end of the data set.
class ElementWalker {
  public:
    ElementWalker(const unsigned char* data, std::size_t size, Encoding encoding,
                  const VrLookup& lookup, bool strict);

    // Walks from begin to the end of the bytes, giving every top-level element
    // to visit (which may stop the walk by answering false). Answers whether
    // the structure held to the end (or to where visit stopped). dataEnd,
    // when given, is set to where the data set ended: the end of the bytes,
    // or where trailing padding begins.
    bool Walk(std::size_t begin, const std::function<bool(const WalkedElement&)>& visit,
              std::size_t* dataEnd = nullptr) const;

    // Walks the items of a sequence element that a walk gave, handing the
    // elements directly in each item to visit with the item's index (from
    // 0). Answers whether the sequence held together.
    bool WalkItems(const WalkedElement& sequence,
                   const std::function<bool(int item, const WalkedElement&)>& visit) const;

    std::uint16_t U16(std::size_t pos) const;
    std::uint32_t U32(std::size_t pos) const;
    double F64(std::size_t pos) const;

  private:
    bool Header(std::size_t pos, std::size_t end, Encoding encoding, WalkedElement& e) const;
    std::size_t Elements(std::size_t pos, std::size_t end, Encoding encoding, bool delimited,
                         int depth, const std::function<bool(const WalkedElement&)>* visit,
                         bool* stopped, std::size_t* dataEnd = nullptr) const;
    std::size_t Items(std::size_t pos, std::size_t end, Encoding encoding, bool undefined,
                      int depth) const;
    std::size_t Fragments(std::size_t pos, WalkedElement& e) const;
    std::size_t After(const WalkedElement& e, std::size_t end, Encoding encoding, int depth) const;
    bool OnlyZerosFrom(std::size_t pos, std::size_t end) const;

    const unsigned char* data_;
    std::size_t size_;
    Encoding encoding_;
    const VrLookup& lookup_;
    bool strict_;
};

}  // namespace dcmreader
