/*
 * Writes a two-image .xv with WriteXvFile and reads it back with ReadXvFile to confirm the pixels
 * survive. Copies are then altered in one header field or in length, and each damaged copy must be
 * refused with its own message and leave no pixel blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/export/xv_file.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;

namespace {

TEST(XvLoader, RefusesTruncatedAndAlteredFiles) {
    TempDir dir;
    // Two 4 by 4 images of the value 9 in one buffer; series.images points at the start of each.
    std::vector<std::uint32_t> pixels(2 * 16, 9);
    XvSeries series;
    series.columns = series.rows = 4;
    series.patientName = "Doe^Jane";
    series.images = {pixels.data(), pixels.data() + 16};
    const std::string written = dir.File("0000_2.xv");
    ASSERT_EQ(WriteXvFile(written, series), "");
    XvContent content;
    ASSERT_EQ(ReadXvFile(written, content), "");
    EXPECT_EQ(content.images, 2);
    ASSERT_EQ(content.blocks.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::equal(pixels.begin() + 16 * i, pixels.begin() + 16 * (i + 1),
                               content.blocks[i].get()));
    }

    // The good file is 8192 header bytes plus 2 * 16 * 4 pixel bytes, 8320 in all; each lambda
    // patches one field of a fresh copy.
    const std::string good = testing_support::ReadBytes(written);
    auto with = [&](std::size_t at, std::int32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    auto withReal = [&](std::size_t at, double value) {
        std::string bytes = good;
        std::memcpy(&bytes[at], &value, 8);
        return bytes;
    };
    const std::string notANumber =
        "The local database file is damaged: its pixel spacing is not a number";
    const std::string lengthMismatch =
        "The local database file is damaged: its length does not match its header";
    const std::string outOfRange =
        "The local database file is damaged: its sizes or image count are out of range";
    // One byte removed or added gives a length mismatch, while 100 bytes, inside the header, is
    // truncated. Counts of 0 and 5000, a negative size and 70000 are out of range; 65535 is in
    // range and fails only on length. 16 at offset 50 or a changed first byte is foreign; NaN or
    // infinite spacing is not a number.
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() - 1), lengthMismatch},
        {good.substr(0, 100), "The local database file is truncated"},
        {good + "x", lengthMismatch},
        {with(22, 0), outOfRange},
        {with(22, 5000), outOfRange},
        {with(14, -4), outOfRange},
        {with(18, 70000), outOfRange},
        {with(14, 65535), lengthMismatch},
        {with(50, 16), "Not a local database file"},
        {"\x4E" + good.substr(1), "Not a local database file"},
        {withReal(26, std::nan("")), notANumber},
        {withReal(34, HUGE_VAL), notANumber},
        {withReal(42, -HUGE_VAL), notANumber},
    };
    for (const auto& [bytes, message] : cases) {
        const std::string path = dir.File("altered.xv");
        testing_support::WriteBytes(path, bytes);
        XvContent altered;
        EXPECT_EQ(ReadXvFile(path, altered), message);
        // A failed read leaves the content's block list empty.
        EXPECT_TRUE(altered.blocks.empty());
    }
}

}  // namespace
