#pragma once

#include <string>
#include <vector>

#include "corvane/online/study_query.h"

namespace corvane::online {

// Readers of QIDO-RS answers: a DICOM JSON array of objects (an empty body
// is an empty list). Each answers false when the text is not one; objects
// without the UID they are about are passed over.
bool ParseStudies(const std::string& body, std::vector<StudyRow>& rows);
bool ParseSeries(const std::string& body, std::vector<SeriesRow>& rows);
bool ParseInstances(const std::string& body, std::vector<std::string>& sopUids);

}  // namespace corvane::online
