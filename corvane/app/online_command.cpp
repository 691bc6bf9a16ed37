/*
 * Runs the headless `--query`, `--retrieve` and `--send` commands against one archive named on the
 * command line. Each command resolves NODE against the saved nodes file and prints result and
 * error lines through `PrintLine`. It returns 0 on success, 1 when any step reported a failure,
 * and 2, with the usage text on `err`, when the arguments cannot be used. Retrieve hands the
 * fetched folder to `RunScanCommand`, so its catalogue output matches `--scan`.
 */
#include "corvane/app/online_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "corvane/app/scan_command.h"
#include "corvane/app/scan_output.h"
#include "corvane/catalogue/disc_sources.h"
#include "corvane/online/archive.h"
#include "corvane/online/node_store.h"
#include "corvane/online/retrieve.h"
#include "corvane/online/send.h"
#include "platform/core/program_files.h"

namespace corvane {
namespace {

constexpr const char* kQueryUsage =
    "usage: Corvane --query NODE [--patient P] [--id ID] [--date FROM-TO] [--modality M]\n"
    "                [--accession A] [--series]\n"
    "       Corvane --retrieve NODE STUDY_UID [SERIES_UID...]\n"
    "       Corvane --send NODE PATH...\n"
    "  PATH: a DICOM file, or a folder whose own files are sent\n"
    "  NODE: an archive set up in the Online Database window by its name,\n"
    "        AET@host:port of a DICOM archive, or the http(s):// URL of a DICOMweb one\n"
    "  P: patient name, * and ? as wildcards; FROM-TO: YYYYMMDD dates, either may be left out\n";

std::optional<online::OnlineNode> NodeNamed(const std::string& text) {
    // Reads the default nodes file on every call; a null result means the text named no usable
    // node and leads to the usage text.
    return online::ResolveNode(text, online::LoadNodes(online::DefaultNodesFile()));
}

struct QueryOptions {
    online::OnlineNode node;
    online::StudyQuery query;
    bool series = false;
};

std::optional<QueryOptions> ParseQuery(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[0] != "--query") return std::nullopt;
    const std::optional<online::OnlineNode> node = NodeNamed(arguments[1]);
    if (!node) return std::nullopt;
    QueryOptions options{*node, {}, false};
    // Options come in any order, and each one except `--series` consumes the next argument as its
    // value; a repeated option keeps its last value. An unknown option or one missing its value
    // rejects the command: `--modality CT --series` parses, while a trailing `--modality` fails.
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--series") {
            options.series = true;
            continue;
        }
        if (i + 1 >= arguments.size()) return std::nullopt;
        const std::string& value = arguments[++i];
        if (a == "--patient") {
            options.query.patientName = value;
        } else if (a == "--id") {
            options.query.patientId = value;
        } else if (a == "--modality") {
            options.query.modality = value;
        } else if (a == "--accession") {
            options.query.accessionNumber = value;
        } else if (a == "--date") {
            // `DateRangeOf` both checks and rewrites the range; a rejected range fails parsing.
            const std::optional<std::string> range = online::DateRangeOf(value);
            if (!range) return std::nullopt;
            options.query.dateRange = *range;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::string Count(int n) {
    // Negative counts print as an empty field rather than a number.
    return n < 0 ? std::string() : std::to_string(n);
}

}  // namespace

int RunQueryCommand(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
    const std::optional<QueryOptions> options = ParseQuery(arguments);
    if (!options) {
        err << kQueryUsage;
        return 2;
    }
    const std::unique_ptr<online::Archive> archive = online::ArchiveFor(options->node);
    const online::QueryAnswer answer = archive->FindStudies(options->query, online::kMaxStudies);
    if (!answer.error.empty()) {
        PrintLine(out, {"error", options->node.Address(), answer.error});
        return 1;
    }
    int failures = 0;
    for (const online::StudyRow& s : answer.studies) {
        PrintLine(out, {"study", s.studyUid, s.patientName, s.studyDate, s.description,
                        s.modalities, Count(s.series)});
        if (!options->series) continue;
        std::vector<online::SeriesRow> rows;
        // Series are asked for study by study; a failure is printed and counted, but the remaining
        // studies are still listed.
        const std::string error = archive->FindSeries(s.studyUid, rows);
        if (!error.empty()) {
            PrintLine(out, {"error", s.studyUid, error});
            ++failures;
        }
        for (const online::SeriesRow& r : rows) {
            PrintLine(
                out, {"series", r.seriesUid, r.number, r.modality, r.description, Count(r.images)});
        }
    }
    // The cap notice goes to `err`, so `out` holds only result lines, and it leaves the exit
    // status alone.
    if (answer.capped) err << online::CappedMessage() << '\n';
    return failures == 0 ? 0 : 1;
}

int RunRetrieveCommand(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err) {
    const std::optional<online::OnlineNode> node =
        arguments.size() >= 3 && arguments[0] == "--retrieve" ? NodeNamed(arguments[1])
                                                              : std::nullopt;
    if (!node) {
        err << kQueryUsage;
        return 2;
    }
    online::RetrieveRequest request;
    request.studyUid = arguments[2];
    // Every argument after the study UID is a series UID; with none the list stays empty.
    request.seriesUids.assign(arguments.begin() + 3, arguments.end());
    request.cacheRoot = platform::WritableProgramFolder();
    const online::RetrieveOutcome outcome =
        online::Retrieve(*online::ArchiveFor(*node), request, {}, platform::StopToken());
    if (!outcome.error.empty()) {
        PrintLine(out, {"error", request.studyUid, outcome.error});
        return 1;
    }
    for (const std::string& line : outcome.notFetched) {
        PrintLine(out, {"error", request.studyUid, line});
    }
    const int scanned =
        RunScanCommand({"--scan", outcome.folder}, out, err, outcome.incompleteSeries);
    // Missing images force 1 even though what did arrive was scanned; otherwise the scan's status
    // is the answer.
    return outcome.notFetched.empty() ? scanned : 1;
}

// The files of the paths: a file itself, a folder's own regular files in
// name order (its DICOMDIR aside).
std::vector<std::string> FilesToSend(const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        // The `error_code` overloads keep a missing or unreadable path from throwing; a path that
        // is not a folder, including one that does not exist, goes in as given.
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> inFolder;
        // Only the folder's own entries are taken: subfolders are not entered, and non-regular
        // files and DICOMDIR are skipped.
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file(error) && !IsDicomdirName(entry.path().filename().string()))
                inFolder.push_back(entry.path().string());
        // Sorted within each folder, while the paths keep the order given.
        std::sort(inFolder.begin(), inFolder.end());
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    return files;
}

int RunSendCommand(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    const std::optional<online::OnlineNode> node =
        arguments.size() >= 3 && arguments[0] == "--send" ? NodeNamed(arguments[1]) : std::nullopt;
    if (!node) {
        err << kQueryUsage;
        return 2;
    }
    const online::SendOutcome outcome = online::SendFiles(
        *node, FilesToSend({arguments.begin() + 2, arguments.end()}), {}, platform::StopToken());
    // Each failed file gets its own error line, and a sent line closes the output even after a
    // whole-send error.
    for (const online::SendFailure& failure : outcome.failures)
        PrintLine(out, {"error", failure.file, failure.why});
    if (!outcome.error.empty()) PrintLine(out, {"error", node->Address(), outcome.error});
    PrintLine(out, {"sent", node->Address(), std::to_string(outcome.sent)});
    return outcome.failures.empty() && outcome.error.empty() ? 0 : 1;
}

}  // namespace corvane
