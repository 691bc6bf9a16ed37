#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/dicom_tags/tags.h"
#include "corvane/catalogue/file_outcome.h"
#include "corvane/catalogue/locked.h"
#include "corvane/catalogue/patient_identity.h"
#include "corvane/dictionary/tag_table.h"
#include "corvane/imaging/calibration.h"
#include "corvane/imaging/display_window.h"
#include "dcmreader/ci_dcm_lib.h"
#include "platform/core/prompts.h"
#include "platform/core/window_registry.h"

namespace corvane {

constexpr int kMaxSeries = 256;

// The value a header gives for a tag; empty when it has none.
using HeaderValues = std::function<std::string(tags::Tag)>;
constexpr int kMaxImages = 1024;

// One distinct patient, as the reader gave its texts.
class CTarnPatient {
  public:
    virtual ~CTarnPatient() = default;
    PatientIdentity Identity() const { return {name, dob, id}; }

    std::string name, dob, sex;  // name empty for anonymised files
    std::string id;              // Patient ID of the file that created the record; may be empty
};

// What showing an image through its DICOM window needs beside its samples.
struct ImageDisplay {
    ModalityTransform modality;
    std::optional<VoiWindow> window;  // the file's, when it gives a usable one
};

// Where an image lies in its series, as its file tells it; empty texts
// where the file has none.
struct ImagePlace {
    std::string instanceNumber, sliceLocation;
    // Image Position (Patient) and Image Orientation (Patient), in mm and
    // direction cosines (a multi-frame file's frame's own, from its
    // functional groups); empty where the file gives none usable.
    std::vector<double> position, orientation;
    // The stack of an enhanced file a frame belongs to ("stack 1, time 3,
    // b 1000"); empty for single images and single stacks.
    std::string stack;
};

// Everything an image brings beside its grey samples.
struct ImageExtras {
    ImageDisplay display;
    dcmreader::PixelBlock colour;  // 0x00RRGGBB a pixel; empty for grey images
    ImagePlace place;
};

// One series: up to 1024 images of one size in Instance Number order, each
// with its own pixel buffer, and the header of the file that created it.
class CTarnImageInfo {
  public:
    CTarnImageInfo() = default;
    virtual ~CTarnImageInfo() = default;
    CTarnImageInfo(const CTarnImageInfo&) = delete;
    CTarnImageInfo& operator=(const CTarnImageInfo&) = delete;

    // Inserts an image by its key, taking its rows x columns samples (and
    // colour) over.
    void AddImage(int key, const std::string& path, dcmreader::PixelBlock samples,
                  ImageExtras extras = {});
    // The same with a copy of rows x columns samples from pixels. Throws
    // std::bad_alloc when the buffer cannot be had.
    void AddImage(int key, const std::string& path, const std::uint32_t* pixels);
    // Fills header with one row per row of dictionary, asking the reader for each.
    void CaptureHeader(const TagTable& dictionary, const CiDcmLib& reader);
    // The same from known values (empty for the rest).
    void CaptureHeader(const TagTable& dictionary, const HeaderValues& valueOf);
    // Path of image i, or "Err" when it has none.
    std::string FilePath(int image) const;
    const std::uint32_t* Pixels(int image) const;
    // Colour of image i; null for grey images.
    const std::uint32_t* Colour(int image) const;
    const ImageDisplay& Display(int image) const;  // image within 0 .. count - 1
    // Image i's place; empty texts outside 0 .. count - 1 or where not known.
    const ImagePlace& Place(int image) const;
    bool HoldsKey(int key) const;
    PatientIdentity Patient() const { return {patientName, patientDob, patientId}; }
    // Takes over what another part of the same series shares: the grouping
    // texts, the patient, spacing, how its samples map and show.
    void CopyAttributes(const CTarnImageInfo& other);

    int count = 0;
    std::array<int, kMaxImages> keys{};
    std::array<std::string, kMaxImages> filePaths;
    std::string sliceLocation, protocolName, seriesNumber, sequenceName;
    std::string patientName, patientDob, seriesTime;
    std::string patientId;
    // The study the series belongs to (part of its identity) and what the
    // lists show of it.
    std::string studyUid, studyDate, studyDescription, seriesDescription;
    std::string seriesUid;
    // The patient space its positions are in; series of one frame of
    // reference line up by their positions alone.
    std::string frameOfReferenceUid;
    // Images of the series may be missing: a scan stopped before files
    // beside its own, or a retrieve did not bring it whole.
    bool incomplete = false;
    // 1 for a series; 2, 3 ... for its continuations once a part holds 1024
    // images.
    int part = 1;
    double spacing[3] = {1.0, 1.0, 1.0};
    // What a millimetre of a measurement rests on, from the first file;
    // the user's own once they calibrate the series.
    Calibration calibration;
    int rows = 0;
    int columns = 0;
    std::array<dcmreader::PixelBlock, kMaxImages> pixels;
    // Signed or padded samples: the shift every image of the series was given, and
    // whether any of its files marks padding (see sample_shift.h).
    std::int64_t sampleShift = 0;
    std::int64_t lowestSample = INT64_MAX;  // lowest value that is not padding
    bool zeroIsPadding = false;
    // Display values, parallel to keys; colour only once a colour image came.
    std::vector<ImageDisplay> display;
    std::vector<dcmreader::PixelBlock> colour;
    std::vector<ImagePlace> places;
    bool monochrome1 = false;
    // The units of the modality values ("HU", "mm2/s"...); empty when the
    // files name none.
    std::string valueUnits;
    std::optional<VoiWindow> fileWindow;  // the first window a file of the series gave
    TagTable header;
    // The DICOM file header was captured from; empty when it came from elsewhere.
    std::string headerPath;
};

// A header with one row per row of dictionary, its value from valueOf.
TagTable CapturedHeader(const TagTable& dictionary, const HeaderValues& valueOf);

// The Series No. a list shows: the series' own, and "(2)", "(3)" ... for
// its continuations.
std::string ShownSeriesNumber(const CTarnImageInfo& series);

// What a title calls the series: its protocol, else its description.
std::string ShownSeriesName(const CTarnImageInfo& series);

// The modality its header names ("CT", "MR"); empty where it names none.
std::string SeriesModality(const CTarnImageInfo& series);

// Of image i: its frame in its file, counted from 1 among the series'
// images from that file; 0 when the file holds that image alone. None for a
// frame of a continuation part, whose count does not start at the file's
// first frame.
std::optional<int> FrameInFile(const CTarnImageInfo& series, int image);

// The image count a list shows: "73", or "73 (incomplete)" for a series that
// may lack images.
std::string ShownImageCount(const CTarnImageInfo& series);

// The series set: up to 256 series records in the order they were created.
// Records are shared, so a viewer keeps the series it shows alive after the
// catalogue has let it go.
class CTarnImages {
  public:
    CTarnImages();

    int Count() const { return int(items_.size()); }
    // Series i, or null outside 0 .. Count() - 1.
    const CTarnImageInfo* At(int index) const;
    CTarnImageInfo* At(int index);
    std::shared_ptr<const CTarnImageInfo> Share(int index) const;
    void Append(std::shared_ptr<CTarnImageInfo> record);
    void Clear() { items_.clear(); }

    TagTable dictionary;  // the rows every series' header is captured by

  private:
    std::vector<std::shared_ptr<CTarnImageInfo>> items_;
};

// What the catalogue holds about the files read so far.
struct CatalogueRecords {
    std::vector<FileOutcome> outcomes;                // of every file read, in reading order
    std::unordered_set<std::string> sopInstanceUids;  // of the images stored
    int imagesNotLoaded = 0;                          // frames the 256 series could not take
    // Of the last scan: the files it was given and those it went through.
    std::size_t filesInScan = 0;
    std::size_t filesRead = 0;
    // What the last file changed: -1 a new patient / series, an index for the
    // series it joined, -999 while a file is being read.
    int patientResult = -1;
    int seriesResult = -1;
    std::vector<CTarnPatient> patients;
    CTarnImages series;
};

// One series as a viewer or an export holds it: reads it under the
// catalogue's lock, since a running scan may still add images to it, and
// keeps it (and the lock) alive however long the catalogue lives.
class SharedSeries {
  public:
    SharedSeries() = default;
    SharedSeries(std::shared_ptr<std::recursive_mutex> lock,
                 std::shared_ptr<const CTarnImageInfo> series);
    // A series no catalogue holds, with a lock of its own.
    static SharedSeries Alone(std::shared_ptr<const CTarnImageInfo> series);
    // The series, or an empty one when the handle holds none.
    Locked<const CTarnImageInfo> Read() const;
    bool Holds() const { return series_ != nullptr; }

  private:
    std::shared_ptr<std::recursive_mutex> lock_;
    std::shared_ptr<const CTarnImageInfo> series_;
};

class CatalogueBuilder;

// Everything Corvane knows about the files it read. The records are private:
// the builder is their only writer and changes them under the lock; everyone
// else reads them through Read(), which holds the lock while its view lives.
class CTarnCatalog {
  public:
    CTarnCatalog();
    CTarnCatalog(const CTarnCatalog&) = delete;
    CTarnCatalog& operator=(const CTarnCatalog&) = delete;

    // Forgets the files and every record; only while no job runs.
    void Reset();
    // The files a job reads; set only while no job runs.
    void SetFiles(std::vector<std::string> files) { files_ = std::move(files); }
    const std::vector<std::string>& Files() const { return files_; }
    const std::string& CurrentFilePath() const;  // throws std::invalid_argument

    Locked<const CatalogueRecords> Read() const;
    // Series i as a viewer holds it; an empty handle when there is none.
    SharedSeries ShareSeries(int index) const;

    // The window's side of kMsgCatalogueChanged: runs takeOver (reading the change)
    // and then lets the builder go on to the next file, whatever takeOver
    // does.
    void TakeOverChange(const std::function<void()>& takeOver);
    // True from the builder's change until the window took it over.
    bool Busy() const { return busy_.load() != 0; }

    std::atomic<int> current{0};  // index in Files() of the file being read
    // How the builder groups files into series; set before a job starts.
    int groupBySliceLocation = 0;
    int groupBySeriesNumber = 0;
    int groupByInstanceNumber = 0;
    int groupBySeriesTime = 0;
    int groupByProtocolName = 0;
    int groupBySequenceName = 0;
    // Files a scan reads at once, in order of hand-over: 0 lets the machine
    // decide (one per processor), 1 reads one file at a time.
    int decoders = 0;
    // Files that are not DICOM are passed over and counted instead of asked
    // about: on a disc or in a folder tree a viewer's own files are normal.
    bool passOverNonDicom = false;
    // Series Instance UIDs of series known not to be whole (a retrieve that
    // failed or was stopped): their series are marked incomplete.
    std::unordered_set<std::string> incompleteSeriesUids;
    platform::WindowHandle notifyWindow = platform::kNoWindow;
    platform::Prompts* prompts = nullptr;  // borrowed: asks the builder's questions

  private:
    friend class CatalogueBuilder;

    Locked<CatalogueRecords> Edit();
    // Clears busy and wakes a builder waiting for it.
    void ReleaseBusy();
    // Waits until busy is clear, or until the timeout passes.
    void WaitWhileBusy(std::chrono::milliseconds timeout);

    std::vector<std::string> files_;
    std::shared_ptr<std::recursive_mutex> recordsMutex_;
    CatalogueRecords records_;
    std::atomic<int> busy_{0};
    std::mutex busyMutex_;
    std::condition_variable busyCleared_;
};

}  // namespace corvane
