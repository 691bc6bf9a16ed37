#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/dicom_tags/tags.h"

namespace corvane::online {

// What the user looks for; empty fields match everything. Patient name
// takes the wildcards * and ?.
struct StudyQuery {
    std::string patientName;
    std::string patientId;
    std::string dateRange;  // DICOM range: "YYYYMMDD", "FROM-TO", "FROM-" or "-TO"
    std::string modality;
    std::string accessionNumber;
};

struct StudyRow {
    std::string studyUid;
    std::string patientName;
    std::string patientId;
    std::string studyDate;
    std::string description;
    std::string modalities;  // as the archive lists them, "CT\PT" say
    int series = 0;          // -1 when the archive did not say
    int images = 0;
};

struct SeriesRow {
    std::string seriesUid;
    std::string number;
    std::string modality;
    std::string description;
    int images = 0;  // -1 when the archive did not say
};

// The text of element (group, element) in one answer of an archive,
// trailing padding dropped; empty when the answer lacks it.
using AnswerText = std::function<std::string(tags::Tag tag)>;

// A study or series row from one answer, whatever protocol brought it; a
// count the archive did not give (or not as a number) is -1.
StudyRow StudyRowOf(const AnswerText& text);
SeriesRow SeriesRowOf(const AnswerText& text);

// The --date argument as a DICOM date range: YYYYMMDD, FROM-TO, FROM- or -TO
// with 8-digit dates; nothing when it is not one.
std::optional<std::string> DateRangeOf(const std::string& text);

// A UID that may name a folder or file: 1 to 64 digits and dots, no empty
// component.
bool IsSafeUid(const std::string& uid);

// The most studies one query shows.
constexpr std::size_t kMaxStudies = 500;

struct QueryAnswer {
    std::vector<StudyRow> studies;
    bool capped = false;  // more matched than the query's limit
    std::string error;    // empty on success
};

// The sentence a capped answer is shown with.
std::string CappedMessage();

}  // namespace corvane::online
