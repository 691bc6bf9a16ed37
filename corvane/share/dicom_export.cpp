/*
 * Copies DICOM files into a disc-style tree under an export folder and indexes them with a new
 * DICOMDIR. ExportDicom drops repeated paths and lets RefusalOfFolder check the folder and its
 * free space. It then feeds each file to a DiscWriter, which loads it, asks DiscLayout for a
 * PATnnnnn/STUnnnnn/SERnnnnn/IMGnnnnn place, runs it through a Deidentifier when asked, and saves
 * it. Only the places the writer records are added to the DICOMDIR, and a file counts as written
 * only once it is both saved and listed. Each per-file failure becomes a note in the shared
 * DicomExportOutcome instead of ending the export.
 */
#include "corvane/share/dicom_export.h"

#include <dcmtk/dcmdata/dcddirif.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "corvane/share/dcmtk_access.h"
#include "corvane/share/deidentify.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Room kept beside the copies for the DICOMDIR and the file system's own.
constexpr std::uintmax_t kSpareBytes = 16u << 20;
// Five digits after a three-letter prefix: the eight characters a disc's
// file names may have.
constexpr int kMostNames = 99999;

// Pads n to five digits after the prefix, so Numbered("PAT", 7) gives "PAT00007". A number above
// 99999 gives more digits, which is why PlaceOf discards the place when any number passes
// kMostNames; 16 bytes holds any int anyway.
std::string Numbered(const char* prefix, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%05d", prefix, n);
    return name;
}

// Hands out a folder's or file's number by the key it stands for, counting
// from 1 among those under the same parent.
class Numbering {
  public:
    int Of(const std::string& parent, const std::string& key) {
        // Parent and key are joined with a newline so that equal keys under different parents are
        // counted apart. A key seen before keeps its number, and a new one takes its parent's next
        // count: under "", keys a, b, a get 1, 2, 1.
        auto [at, added] = numbers_.try_emplace(parent + '\n' + key);
        if (added) at->second = ++counts_[parent];
        return at->second;
    }

  private:
    std::map<std::string, int> numbers_;
    std::map<std::string, int> counts_;
};

// Where a dataset goes under the export folder: DICOM/PATnnnnn/STUnnnnn/
// SERnnnnn/IMGnnnnn, by its patient, study, series and instance as they
// were before any de-identification.
class DiscLayout {
  public:
    std::optional<std::string> PlaceOf(DcmItem& dataset) {
        // Patients are told apart by ID, name and birth date together, so one ID under two names
        // makes two PAT folders.
        const std::string patient = TextOf(dataset, DCM_PatientID) + '\\' +
                                    TextOf(dataset, DCM_PatientName) + '\\' +
                                    TextOf(dataset, DCM_PatientBirthDate);
        const std::string study = TextOf(dataset, DCM_StudyInstanceUID);
        const std::string series = TextOf(dataset, DCM_SeriesInstanceUID);
        const int p = numbers_.Of("", patient);
        const std::string patientPath = "DICOM/" + Numbered("PAT", p);
        // Each level is numbered with its parent's path as the parent, so numbering restarts at 1
        // inside every folder.
        const int s = numbers_.Of(patientPath, study);
        const std::string studyPath = patientPath + "/" + Numbered("STU", s);
        const int r = numbers_.Of(studyPath, series);
        const std::string seriesPath = studyPath + "/" + Numbered("SER", r);
        const int i = numbers_.Of(seriesPath, TextOf(dataset, DCM_SOPInstanceUID));
        // The numbers are already taken when this refuses, so the count keeps rising and every
        // later new key under that parent is refused too.
        if (std::max({p, s, r, i}) > kMostNames) return std::nullopt;
        return seriesPath + "/" + Numbered("IMG", i);
    }

  private:
    Numbering numbers_;
};

// The files once each, in their first order.
std::vector<std::string> Distinct(const std::vector<std::string>& files) {
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    // The insert succeeds only the first time a path appears, so [a, b, a] gives [a, b].
    for (const std::string& file : files)
        if (seen.insert(file).second) distinct.push_back(file);
    return distinct;
}

std::string RefusalOfFolder(const fs::path& folder, const std::vector<std::string>& files) {
    std::error_code error;
    // Creating the folder first lets the checks below and fs::space work on a folder that did not
    // exist yet.
    fs::create_directories(folder, error);
    if (error) return "Cannot create " + folder.string() + " (" + error.message() + ")";
    // symlink_status is used rather than status, so a symbolic link of either name counts as taken
    // even when it leads nowhere.
    for (const char* taken : {"DICOMDIR", "DICOM"})
        if (fs::exists(fs::symlink_status(folder / taken, error)))
            return folder.string() + " already holds a " + taken + ": choose an empty folder";
    std::uintmax_t needed = kSpareBytes;
    // Files whose size cannot be read add nothing. The sum starts at the 16 MB spare, so two 10 MB
    // files need 36 MB.
    for (const std::string& file : files) {
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error) needed += size;
    }
    // If the free space cannot be found, the folder is accepted. The MB figures in the message are
    // rounded down by the shift.
    const fs::space_info space = fs::space(folder, error);
    if (!error && space.available < needed)
        return "Not enough free space in " + folder.string() + ": " + std::to_string(needed >> 20) +
               " MB needed, " + std::to_string(space.available >> 20) + " MB free";
    return "";
}

// Copies file after file under the export folder, de-identified when asked,
// and remembers where each went for the DICOMDIR.
class DiscWriter {
  public:
    // The outcome is held by reference, so failures and warnings go straight into the caller's
    // outcome, which must outlive the writer.
    DiscWriter(fs::path folder, bool anonymize, DicomExportOutcome& outcome)
        : folder_(std::move(folder)), anonymize_(anonymize), outcome_(outcome) {}

    // Each early return adds one failure note and leaves the file out of Written, so the DICOMDIR
    // never sees it.
    void Copy(const std::string& file) {
        DcmFileFormat dicom;
        if (!LoadDicom(dicom, file)) {
            outcome_.failures.push_back({file, "Not a DICOM file DCMTK can read: left out"});
            return;
        }
        DcmDataset& dataset = *dicom.getDataset();
        // A file lacking either UID is refused before it takes any number in the layout.
        if (TextOf(dataset, DCM_SOPInstanceUID).empty() ||
            TextOf(dataset, DCM_SOPClassUID).empty()) {
            outcome_.failures.push_back({file, "Names no SOP class or instance: left out"});
            return;
        }
        // Placement comes before de-identification, so the layout groups files by the original
        // patient, study, series and instance values that Apply is about to replace.
        const std::optional<std::string> place = layout_.PlaceOf(dataset);
        if (!place) {
            outcome_.failures.push_back({file, "More than 99999 in one folder: left out"});
            return;
        }
        if (anonymize_) {
            // The series UID is read before Apply replaces it, so warnedSeries_ holds original
            // UIDs and keeps one warning per original series, naming its first file.
            const std::string series = TextOf(dataset, DCM_SeriesInstanceUID);
            const std::string warning = deidentifier_.Apply(dataset);
            // Once a series: its images were made alike.
            if (!warning.empty() && warnedSeries_.insert(series).second)
                outcome_.warnings.push_back({file, warning});
        }
        const fs::path target = folder_ / *place;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        // EXS_Unknown writes in the dataset's own transfer syntax. EWM_createNewMeta builds a
        // fresh meta header from the dataset, so that header carries any replaced UIDs.
        if (error || dicom
                         .saveFile(target.c_str(), EXS_Unknown, EET_ExplicitLength, EGL_recalcGL,
                                   EPD_noChange, 0, 0, EWM_createNewMeta)
                         .bad()) {
            // A half-written copy is removed so that nothing unlisted is left in the tree. An
            // error from the removal is ignored.
            fs::remove(target, error);
            outcome_.failures.push_back({file, "Could not be written to " + target.string()});
            return;
        }
        // Only the place relative to the export folder is kept, as the DICOMDIR is given file
        // names relative to that folder.
        written_.push_back({file, *place});
    }

    // Source and place under the folder of every file written.
    const std::vector<std::pair<std::string, std::string>>& Written() const { return written_; }

  private:
    fs::path folder_;
    bool anonymize_;
    DicomExportOutcome& outcome_;
    DiscLayout layout_;
    Deidentifier deidentifier_;
    std::set<std::string> warnedSeries_;
    std::vector<std::pair<std::string, std::string>> written_;
};

}  // namespace

// Stop is checked before each file, so a stop set during a copy lets that copy finish. The
// DICOMDIR is still made for whatever was written.
DicomExportOutcome ExportDicom(const DicomExportRequest& request, const std::atomic<bool>* stop,
                               const std::function<void()>& fileDone) {
    QuietDcmtk();
    DicomExportOutcome outcome;
    const fs::path folder = request.folder;
    const std::vector<std::string> files = Distinct(request.files);
    // A non-empty refusal ends the export before any copy is made.
    outcome.error = RefusalOfFolder(folder, files);
    if (!outcome.error.empty()) return outcome;

    DiscWriter writer(folder, request.anonymize, outcome);
    for (const std::string& file : files) {
        if (stop && stop->load()) {
            outcome.stopped = true;
            break;
        }
        writer.Copy(file);
        if (fileDone) fileDone();
    }

    DicomDirInterface index;
    // Invent mode lets DCMTK supply values that DICOMDIR records need but a file lacks, instead of
    // rejecting the file.
    index.enableInventMode();
    // The copies keep their own transfer syntax: recoding would change
    // pixels or size, so compressed images stay compressed.
    index.disableTransferSyntaxCheck();
    const fs::path indexPath = folder / "DICOMDIR";
    // If the DICOMDIR cannot be created, the copies stay on disk but written stays 0.
    if (index.createNewDicomDir(DicomDirInterface::AP_GeneralPurpose, indexPath.c_str(), "CORVANE")
            .bad()) {
        outcome.error = "The DICOMDIR could not be made in " + folder.string();
        return outcome;
    }
    for (const auto& [source, place] : writer.Written()) {
        // place is relative, and folder is given as the directory it is resolved against.
        const OFCondition added = index.addDicomFile(place.c_str(), folder.c_str());
        if (added.good()) {
            ++outcome.written;
            continue;
        }
        // A copy that the DICOMDIR cannot list is deleted where possible, and only listed files
        // add to written.
        std::error_code error;
        fs::remove(folder / place, error);
        outcome.failures.push_back({source, std::string("Could not be listed in the DICOMDIR (") +
                                                added.text() + "): left out"});
    }
    // If the index cannot be written, nothing counts as written, though the copies remain.
    if (index.writeDicomDir().bad()) {
        outcome.error = "The DICOMDIR could not be written in " + folder.string();
        outcome.written = 0;
    }
    return outcome;
}

}  // namespace corvane
