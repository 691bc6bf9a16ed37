/*
 * Turns query answers into study and series rows, and checks dates, date ranges and UIDs given as
 * text. An answer is read through AnswerText, a callable that gives the text of a tag; a count
 * that is absent or not a plain number comes out as -1.
 */
#include "corvane/online/study_query.h"

#include <algorithm>
#include <string>

namespace corvane::online {
namespace {

// Eight digits in the form YYYYMMDD; whether the date exists on the calendar is not checked.
bool IsDate(const std::string& text) {
    return text.size() == 8 && std::all_of(text.begin(), text.end(),
                                           [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// An IS value as a count; blanks around it are allowed.
int CountOf(const std::string& value) {
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) return -1;
    const std::string text = value.substr(first, value.find_last_not_of(' ') + 1 - first);
    // At most 9 digits, so stoi cannot overflow int; a sign or an inner blank gives -1. Example: "
    // 12 " gives 12, while "" and "1 2" give -1.
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(text);
}

}  // namespace

StudyRow StudyRowOf(const AnswerText& text) {
    StudyRow row;
    row.studyUid = text(tags::kStudyInstanceUID);
    row.patientName = text(tags::kPatientName);
    row.patientId = text(tags::kPatientID);
    row.studyDate = text(tags::kStudyDate);
    row.description = text(tags::kStudyDescription);
    row.modalities = text(tags::kModalitiesInStudy);
    row.series = CountOf(text(tags::kNumberOfStudyRelatedSeries));
    row.images = CountOf(text(tags::kNumberOfStudyRelatedInstances));
    return row;
}

SeriesRow SeriesRowOf(const AnswerText& text) {
    SeriesRow row;
    row.seriesUid = text(tags::kSeriesInstanceUID);
    row.number = text(tags::kSeriesNumber);
    row.modality = text(tags::kModality);
    row.description = text(tags::kSeriesDescription);
    row.images = CountOf(text(tags::kNumberOfSeriesRelatedInstances));
    return row;
}

// Accepts a single date, "from-to", an open "from-" or an open "-to"; "-" alone and a range that
// ends before it starts are refused.
std::optional<std::string> DateRangeOf(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return IsDate(text) ? std::optional<std::string>(text) : std::nullopt;
    const std::string from = text.substr(0, dash), to = text.substr(dash + 1);
    if (from.empty() && to.empty()) return std::nullopt;
    if ((!from.empty() && !IsDate(from)) || (!to.empty() && !IsDate(to))) return std::nullopt;
    // Fixed-width digit dates compare as strings in date order.
    if (!from.empty() && !to.empty() && to < from) return std::nullopt;
    return text;
}

bool IsSafeUid(const std::string& uid) {
    // Only digits and dots, at most 64 characters, with no empty component. Since these UIDs
    // become folder and file names, no path separator can get into them.
    if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
    if (uid.find("..") != std::string::npos) return false;
    return std::all_of(uid.begin(), uid.end(),
                       [](unsigned char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string CappedMessage() {
    return "More than " + std::to_string(kMaxStudies) +
           " studies match; the first are shown. Narrow the query to see the rest";
}

}  // namespace corvane::online
