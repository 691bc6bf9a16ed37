#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane {

// Corvane --query NODE [--patient P] [--id ID] [--date FROM-TO] [--modality M]
// [--accession A] [--series]: one tab-separated study line per matching
// study, and series lines below each with --series. Answers the exit status.
int RunQueryCommand(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err);

// Corvane --retrieve NODE STUDY_UID [SERIES_UID...]: fetches into the online
// cache and prints the catalogue of the study's folder as --scan does.
int RunRetrieveCommand(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err);

}  // namespace corvane
