// The text decoder: the first byte picks a Specific Character Set, the rest
// is the value; whatever it is, the answer is well-formed UTF-8.
#include <string>

#include "dcmreader/text_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kCharsets[] = {"",
                                            "ISO_IR 100",
                                            "ISO_IR 192",
                                            "ISO_IR 144",
                                            "ISO_IR 13",
                                            "GB18030",
                                            "ISO 2022 IR 6\\ISO 2022 IR 87",
                                            "ISO 2022 IR 13\\ISO 2022 IR 87",
                                            "\\ISO 2022 IR 149",
                                            "ISO_IR 166",
                                            "GBK",
                                            "unknown"};
    if (size == 0) return 0;
    const dcmreader::TextDecoder decoder(kCharsets[data[0] % std::size(kCharsets)]);
    const std::string text =
        decoder.ToUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!dcmreader::IsWellFormedUtf8(text)) __builtin_trap();
    return 0;
}
