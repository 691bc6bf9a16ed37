/*
 * Pins the built-in tag dictionary that BuildTagDictionary fills into a TagTable: its row count,
 * groups, VR tally, exact names, order and cursor walk. It then checks TagTable as a plain table
 * of appended rows, where lookups ignore letter case, the last match wins, and bad indexes or keys
 * throw std::invalid_argument.
 */
#include "corvane/dictionary/tag_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

using corvane::TagTable;
using corvane::Texts;

namespace {

// Each test builds a fresh dictionary in SetUp, so cursor moves in one test never reach another.
class Dictionary : public ::testing::Test {
  protected:
    void SetUp() override { corvane::BuildTagDictionary(table_); }
    TagTable table_;
};

TEST_F(Dictionary, HoldsTheBuiltInRows) {
    ASSERT_EQ(table_.RowCount(), 1632);
    std::set<std::string> groups, tags;
    for (int row = 0; row < table_.RowCount(); ++row) {
        groups.insert(table_.GroupAt(row));
        tags.insert(table_.GroupAt(row) + table_.ElementAt(row));
        EXPECT_EQ(table_.ValueAt(row), "");
    }
    EXPECT_EQ(groups.size(), 43u);
    // As many distinct tags as rows means no tag appears twice in the dictionary.
    EXPECT_EQ(tags.size(), 1632u);
}

TEST_F(Dictionary, RowZeroIsTheFileMetaGroupHeader) {
    EXPECT_EQ(table_.GroupAt(0), "0x0002");
    EXPECT_EQ(table_.ElementAt(0), "0x0000");
    EXPECT_EQ(table_.NameAt(0), "File meta elements");
    EXPECT_EQ(table_.VrAt(0), "U");
}

TEST_F(Dictionary, VrCounts) {
    std::map<std::string, int> counts;
    for (int row = 0; row < table_.RowCount(); ++row) ++counts[table_.VrAt(row)];
    // The counts add up to 1632, so every row is covered; the table's own short codes such as "U",
    // "F", "S" and the empty VR are kept as they are.
    const std::map<std::string, int> expected = {
        {"DS", 307}, {"SQ", 243}, {"CS", 234}, {"IS", 168}, {"LO", 133}, {"US", 82}, {"SH", 75},
        {"U", 70},   {"", 46},    {"TM", 46},  {"DA", 43},  {"UI", 33},  {"ST", 31}, {"PN", 24},
        {"LT", 17},  {"SS", 15},  {"DT", 13},  {"OB", 11},  {"OW", 11},  {"AE", 7},  {"FD", 7},
        {"F", 7},    {"S", 4},    {"AT", 3},   {"AS", 1},   {"UT", 1}};
    EXPECT_EQ(counts, expected);
}

TEST_F(Dictionary, TellingRowsAndTheTablesOwnNames) {
    struct Row {
        const char* group;
        const char* element;
        const char* name;
        const char* vr;
    };
    // Names and VRs are compared character for character with the table's own text, trailing and
    // doubled spaces included, so the dictionary must keep them exactly.
    const Row rows[] = {
        {"0x0002", "0x0010", "Transfer Syntax", "UI"},
        {"0x0010", "0x0010", "Patient's Name", "PN"},
        {"0x0010", "0x0040", "Patient's Sex", "CS"},
        {"0x0010", "0x1010", "Patient's Age", "AS"},
        {"0x0028", "0x0010", "Rows", "US"},
        {"0x0028", "0x0030", "Pixel Spacing", "DS"},
        {"0x0028", "0x1050", "Window Center", "DS"},
        {"0x0028", "0x1051", "Window Width", "DS"},
        {"0x7FE0", "0x0010", "Pixel Data", "OB"},
        {"0x0008", "0x0058", "Failed SOP InstanceD List", "UI"},
        {"0x0040", "0xA124", "UI", "UI"},
        {"0x0028", "0x0002", "Samples per Pixe", "US"},
        {"0x0010", "0x0020", "Patient", "LO"},
        {"0x0018", "0x101B", "Hardcopy Device Manfuacturer's Model Name", "LO"},
        {"0x0040", "0x0001", "Scheduled Station AE Title ", "AE"},
        {"0x0054", "0x1310", "Primary  Prompts, Counts Accumulated", "IS"},
        {"0x0038", "0x0000", "", "U"},
        {"0x4000", "0x0000", "Text", ""},
        {"0x0018", "0x6020", "Reference Pixel X0", "S"},
        {"0x0018", "0x605A", "Table of Parameter Values", "F"},
    };
    for (const Row& expected : rows) {
        const int row = table_.FindRow({expected.group, expected.element});
        ASSERT_GE(row, 0) << expected.group << "," << expected.element;
        EXPECT_EQ(table_.NameAt(row), expected.name);
        EXPECT_EQ(table_.VrAt(row), expected.vr) << expected.name;
    }
}

TEST_F(Dictionary, ReferencedWaveformSequenceFollowsReferencedSopSequence) {
    // Row order is part of what is pinned, since FindRow answers an index: each pair must be
    // adjacent.
    const int sop = table_.FindRow({"0x0008", "0x1199"});
    EXPECT_EQ(table_.FindRow({"0x0008", "0x113A"}), sop + 1);
    EXPECT_EQ(table_.FindRow({"0x0008", "0x1140"}), table_.FindRow({"0x0008", "0x1130"}) + 1);
}

TEST_F(Dictionary, NextRowWalksEveryRowThenThrows) {
    table_.SetCursor(0);
    Texts out;
    int sop = -1;
    for (int i = 0; i < 1632; ++i) {
        // out is cleared before each call so its size counts only that row's four texts; the
        // 1633rd call and a negative cursor both throw.
        out.clear();
        table_.NextRow(out);
        ASSERT_EQ(out.size(), 4u);
        if (out[0] == "0x0008" && out[1] == "0x1199") sop = i;
        if (out[0] == "0x0008" && out[1] == "0x113A") {
            EXPECT_EQ(i, sop + 1);
        }
    }
    EXPECT_THROW(table_.NextRow(out), std::invalid_argument);
    table_.SetCursor(-1);
    EXPECT_THROW(table_.NextRow(out), std::invalid_argument);
}

TEST_F(Dictionary, LookupsIgnoreLetterCase) {
    // Lower-case hex finds the row stored in upper case, six rows before the end; every dictionary
    // value is empty, so "NULL" from ValueOf marks a tag with no row.
    EXPECT_EQ(table_.FindRow({"0x7fe0", "0x0010"}), table_.RowCount() - 6);
    EXPECT_EQ(table_.ValueOf({"0x7fe0", "0x0010"}), "");
    EXPECT_EQ(table_.ValueOf({"0x0009", "0x0010"}), "NULL");
}

TEST(TagTable, AddDictionaryEntrySplitsTheTag) {
    TagTable table;
    // The ten-character tag is split into a group and a 0x-prefixed element, and the new row's
    // value starts empty.
    table.AddDictionaryEntry("0x7FE00010", "Pixel Data", "OB");
    EXPECT_EQ(table.GroupAt(0), "0x7FE0");
    EXPECT_EQ(table.ElementAt(0), "0x0010");
    EXPECT_EQ(table.NameAt(0), "Pixel Data");
    EXPECT_EQ(table.VrAt(0), "OB");
    EXPECT_EQ(table.ValueAt(0), "");
}

TEST(TagTable, FindRowAnswersTheLastMatch) {
    TagTable header;
    // Duplicate tags are accepted, and both FindRow and ValueOf answer the later row.
    header.AppendRow({"0x0008", "0x0080", "Institution Name", "LO"}, "First");
    header.AppendRow({"0x0008", "0x0070", "Manufacturer", "LO"}, "Acme");
    header.AppendRow({"0x0008", "0x0080", "Institution Name", "LO"}, "Second");
    EXPECT_EQ(header.FindRow({"0x0008", "0x0080"}), 2);
    EXPECT_EQ(header.ValueOf({"0x0008", "0x0080"}), "Second");
    EXPECT_EQ(header.ValueOf({"0x0008", "0x0070"}), "Acme");
}

TEST(TagTable, OutOfRangeAccessThrows) {
    TagTable table;
    // Key checks depend on the table's content: on an empty table an empty key just gives -1,
    // while with one row it throws. A group-only key throws only when its group matches a row, as
    // 0x0008 does and 0x0010 does not. A row must have four texts.
    EXPECT_EQ(table.FindRow({}), -1);  // nothing to compare against
    table.AppendRow({"0x0008", "0x0080", "Institution Name", "LO"}, "x");
    EXPECT_THROW(table.ValueAt(1), std::invalid_argument);
    EXPECT_THROW(table.ValueAt(-1), std::invalid_argument);
    EXPECT_THROW(table.AppendRow({"0x0008", "0x0080", "Name"}, "x"), std::invalid_argument);
    EXPECT_THROW(table.FindRow({}), std::invalid_argument);
    EXPECT_THROW(table.FindRow({"0x0008"}), std::invalid_argument);
    EXPECT_EQ(table.FindRow({"0x0010"}), -1);  // no group matches, so no element is needed
    EXPECT_THROW(table.NameAt(5), std::invalid_argument);
}

}  // namespace
