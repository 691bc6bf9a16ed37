// The element walker over any bytes, in every encoding, lenient and strict:
// it must stay inside the bytes and end.
#include <string_view>

#include "dcmreader/dictionary_vr.h"
#include "dcmreader/element_walker.h"

// Each of the three encodings is walked both lenient and strict, so six walks go over the same
// bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using dcmreader::Encoding;
    // The walker gets a tag's VR from the dictionary, which an implicit encoding needs because its
    // elements carry no VR of their own.
    const dcmreader::VrLookup dictionary = [](std::uint32_t tag) {
        return dcmreader::DictionaryVr(tag);
    };
    for (const Encoding encoding :
         {Encoding::ExplicitLittle, Encoding::ImplicitLittle, Encoding::ExplicitBig}) {
        for (const bool strict : {false, true}) {
            const dcmreader::ElementWalker walker(data, size, encoding, dictionary, strict);
            walker.Walk(0, [&](const dcmreader::WalkedElement& e) {
                // An undefined length has no end to check; any other value must end within the
                // input, and ending past size traps.
                if (e.length != dcmreader::kUndefinedLength && e.value + e.length > size) {
                    __builtin_trap();
                }
                for (const auto& [offset, length] : e.fragments) {
                    if (offset + length > size) __builtin_trap();
                }
                return true;
            });
        }
    }
    return 0;
}
