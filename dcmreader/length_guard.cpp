#include "dcmreader/length_guard.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "dcmreader/dictionary_vr.h"
#include "dcmreader/element_walker.h"
#include "dcmreader/file_bytes.h"

namespace dcmreader {
namespace {

// Shorter files cannot hold the preamble the parsing library reads first.
constexpr std::size_t kMinimumSize = 132;

}  // namespace

LengthCheck CheckElementLengths(const std::string& path) {
    LengthCheck check;
    const MappedFile file(path);
    if (!file.data()) return check;
    if (file.size() < kMinimumSize) {
        check.fits = false;
        return check;
    }
    const VrLookup dictionary = [](std::uint32_t tag) { return DictionaryVr(tag); };
    Encoding encoding = Encoding::ExplicitLittle;
    std::size_t start = 0;
    const unsigned char* data = file.data();
    std::size_t size = file.size();
    std::vector<unsigned char> inflated;
    if (const std::optional<MetaHeader> meta = ReadMetaHeader(data, size)) {
        check.syntaxUid = meta->syntaxUid;
        start = meta->datasetStart;
        const DataSetEncoding stored = EncodingOf(meta->syntaxUid);
        encoding = stored.encoding;
        if (stored.deflated) {
            if (!Inflate(data + start, size - start, kMaxInflatedBytes, inflated)) {
                check.fits = false;
                return check;
            }
            data = inflated.data();
            size = inflated.size();
            start = 0;
        }
    } else if (std::memcmp(data + 128, "DICM", 4) == 0) {
        check.fits = false;  // a meta group whose structure does not hold
        return check;
    } else {
        // No meta header: explicit VR shows as two capital letters after the tag.
        const bool explicitVr = std::isupper(data[4]) && std::isupper(data[5]);
        encoding = explicitVr ? Encoding::ExplicitLittle : Encoding::ImplicitLittle;
    }
    const ElementWalker walker(data, size, encoding, dictionary, false);
    check.fits = walker.Walk(start, [](const WalkedElement&) { return true; });
    return check;
}

}  // namespace dcmreader
