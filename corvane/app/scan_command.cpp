/*
 * Runs the command-line scan. Parse turns the arguments into Options, and the catalogue is filled
 * by a headless scan of the named files, folders, disc or folder tree. Patient, series and header
 * lines are printed first, then file outcomes and notes. After that the requested outputs run in a
 * fixed order: measurements, presentation state, slice matches, planes or bitmaps, PNGs, movie,
 * DICOM export and local export. Each output helper reads the catalogue again and answers how many
 * things failed. The sum decides the exit status: 0 when nothing failed, 1 when anything did, and
 * 2 for bad arguments.
 */
#include "corvane/app/scan_command.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "corvane/app/dicom_copy.h"
#include "corvane/app/grey_image.h"
#include "corvane/app/local_export.h"
#include "corvane/app/scan_output.h"
#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/disc_sources.h"
#include "corvane/catalogue/header_rows.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/catalogue/scan_sources.h"
#include "corvane/catalogue/scan_summary.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/catalogue/series_movie.h"
#include "corvane/compare/slice_match.h"
#include "corvane/export/bmp_export.h"
#include "corvane/measure/measure_result.h"
#include "corvane/reformat/planes.h"
#include "corvane/share/presentation_state.h"

namespace corvane {
namespace {

// Printed to the error stream, and nothing else is done, when Parse refuses the arguments or
// ApplyGroupBy meets a key it does not know.
constexpr const char* kUsage =
    "usage: Corvane --scan [--tree] PATH... [--group-by KEYS] [--header N]\n"
    "                [--bmp DIR [--window W] [--reformat PLANE]] [--png DIR] [--export-local]\n"
    "                [--export-dicom DIR [--anonymize]] [--save-state OUT] [--movie FILE]\n"
    "                [--measure SPEC...] [--series N] [--stack S] [--match A B [--line-up I J]]\n"
    "  --tree: PATH is a disc (its DICOMDIR) or a folder tree, read with its sub-folders\n"
    "  KEYS: comma list of slice,series,instance,time,protocol,sequence, or none\n"
    "        (default: series,time,protocol,sequence)\n"
    "  W: 'file' (each series' own DICOM window) or CENTRE/WIDTH such as -600/1500;\n"
    "     without it the images are written scaled by their own maximum\n"
    "  --png DIR: every image as --bmp writes it, as DIR/<series>_<image>.png\n"
    "  --movie FILE: the --series' images as --bmp writes them, as an MP4 movie at the\n"
    "        cine's 15 images a second\n"
    "  --export-dicom DIR: every series' files as DICOM files under DIR/DICOM with a\n"
    "        DICOMDIR beside it; --anonymize de-identifies the copies (names, dates,\n"
    "        identifiers and private data removed, UIDs replaced); the files read stay as\n"
    "        they are\n"
    "  --save-state OUT: the --measure measurements (and the --window) as a DICOM\n"
    "        presentation state file OUT that other viewers show on the images\n"
    "  PLANE: axial, coronal or sagittal: --bmp writes the series' planes of that\n"
    "        kind instead of its images, square millimetre pixels, superior at the top\n"
    "  SPEC: in image pixels (column,row; pixel centres at 0, 1, ...) of the first image\n"
    "        of the series, or of image N (from 1, as the viewer counts) with @N:\n"
    "        distance:C1,R1,C2,R2\n"
    "        angle:C1,R1,C2,R2,C3,R3 (vertex in the middle) ellipse:CC,CR,RX,RY\n"
    "        rect:C1,R1,C2,R2 (inclusive) polygon:C1,R1,C2,R2,C3,R3... probe:C,R\n"
    "  N: the series --reformat and --measure work on, as the series lines number them\n"
    "     (0, the first, by default)\n"
    "  S: of an enhanced file whose frames make several stacks (time points, b-values),\n"
    "     the one --reformat works on (from 1, as its notes count them; 1 by default)\n"
    "  A B: series (as the series lines number them) whose images a linked viewer pairs:\n"
    "       a match line for each image I of A (from 0) names the image J of B shown with\n"
    "       it and how far apart their slices lie along A's normal in mm; '-' where no\n"
    "       image of B lies within half a slice\n"
    "  I J: images of A and B (from 0) that line up, for series in other frames of\n"
    "       reference (by default their first images)\n"
    "  exit status: 0 when every file was read or passed over, 1 when any failed or a file\n"
    "  the DICOMDIR names is missing, 2 for wrong arguments (see Corvane --help)\n";

// Filled by Parse, with defaults for every option that was not given; RunScanCommand reads it only
// after Parse has checked how the options fit together.
struct Options {
    std::vector<std::string> paths;
    std::string groupBy = "series,time,protocol,sequence";
    std::optional<int> header;
    // Counted from 0, as the series lines number them; Parse rejects negative values, so only an
    // index past the end can miss.
    int series = 0;  // of --reformat and --measure
    // Parse stores the user's count less one, so --stack 2 is kept as 1.
    int stack = 0;   // of --reformat, from 0
    std::string bmpFolder;
    std::string pngFolder;
    std::string dicomFolder;  // of --export-dicom
    std::string stateFile;    // of --save-state
    std::string movieFile;    // of --movie
    bool anonymize = false;
    // Stays at its default mode unless --window is given; with "--window file" the mode is
    // DicomWindow but window stays empty, which later means each series' or volume's own window.
    DisplayChoice display;  // how --bmp writes the images
    bool exportLocal = false;
    bool tree = false;
    std::vector<MeasureSpec> measures;
    // When set, --bmp writes planes of this kind through the volume instead of the series' images.
    std::optional<PlaneKind> reformat;
    std::optional<std::pair<int, int>> match;   // series A and B
    std::optional<std::pair<int, int>> lineUp;  // images of A and B
};

// Two whole numbers from 0 following option i; none when they are not.
std::optional<std::pair<int, int>> TwoNumbersAfter(const std::vector<std::string>& arguments,
                                                   std::size_t& i) {
    // Needs two more arguments after i: with 4 arguments and i at 1 it reads indices 2 and 3. i is
    // left on the last number read, so the caller's ++i moves past both.
    if (i + 2 >= arguments.size()) return std::nullopt;
    int numbers[2] = {-1, -1};
    for (int& number : numbers) {
        const std::string& value = arguments[++i];
        std::size_t used = 0;
        try {
            // std::stoi throws on text that is not a number or that overflows int; the catch turns
            // either case into a refusal.
            number = std::stoi(value, &used);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // used short of the length rejects trailing text such as "3x"; negative numbers are
        // refused because both values are indices from 0.
        if (used != value.size() || number < 0) return std::nullopt;
    }
    return std::pair<int, int>(numbers[0], numbers[1]);
}

// Answers none for any argument it cannot place, and for any combination of options that does not
// fit together; the first argument must be --scan.
std::optional<Options> Parse(const std::vector<std::string>& arguments) {
    Options options;
    if (arguments.empty() || arguments[0] != "--scan") return std::nullopt;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--reformat") {
            if (i + 1 >= arguments.size()) return std::nullopt;
            // PlaneNamed answers none for a name it does not know, which refuses the whole
            // command.
            options.reformat = PlaneNamed(arguments[++i]);
            if (!options.reformat) return std::nullopt;
            continue;
        }
        if (a == "--match" || a == "--line-up") {
            // A reference to whichever optional the option fills, so one parse serves both --match
            // and --line-up.
            auto& pair = a == "--match" ? options.match : options.lineUp;
            pair = TwoNumbersAfter(arguments, i);
            if (!pair) return std::nullopt;
            continue;
        }
        // Options that each take exactly one value; a missing value refuses the command.
        if (a == "--group-by" || a == "--header" || a == "--bmp" || a == "--png" ||
            a == "--export-dicom" || a == "--save-state" || a == "--movie" || a == "--window" ||
            a == "--series" || a == "--stack") {
            if (i + 1 >= arguments.size()) return std::nullopt;
            const std::string& value = arguments[++i];
            // Any --window switches to DICOM windowing; only a CENTRE/WIDTH value fills the window
            // itself.
            if (a == "--window") {
                options.display.mode = DisplayMode::DicomWindow;
                if (value != "file") {
                    // For example "-600/1500" gives centre -600 and width 1500; a value that
                    // cannot be read refuses the command.
                    options.display.window = WindowFromCentreWidth(value);
                    if (!options.display.window) return std::nullopt;
                }
            } else if (a == "--group-by") {
                options.groupBy = value;
            } else if (a == "--bmp") {
                options.bmpFolder = value;
            } else if (a == "--png") {
                options.pngFolder = value;
            } else if (a == "--export-dicom") {
                options.dicomFolder = value;
            } else if (a == "--save-state") {
                options.stateFile = value;
            } else if (a == "--movie") {
                options.movieFile = value;
            } else {
                // The rest are --header, --series and --stack, all whole numbers from 0, read with
                // the same checks as TwoNumbersAfter.
                std::size_t used = 0;
                int number = -1;
                try {
                    number = std::stoi(value, &used);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
                if (used != value.size() || number < 0) return std::nullopt;
                if (a == "--header") {
                    options.header = number;
                } else if (a == "--stack") {
                    // --stack counts from 1 as the file's notes do, so 0 is refused and 1 becomes
                    // index 0.
                    if (number < 1) return std::nullopt;
                    options.stack = number - 1;
                } else {
                    options.series = number;
                }
            }
        } else if (a == "--export-local") {
            options.exportLocal = true;
        } else if (a == "--anonymize") {
            options.anonymize = true;
        } else if (a == "--tree") {
            options.tree = true;
        } else if (a == "--measure") {
            // Every argument up to the next option is a measurement.
            while (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
                const auto spec = ParseMeasureSpec(arguments[++i]);
                if (!spec) return std::nullopt;
                options.measures.push_back(*spec);
            }
            // The check is on the whole list collected so far.
            if (options.measures.empty()) return std::nullopt;
        } else if (a.rfind("--", 0) == 0) {
            // Any other argument starting with "--" is an unknown option; everything else is a
            // path.
            return std::nullopt;
        } else {
            options.paths.push_back(a);
        }
    }
    if (options.paths.empty()) return std::nullopt;
    // A window is only used by --bmp, --png, --save-state and --movie, so --window without one of
    // them is refused.
    if (options.display.mode == DisplayMode::DicomWindow && options.bmpFolder.empty() &&
        options.pngFolder.empty() && options.stateFile.empty() && options.movieFile.empty())
        return std::nullopt;
    // Each of the following options only has meaning together with the option it checks for.
    if (options.reformat && options.bmpFolder.empty()) return std::nullopt;
    if (options.lineUp && !options.match) return std::nullopt;
    if (options.anonymize && options.dicomFolder.empty()) return std::nullopt;
    if (!options.stateFile.empty() && options.measures.empty()) return std::nullopt;
    return options;
}

// Clears all six grouping flags first, so only the keys named turn grouping on, and "none" leaves
// every flag off. An unknown key answers false, which prints the usage; so does an empty key, as
// in "series,,time".
bool ApplyGroupBy(const std::string& keys, CTarnCatalog& c) {
    c.groupBySliceLocation = c.groupBySeriesNumber = c.groupByInstanceNumber = 0;
    c.groupBySeriesTime = c.groupByProtocolName = c.groupBySequenceName = 0;
    if (keys == "none") return true;
    std::stringstream list(keys);
    std::string key;
    while (std::getline(list, key, ',')) {
        if (key == "slice")
            c.groupBySliceLocation = 1;
        else if (key == "series")
            c.groupBySeriesNumber = 1;
        else if (key == "instance")
            c.groupByInstanceNumber = 1;
        else if (key == "time")
            c.groupBySeriesTime = 1;
        else if (key == "protocol")
            c.groupByProtocolName = 1;
        else if (key == "sequence")
            c.groupBySequenceName = 1;
        else
            return false;
    }
    return true;
}

// Answers Yes to every question: the scan goes on past every file it
// cannot read, and the file's outcome tells what became of it.
class ScanPrompts : public platform::Prompts {
  public:
    // Boxes that only offer Ok get Ok and every other style gets Yes, so no box stops the scan.
    platform::BoxAnswer MessageBox(const std::string&, platform::BoxStyle style) override {
        return style == platform::BoxStyle::Ok ? platform::BoxAnswer::Ok : platform::BoxAnswer::Yes;
    }
    // No folder or file is ever picked, because no one is there to pick one.
    std::optional<std::string> PickFolder(const platform::FolderOffer&) override {
        return std::nullopt;
    }
    std::optional<std::string> PickOpenFile() override { return std::nullopt; }
    std::optional<std::string> PickSaveFile(const platform::SaveOffer&) override {
        return std::nullopt;
    }
};

// An error line for each file that failed, a skipped line for each file
// passed over (index files, which a scan passes over by design, aside) and
// a note for a file stored with something lost; answers how many failed.
int PrintOutcomes(const std::vector<FileOutcome>& outcomes, std::ostream& out) {
    // Only Failed outcomes are counted. Skips, state lines and notes are printed but leave the
    // exit status alone.
    int failures = 0;
    for (const FileOutcome& o : outcomes) {
        if (o.kind == FileOutcome::Kind::Failed) {
            PrintLine(out, {"error", o.path, o.message});
            ++failures;
        } else if (o.kind == FileOutcome::Kind::Skipped && o.reason == SkipReason::NoImage) {
            // Presentation states are named as what they are; other objects passed over.
            if (const std::optional<StateSummary> state = ReadStateSummary(o.path)) {
                PrintLine(out,
                          {"state", o.path, std::to_string(state->images.size()), state->label});
            } else {
                PrintLine(out, {"skipped", o.path, SkipText(o.reason)});
            }
        } else if (o.kind == FileOutcome::Kind::Skipped && o.reason != SkipReason::IndexFile) {
            PrintLine(out, {"skipped", o.path, SkipText(o.reason)});
        } else if (o.kind == FileOutcome::Kind::Stored && !o.message.empty()) {
            PrintLine(out, {"note", o.path, o.message});
        }
    }
    return failures;
}

// Series lines carry the index i from 0, which is the number --series, --header and --match take.
// Next come the shown series number, the protocol, the image count and columns x rows, then
// "incomplete" when the series is marked so.
void PrintCatalogue(const CTarnCatalog& c, const Options& options, std::ostream& out) {
    const auto records = c.Read();
    for (const CTarnPatient& p : records->patients) {
        PrintLine(out, {"patient", p.name, p.sex, p.dob});
    }
    for (int i = 0; i < records->series.Count(); ++i) {
        const CTarnImageInfo& s = *records->series.At(i);
        std::vector<std::string> fields{"series",
                                        std::to_string(i),
                                        ShownSeriesNumber(s),
                                        s.protocolName,
                                        std::to_string(s.count),
                                        std::to_string(s.columns) + 'x' + std::to_string(s.rows)};
        if (s.incomplete) fields.push_back("incomplete");
        PrintLine(out, fields);
    }
    // A --header past the last series prints no header lines and counts as no failure.
    if (options.header && *options.header < records->series.Count()) {
        const int n = *options.header;
        for (const HeaderListRow& row : HeaderListRows(records->series.At(n)->header)) {
            PrintLine(out, {"header", std::to_string(n), row.tag, row.value, row.description});
        }
    }
}

// Printed as a note when a scan without --tree finds no image in a folder that holds more than its
// files; it does not count as a failure.
constexpr const char* kTreeHint =
    "No image in the folder itself; it holds sub-folders or a DICOMDIR, which "
    "Corvane --scan --tree reads";

// A note line for each sentence, missing file and refused reference of a
// disc or tree; answers how many files the index named that were not read.
int PrintTreeNotes(const TreePlan& tree, std::ostream& out) {
    // Plain notes are not counted; missing files, entries that are not regular files and refused
    // references each count as one failure.
    for (const std::string& note : tree.notes) PrintLine(out, {"note", note});
    for (const std::string& path : tree.missing)
        PrintLine(out, {"note", path, "Named in the DICOMDIR but not on the disc"});
    for (const std::string& path : tree.notFiles)
        PrintLine(out, {"note", path, "Named in the DICOMDIR but not a regular file: not read"});
    for (const std::string& path : tree.refused)
        PrintLine(out, {"note", path, "Leaves the disc's folder: not read"});
    return int(tree.missing.size() + tree.notFiles.size() + tree.refused.size());
}

// Writes every image of every series, as display shows it, as
// FOLDER/<series>_<image>.bmp or .png; answers how many could not be written.
int WriteBitmaps(const CTarnCatalog& c, const std::string& folder, const DisplayChoice& display,
                 PictureFormat format, std::ostream& out) {
    // create_directories with an error_code does not throw; a folder that cannot be made shows up
    // instead as an error line for each image that cannot be written.
    int failures = 0;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto records = c.Read();
    for (int s = 0; s < records->series.Count(); ++s) {
        const CTarnImageInfo& series = *records->series.At(s);
        // A fresh renderer for each series.
        WindowedRenderer renderer;
        DisplayChoice shown = display;
        // Without an explicit window, each series takes its own starting window, so two series can
        // be written with different windows.
        if (shown.mode == DisplayMode::DicomWindow && !shown.window)
            shown.window = StartingWindow(series);
        for (int i = 0; i < series.count; ++i) {
            // Series 2, image 7 becomes FOLDER/2_7.bmp, or FOLDER/2_7.png for the PNG format.
            const std::string path =
                (std::filesystem::path(folder) / (std::to_string(s) + "_" + std::to_string(i) +
                                                  (format == PictureFormat::Png ? ".png" : ".bmp")))
                    .string();
            // A PNG goes through the shown image converted to a QImage; a BMP is written by
            // SaveAsShown from the same series, index, display and renderer.
            const bool saved =
                format == PictureFormat::Png
                    ? SavePicture(ToQImage(ShownImage(series, i, shown, renderer)), {path, format})
                    : SaveAsShown(series, i, shown, renderer, path);
            if (!saved) {
                PrintLine(out, {"error", path, "The image could not be written"});
                ++failures;
            }
        }
    }
    return failures;
}

// "The first series", "Series 3": as an error line names the series.
std::string SeriesName(int series) {
    // Series 0 is named in words, so an error reads "The first series has no image 1".
    return series == 0 ? "The first series" : "Series " + std::to_string(series);
}

// The series' images as a movie at the cine's rate: 'movie FILE N' with
// its picture count, or an error line; answers how many failed (0 or 1).
int WriteMovie(const CTarnCatalog& c, int series, const DisplayChoice& display,
               const std::string& path, std::ostream& out) {
    // Parse allows no negative series, so only an index past the last series needs this check.
    const auto records = c.Read();
    if (series >= records->series.Count()) {
        PrintLine(out, {"error", path, "There is no series " + std::to_string(series)});
        return 1;
    }
    int pictures = 0;
    // An empty error string means the movie was saved; the callback counts each picture added, for
    // the movie line.
    const std::string error =
        SaveSeriesMovie(*records->series.At(series), display, path, [&] { ++pictures; });
    if (!error.empty()) {
        PrintLine(out, {"error", path, error});
        return 1;
    }
    PrintLine(out, {"movie", path, std::to_string(pictures)});
    return 0;
}

// One measure line for each measurement, on the series; answers how many
// named an image or a series there is not.
int PrintMeasures(const CTarnCatalog& c, int series, const std::vector<MeasureSpec>& measures,
                  std::ostream& out) {
    // At is checked for null below, so a series index past the end reports an error line instead
    // of measuring.
    int failures = 0;
    const auto records = c.Read();
    const CTarnImageInfo* measured = records->series.At(series);
    for (const MeasureSpec& spec : measures) {
        // spec.image counts from 0 and is printed from 1. With no series at all and series 0 asked
        // for, this gives "The first series has no image 1"; for a missing series 3 it gives
        // "There is no series 3". Each such spec counts one failure and the rest are still
        // measured.
        if (!measured || spec.image >= measured->count) {
            PrintLine(out,
                      {"error", KindName(spec.measurement.kind),
                       measured || series == 0
                           ? SeriesName(series) + " has no image " + std::to_string(spec.image + 1)
                           : "There is no series " + std::to_string(series)});
            ++failures;
            continue;
        }
        const ModalityImage image = ModalityImageOf(*measured, spec.image);
        std::vector<std::string> fields{"measure"};
        for (std::string& field : MeasureFields(Measure(image, spec.measurement)))
            fields.push_back(std::move(field));
        PrintLine(out, fields);
    }
    return failures;
}

// The measurements on the series' images as a presentation state at path;
// a state line naming it, how many images it references and its label, or
// an error line. Answers 1 when it could not be written.
int SaveState(const CTarnCatalog& c, int series, const std::vector<MeasureSpec>& measures,
              const DisplayChoice& display, const std::string& path, std::ostream& out) {
    // Runs after PrintMeasures on the same specs, which has already reported those naming a
    // missing series or image, so here they are passed over without a line.
    const auto records = c.Read();
    const CTarnImageInfo* measured = records->series.At(series);
    StateRequest request;
    // The window goes into the state only under DICOM windowing, and only when one was given;
    // "--window file" leaves it empty.
    if (display.mode == DisplayMode::DicomWindow) request.window = display.window;
    std::set<std::string> images;
    for (const MeasureSpec& spec : measures) {
        if (!measured || spec.image >= measured->count) continue;
        const std::string file = measured->FilePath(spec.image);
        const std::optional<int> frame = FrameInFile(*measured, spec.image);
        // An image that has no frame of its own in a file abandons the whole state with one error
        // line.
        if (!frame) {
            PrintLine(out, {"error", path, kContinuedFrame});
            return 1;
        }
        request.annotations.push_back(
            {file, *frame, spec.measurement,
             MeasureLabel(Measure(ModalityImageOf(*measured, spec.image), spec.measurement))});
        // The key joins the file and the frame, so two measurements on one frame count as one
        // referenced image.
        images.insert(file + '\n' + std::to_string(*frame));
    }
    const std::string error = SavePresentationState(request, path);
    if (!error.empty()) {
        PrintLine(out, {"error", path, error});
        return 1;
    }
    PrintLine(out, {"state", path, std::to_string(images.size()), request.label});
    return 0;
}

// Writes every plane of the kind through the series' volume as
// FOLDER/<plane>_<nnn>.bmp, notes first; answers how many failed.
int WritePlanes(const CTarnCatalog& c, int series, int stack, PlaneKind kind,
                const std::string& folder, const DisplayChoice& display, std::ostream& out) {
    // A series index past the end gets a distinct message when the catalogue has no series at all.
    const auto records = c.Read();
    const CTarnImageInfo* chosen = records->series.At(series);
    if (!chosen) {
        PrintLine(out,
                  {"error", folder,
                   records->series.Count() == 0 ? "No series to reformat"
                                                : "There is no series " + std::to_string(series)});
        return 1;
    }
    // BuildVolume answers a volume or a refusal text; the refusal is reported against the series'
    // header file.
    const VolumeOutcome built = BuildVolume(*chosen, stack);
    if (!built.volume) {
        PrintLine(out, {"error", chosen->headerPath, built.refusal});
        return 1;
    }
    const Volume& volume = *built.volume;
    // The volume's notes come before any plane is written.
    for (const std::string& note : volume.notes) PrintLine(out, {"note", note});
    // Unless DICOM windowing was chosen, the window spans the volume's whole value range. With it,
    // an explicit CENTRE/WIDTH wins, then the volume's own window, then that whole range.
    VoiWindow window = WindowOfRange(volume.low, volume.high);
    if (display.mode == DisplayMode::DicomWindow)
        window = display.window ? *display.window : volume.window.value_or(window);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const PlaneGrid grid = GridOf(volume, kind);
    int failures = 0;
    // Each of grid.count planes is reformatted and mapped value by value to grey levels through
    // the chosen window.
    for (int i = 0; i < grid.count; ++i) {
        const PlaneImage plane = Reformat(volume, grid, i);
        std::vector<std::uint8_t> levels(plane.values.size());
        for (std::size_t p = 0; p < levels.size(); ++p)
            levels[p] = PlaneGrey(window, plane.values[p]);
        char name[64];
        // The %03d pads the index, so plane 7 becomes <plane>_007.bmp and the files list in order
        // up to plane 999.
        std::snprintf(name, sizeof name, "%s_%03d.bmp", PlaneName(kind), i);
        const std::string path = (std::filesystem::path(folder) / name).string();
        // Height is passed before width, the order this call takes them; a plane that cannot be
        // written counts one failure and the rest are still written.
        if (!SaveGreyLevelsBmp(plane.height, plane.width, path, levels.data())) {
            PrintLine(out, {"error", path, "The image could not be written"});
            ++failures;
        }
    }
    return failures;
}

// The note of the link between series a and b, then a match line for each
// image of a; answers 1 when either series is not there.
int PrintMatches(const CTarnCatalog& c, std::pair<int, int> series,
                 std::optional<std::pair<int, int>> lineUp, std::ostream& out) {
    // Both series must exist; the first one missing ends the command with a single error line.
    const auto records = c.Read();
    for (const int n : {series.first, series.second}) {
        if (!records->series.At(n)) {
            PrintLine(out, {"error", "match", "There is no series " + std::to_string(n)});
            return 1;
        }
    }
    const CTarnImageInfo& a = *records->series.At(series.first);
    const SliceMatcher matcher(a, *records->series.At(series.second), lineUp);
    if (!matcher.note().empty()) PrintLine(out, {"note", matcher.note()});
    // When the series lie in other planes, only the matcher's note is printed, with no match lines
    // and no failure.
    if (matcher.basis() == MatchBasis::OtherPlane) return 0;
    for (int i = 0; i < a.count; ++i) {
        const SliceMatch m = matcher.Match(i);
        char mm[32] = "-";
        // mm keeps "-" unless the match names an image and has a distance. For example, image 4 at
        // 1.234 mm prints "match 0 4 1.23".
        if (m.image >= 0 && m.distance) std::snprintf(mm, sizeof mm, "%.2f", *m.distance);
        PrintLine(out, {"match", std::to_string(i), m.image >= 0 ? std::to_string(m.image) : "-",
                        m.image >= 0 ? mm : "-"});
    }
    return 0;
}

}  // namespace

// incompleteSeries lists series UIDs the caller already knows to be cut off; they are marked so in
// the catalogue before scanning.
int RunScanCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const std::vector<std::string>& incompleteSeries) {
    const std::optional<Options> options = Parse(arguments);
    CTarnCatalog catalogue;
    catalogue.incompleteSeriesUids = {incompleteSeries.begin(), incompleteSeries.end()};
    // Bad arguments or group keys print the usage to err and answer 2, before any file is touched.
    if (!options || !ApplyGroupBy(options->groupBy, catalogue)) {
        err << kUsage;
        return 2;
    }
    // A drop hands over full paths.
    std::vector<std::string> items;
    for (const std::string& path : options->paths) {
        // Paths are made absolute and normalised, so "./a/../b" becomes the working folder's b, as
        // a drop would hand it over.
        items.push_back(std::filesystem::absolute(path).lexically_normal().string());
    }
    // A refused drop answers 1 with one error line, before anything is scanned.
    const DropPlan plan = PlanDrop(items);
    if (!plan.refusal.empty()) {
        PrintLine(out, {"error", options->paths.front(), plan.refusal});
        return 1;
    }

    ScanPrompts prompts;
    std::optional<TreePlan> tree;
    // The tree is planned from every path with --tree, or from the disc the drop plan found. The
    // tree route also passes over files that are not DICOM.
    if (options->tree || !plan.disc.empty()) {
        tree = PlanTree(options->tree ? items : plan.disc, platform::StopToken());
        // A series the disc's missing files left short is marked as a cut-off scan's is.
        catalogue.incompleteSeriesUids.insert(tree->seriesMissingImages.begin(),
                                              tree->seriesMissingImages.end());
        catalogue.passOverNonDicom = true;
        catalogue.SetFiles(tree->files);
        RunHeadless(catalogue, prompts, true);
    } else {
        catalogue.SetFiles(plan.files);
        RunHeadless(catalogue, prompts, plan.scan);
    }
    PrintCatalogue(catalogue, *options, out);
    // The failure count starts with the files that failed to read; every output step below adds
    // its own.
    int failures = PrintOutcomes(catalogue.Read()->outcomes, out);
    if (tree) failures += PrintTreeNotes(*tree, out);
    // A disc or tree without a single image is no success, whatever was passed over.
    if (tree && catalogue.Read()->series.Count() == 0) {
        PrintLine(out, {"error", options->paths.front(),
                        "No image was found on the disc or in the folder tree"});
        ++failures;
    }
    // A plain folder with no image gets only a hint, not a failure.
    if (!tree && catalogue.Read()->series.Count() == 0 && !plan.folder.empty() &&
        HoldsMoreThanItsFiles(plan.folder)) {
        PrintLine(out, {"note", plan.folder, kTreeHint});
    }
    if (const auto records = catalogue.Read(); records->filesRead < records->filesInScan)
        PrintLine(out, {"note", FilesReadSentence(records->filesRead, records->filesInScan)});
    if (const int notLoaded = catalogue.Read()->imagesNotLoaded; notLoaded > 0)
        PrintLine(out, {"note", NotLoadedSentence(notLoaded)});
    // Called even without --measure: the loop then runs zero times and adds nothing.
    failures += PrintMeasures(catalogue, options->series, options->measures, out);
    if (!options->stateFile.empty())
        failures += SaveState(catalogue, options->series, options->measures, options->display,
                              options->stateFile, out);
    if (options->match) failures += PrintMatches(catalogue, *options->match, options->lineUp, out);
    // --reformat replaces the ordinary --bmp images. Running out of memory while making planes
    // becomes one error line instead of ending the program.
    if (options->reformat) {
        // Planes are bounded before they are made; memory may run out even so.
        try {
            failures += WritePlanes(catalogue, options->series, options->stack, *options->reformat,
                                    options->bmpFolder, options->display, out);
        } catch (const std::bad_alloc&) {
            PrintLine(out,
                      {"error", options->bmpFolder, "Not enough memory to reformat the series"});
            ++failures;
        }
    } else if (!options->bmpFolder.empty()) {
        failures +=
            WriteBitmaps(catalogue, options->bmpFolder, options->display, PictureFormat::Bmp, out);
    }
    if (!options->pngFolder.empty())
        failures +=
            WriteBitmaps(catalogue, options->pngFolder, options->display, PictureFormat::Png, out);
    if (!options->movieFile.empty())
        failures +=
            WriteMovie(catalogue, options->series, options->display, options->movieFile, out);
    if (!options->dicomFolder.empty()) {
        // Every series index from 0 to count-1, so the export takes all series.
        std::vector<int> every(std::size_t(catalogue.Read()->series.Count()));
        for (std::size_t i = 0; i < every.size(); ++i) every[i] = int(i);
        const DicomExportOutcome exported = ExportDicom(
            {FilesOfSeries(catalogue, every), options->dicomFolder, options->anonymize});
        // A general export error counts once, and each file that could not be copied counts once
        // more.
        if (!exported.error.empty()) ++failures;
        failures += int(exported.failures.size());
        for (const ExportLine& line : ExportLines(exported, options->dicomFolder))
            PrintLine(out, line);
    }
    // Each patient is exported by its index; each failure text returned is one error line and one
    // failure.
    if (options->exportLocal) {
        const int patients = int(catalogue.Read()->patients.size());
        for (int p = 0; p < patients; ++p) {
            for (const std::string& failure :
                 ExportPatientToLocal(catalogue, p, LocalDatabaseFolder())) {
                PrintLine(out, {"error", LocalDatabaseFolder(), failure});
                ++failures;
            }
        }
    }
    // Any number of failures above zero gives exit status 1.
    return failures == 0 ? 0 : 1;
}

}  // namespace corvane
