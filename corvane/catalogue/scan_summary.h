#pragma once

#include <string>

#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/disc_sources.h"

namespace corvane {

// What the window tells at the end of a scan about the files it did not
// store without a question: one sentence a kind, and the files that
// failed, one a line ("path: why"), for the user to read and copy.
struct ScanSummary {
    std::string text;     // empty: nothing to tell
    std::string details;  // empty: no list
};

// tree, when the files came from a disc or a folder tree: what opening it
// found missing or left aside.
// Only the outcomes from firstOutcome on count: those of the last scan.
ScanSummary SummariseScan(const CatalogueRecords& records, const TreePlan* tree = nullptr,
                          std::size_t firstOutcome = 0);

// The sentence for a scan that ended before its last file.
std::string FilesReadSentence(std::size_t read, std::size_t total);

// What the status line adds to the path of an image of an incomplete series:
// "(incomplete: the scan read 5 of 19 files)", or, after a scan that read
// every file (a retrieve did not bring the series whole), "(incomplete: not
// every image came)".
std::string IncompleteNote(const CatalogueRecords& records);

// What the catalogue holds, for the status line after a load:
// "2 patients, 3 series, 240 images".
std::string LoadedSentence(const CatalogueRecords& records);

// The sentence for images the catalogue had no room for.
std::string NotLoadedSentence(int images);

}  // namespace corvane
