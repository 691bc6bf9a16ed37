/*
 * Keeps the tag dictionary and captured headers as parallel string columns indexed by row.
 * AddDictionaryEntry and AppendRow each grow all five columns together, so every column holds
 * RowCount entries. Readers either walk the rows with the cursor through NextRow (SetCursor
 * restarts the walk) or look rows up by group and element texts with FindRow and ValueOf, which
 * ignore ASCII letter case. TagTexts builds such keys from a numeric tag, StandardKeyword turns
 * the texts back into a number to search the built-in keywords, and BuildTagDictionary loads the
 * built-in entries with empty values.
 */
#include "corvane/dictionary/tag_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "corvane/dictionary/builtin_tags.h"

namespace corvane {
namespace {

// Tags are hexadecimal texts: ASCII letter case is all there is.
bool SameTagText(const std::string& a, const std::string& b) {
    // Texts of different lengths never match, so "0x28" does not match "0x0028".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded; digits and every other character are compared as they are.
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

[[noreturn]] void ThrowOutOfRange() {
    throw std::invalid_argument("tag table index out of range");
}

}  // namespace

void TagTable::CheckRow(int row) const {
    // RowCount counts names_, which stands for every column because they grow together.
    if (row < 0 || row >= RowCount()) ThrowOutOfRange();
}

void TagTable::Reserve(int rows) {
    groups_.reserve(rows);
    elements_.reserve(rows);
    names_.reserve(rows);
    vrs_.reserve(rows);
    values_.reserve(rows);
}

void TagTable::AddDictionaryEntry(const std::string& tag, const std::string& name,
                                  const std::string& vr) {
    // The check runs before anything is pushed, so a short tag leaves every column untouched.
    if (tag.size() < 10) ThrowOutOfRange();
    names_.push_back(name);
    vrs_.push_back(vr);
    // "0x00100020" gives group "0x0010" and, from its last four digits, element "0x0020".
    groups_.push_back(tag.substr(0, 6));
    elements_.push_back("0x" + tag.substr(tag.size() - 4));
    values_.emplace_back();
}

void TagTable::AppendRow(const Texts& row, const std::string& value) {
    if (row.size() < 4) ThrowOutOfRange();
    groups_.push_back(row[0]);
    elements_.push_back(row[1]);
    names_.push_back(row[2]);
    vrs_.push_back(row[3]);
    values_.push_back(value);
}

void TagTable::NextRow(Texts& out) {
    // At the end of the table this throws before anything is appended and leaves the cursor where
    // it is; out is appended to, not cleared.
    CheckRow(cursor_);
    out.push_back(groups_[cursor_]);
    out.push_back(elements_[cursor_]);
    out.push_back(names_[cursor_]);
    out.push_back(vrs_[cursor_]);
    ++cursor_;
}

const std::string& TagTable::ValueAt(int row) const {
    CheckRow(row);
    return values_[row];
}

const std::string& TagTable::GroupAt(int row) const {
    CheckRow(row);
    return groups_[row];
}

const std::string& TagTable::ElementAt(int row) const {
    CheckRow(row);
    return elements_[row];
}

const std::string& TagTable::NameAt(int row) const {
    CheckRow(row);
    return names_[row];
}

const std::string& TagTable::VrAt(int row) const {
    CheckRow(row);
    return vrs_[row];
}

int TagTable::FindRow(const Texts& key) const {
    // The scan never stops early, so a later matching row replaces an earlier one.
    int found = -1;
    for (int row = 0; row < RowCount(); ++row) {
        // The key is checked only when a row exists, so an empty table answers -1 for any key;
        // key[1] is needed only once a group matches.
        if (key.empty()) ThrowOutOfRange();
        if (!SameTagText(groups_[row], key[0])) continue;
        if (key.size() < 2) ThrowOutOfRange();
        if (SameTagText(elements_[row], key[1])) found = row;
    }
    return found;
}

std::string TagTable::ValueOf(const Texts& key) const {
    const int row = FindRow(key);
    // A row whose value is empty gives an empty string, not "NULL".
    return row < 0 ? std::string("NULL") : values_[row];
}

Texts TagTexts(tags::Tag tag) {
    char group[7], element[7];
    // Group 0x8 and element 0x60 give "0x0008" and "0x0060" in upper-case hex; seven bytes hold
    // six characters and the terminator.
    std::snprintf(group, sizeof group, "0x%04X", unsigned(tag.group));
    std::snprintf(element, sizeof element, "0x%04X", unsigned(tag.element));
    return {group, element};
}

const std::string& StandardKeyword(const std::string& group, const std::string& element) {
    // Built once, on the first call. Entries with an empty keyword are skipped, and emplace keeps
    // the first entry when two share a number.
    static const std::unordered_map<std::uint32_t, std::string> keywords = [] {
        std::unordered_map<std::uint32_t, std::string> byTag;
        for (const BuiltinTag& entry : kBuiltinTags) {
            if (*entry.keyword)
                byTag.emplace(std::uint32_t(std::strtoul(entry.tag, nullptr, 16)), entry.keyword);
        }
        return byTag;
    }();
    // A static empty string, so the returned reference stays valid.
    static const std::string kNone;
    const auto number = [](const std::string& text) {
        // Base-16 strtoul accepts the "0x" prefix; text that does not parse gives 0, and the mask
        // keeps 16 bits.
        return std::uint32_t(std::strtoul(text.c_str(), nullptr, 16) & 0xFFFFu);
    };
    // "0x0010" and "0x0020" give the key 0x00100020.
    const auto found = keywords.find(number(group) << 16 | number(element));
    return found == keywords.end() ? kNone : found->second;
}

void BuildTagDictionary(TagTable& dictionary) {
    dictionary.Reserve(kBuiltinTagCount);
    for (const BuiltinTag& entry : kBuiltinTags) {
        dictionary.AddDictionaryEntry(entry.tag, entry.name, entry.vr);
    }
}

}  // namespace corvane
