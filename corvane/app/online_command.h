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

// Corvane --send NODE PATH...: sends the files (a folder's own files) to the
// archive by C-STORE; a sent line with how many it stored, an error line for
// each file it did not.
int RunSendCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The files a send of paths holds: each file, and each folder's own regular
// files in name order, its DICOMDIR aside.
std::vector<std::string> FilesToSend(const std::vector<std::string>& paths);

}  // namespace corvane
