/*
 * Tests that reading the version file replaces a version only when the file starts with the 6-byte
 * signature and holds at least 18 bytes. Otherwise the version keeps its starting value and one
 * corrupt message is shown per read. Each case writes its bytes into a temporary working
 * directory, reads twice, then restores the directory before checking. A last test checks dotted
 * formatting.
 */
#include "common/version/version_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kSignature("\x4D\x08\x0F\x4D\x0B\x1D", 6);
// The 12 bytes after the signature are three 4-byte fields, low byte first: 1, 1, 7.
const std::string k117 = kSignature + std::string("\x01\0\0\0\x01\0\0\0\x07\0\0\0", 12);

struct VersionCase {
    const char* name;
    bool present;
    std::string bytes;
    bool accepted;
    // Only compared when accepted is true.
    version::Version expected;
};

// Lets gtest print a failing case by its name rather than its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionFileTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionFileTest, ReadsOrKeepsTheDefaults) {
    const VersionCase& c = GetParam();
    testing_support::TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The file is looked up by name in the working directory, so the read happens here.
    std::filesystem::current_path(dir.path());
    if (c.present) testing_support::WriteBytes(version::kVersionFileName, c.bytes);

    platform::ScriptedPrompts prompts;
    // Two reads with different defaults show that a rejected file leaves each value untouched
    // rather than zeroing it.
    version::Version corvane{1, 1, 6};
    version::ReadVersionFile(corvane, prompts);
    version::Version fennup{0, 0, 0};
    version::ReadVersionFile(fennup, prompts);
    std::filesystem::current_path(previous);

    if (c.accepted) {
        EXPECT_EQ(corvane, c.expected);
        EXPECT_EQ(fennup, c.expected);
        EXPECT_TRUE(prompts.Messages().empty());
    } else {
        EXPECT_EQ(corvane, (version::Version{1, 1, 6}));
        EXPECT_EQ(fennup, (version::Version{0, 0, 0}));
        EXPECT_EQ(prompts.Messages(),
                  (std::vector<std::string>{version::kCorruptMessage, version::kCorruptMessage}));
    }
}

// The lambda names each instantiated test after its case, for example
// Files/VersionFileTest.ReadsOrKeepsTheDefaults/Missing.
INSTANTIATE_TEST_SUITE_P(
    Files, VersionFileTest,
    ::testing::Values(
        VersionCase{"Good", true, k117, true, {1, 1, 7}},
        VersionCase{
            "LongFileUsesFirst18Bytes", true, k117 + std::string(22, '\x55'), true, {1, 1, 7}},
        VersionCase{"NegativeNumbersAsTheyAre",
                    true,
                    kSignature + std::string("\xFF\xFF\xFF\xFF\0\0\0\0\x02\0\0\0", 12),
                    true,
                    {-1, 0, 2}},
        VersionCase{"BadSignature", true, "\x4E" + k117.substr(1), false, {}},
        VersionCase{"Missing", false, "", false, {}},
        VersionCase{"ShorterThanSignature", true, kSignature.substr(0, 4), false, {}},
        VersionCase{"EndsBeforeOffset18", true, k117.substr(0, 17), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Version, FormatsWithDots) {
    EXPECT_EQ(version::FormatVersion({1, 12, 7}), "1.12.7");
    EXPECT_EQ(version::FormatVersion({-1, 0, 2}), "-1.0.2");
}

}  // namespace
