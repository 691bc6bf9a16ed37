#pragma once

#include <string>
#include <vector>

#include "common/dicom_tags/tags.h"

namespace corvane {

using Texts = std::vector<std::string>;

// Five parallel text columns (group, element, name, VR, value) with a row
// cursor: the tag dictionary and every captured header. Tags travel as texts
// such as "0x0028" and "0x0010". Every out-of-range access throws
// std::invalid_argument.
class TagTable {
  public:
    // tag is "0x" followed by four group and four element digits.
    void AddDictionaryEntry(const std::string& tag, const std::string& name, const std::string& vr);
    // row holds group, element, name and VR (at least four texts).
    void AppendRow(const Texts& row, const std::string& value);
    // Appends group, element, name and VR of the row at the cursor to out,
    // then advances the cursor.
    void NextRow(Texts& out);
    const std::string& ValueAt(int row) const;
    // key[0] is a group text, key[1] an element text; compared without regard
    // to letter case. The last matching row, or -1.
    int FindRow(const Texts& key) const;
    // The value of FindRow(key), or "NULL" when there is no such row.
    std::string ValueOf(const Texts& key) const;

    int RowCount() const { return static_cast<int>(names_.size()); }
    int cursor() const { return cursor_; }
    void SetCursor(int cursor) { cursor_ = cursor; }

    const std::string& GroupAt(int row) const;
    const std::string& ElementAt(int row) const;
    const std::string& NameAt(int row) const;
    const std::string& VrAt(int row) const;

    void Reserve(int rows);

  private:
    void CheckRow(int row) const;

    std::vector<std::string> groups_;
    std::vector<std::string> elements_;
    std::vector<std::string> names_;
    std::vector<std::string> vrs_;
    std::vector<std::string> values_;
    int cursor_ = 0;
};

// The group and element texts of a tag, as a key for FindRow and ValueOf:
// {"0x0008", "0x0060"}.
Texts TagTexts(tags::Tag tag);

// The standard's keyword for a tag given as group and element texts
// ("0x0010", "0x0020" gives "PatientID"); empty for tags it does not name.
const std::string& StandardKeyword(const std::string& group, const std::string& element);

// Fills an empty table with the built-in dictionary: 1632 rows, empty values.
void BuildTagDictionary(TagTable& dictionary);

}  // namespace corvane
