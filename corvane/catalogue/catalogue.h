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
#include <vector>

#include "corvane/dictionary/tag_table.h"
#include "corvane/imaging/display_window.h"
#include "dcmreader/ci_dcm_lib.h"
#include "platform/core/prompts.h"
#include "platform/core/window_registry.h"

namespace corvane {

constexpr int kMaxSeries = 256;
constexpr int kMaxImages = 1024;

// One distinct patient, as the reader gave its texts.
class CTarnPatient {
  public:
    virtual ~CTarnPatient() = default;
    std::string name, dob, sex;
    std::string id;  // Patient ID of the file that created the record; may be empty
};

// What showing an image through its DICOM window needs beside its samples.
struct ImageDisplay {
    ModalityTransform modality;
    std::optional<VoiWindow> window;  // the file's, when it gives a usable one
};

// Everything an image brings beside its grey samples.
struct ImageExtras {
    ImageDisplay display;
    dcmreader::PixelBlock colour;  // 0x00RRGGBB a pixel; empty for grey images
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
    // Fills header with one row per dictionary row, asking the reader for each.
    void CaptureHeader(const CiDcmLib& reader);
    // The same from known values (group, element -> value; empty for the rest).
    void CaptureHeader(const std::function<std::string(unsigned, unsigned)>& valueOf);
    // Path of image i, or "Err" when it has none.
    std::string FilePath(int image) const;
    const std::uint32_t* Pixels(int image) const;
    // Colour of image i; null for grey images.
    const std::uint32_t* Colour(int image) const;
    const ImageDisplay& Display(int image) const;  // image within 0 .. count - 1
    bool HoldsKey(int key) const;

    int count = 0;
    std::array<int, kMaxImages> keys{};
    std::array<std::string, kMaxImages> filePaths;
    std::string sliceLocation, protocolName, seriesNumber, sequenceName;
    std::string patientName, patientDob, seriesTime;
    double spacing[3] = {1.0, 1.0, 1.0};
    int rows = 0;
    int columns = 0;
    std::array<dcmreader::PixelBlock, kMaxImages> pixels;
    // Signed samples: the shift every image of the series was given, and
    // whether any of its files marks padding (see signed_series.h).
    std::int64_t signedShift = 0;
    std::int64_t signedLowest = INT64_MAX;  // lowest value that is not padding
    bool signedPadding = false;
    // Display values, parallel to keys; colour only once a colour image came.
    std::vector<ImageDisplay> display;
    std::vector<dcmreader::PixelBlock> colour;
    bool monochrome1 = false;
    std::optional<VoiWindow> fileWindow;  // the first window a file of the series gave
    TagTable header;
    TagTable* dictionary = nullptr;  // borrowed from the series set
};

// The series set: 256 series records, allocated with the first image.
class CTarnImages {
  public:
    CTarnImages();
    virtual ~CTarnImages() = default;
    void Allocate();
    void Clear();  // count 0, no records

    int count = 0;
    std::unique_ptr<std::array<CTarnImageInfo, kMaxSeries>> items;
    TagTable dictionary;
};

// Everything Corvane knows about the files it read. The builder is the only
// writer; it changes records only while holding the lock that Lock() gives,
// and readers on other threads hold it while they read records.
struct CTarnCatalog {
    CTarnCatalog();
    void Reset();
    const std::string& CurrentFilePath() const;  // throws std::invalid_argument

    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(recordsMutex); }
    // The window's side of message 1144: runs takeOver (reading the change)
    // and then lets the builder go on to the next file, whatever takeOver
    // does.
    void TakeOverChange(const std::function<void()>& takeOver);
    // Clears busy and wakes a builder waiting for it (the builder's own
    // side; windows use TakeOverChange).
    void ReleaseBusy();
    // Waits until busy is clear, or until the timeout passes.
    void WaitWhileBusy(std::chrono::milliseconds timeout);

    std::vector<std::string> files;
    std::vector<std::string> skipped;  // files that name no patient, in reading order
    // Files the scan could not read and passed over without asking, after the
    // user answered "Yes to All"; guarded by the records lock.
    struct PassedOver {
        std::string path;
        std::string reason;
    };
    std::vector<PassedOver> passedOver;
    std::atomic<int> busy{0};
    std::atomic<int> current{0};
    int patientResult = -1;
    int seriesResult = -1;
    std::vector<CTarnPatient> patients;
    CTarnImages series;
    platform::WindowHandle notifyWindow = platform::kNoWindow;
    int groupBySliceLocation = 0;
    int groupBySeriesNumber = 0;
    int groupByInstanceNumber = 0;
    int groupBySeriesTime = 0;
    int groupByProtocolName = 0;
    int groupBySequenceName = 0;
    std::unique_ptr<CiDcmLib> reader;
    // A file the scan worker read while the window took the previous one
    // over; only the worker touches it.
    struct ReadAhead {
        std::string path;
        std::unique_ptr<CiDcmLib> reader;
        std::string error;
    } readAhead;
    platform::Prompts* prompts = nullptr;  // borrowed: asks the builder's questions

    mutable std::mutex recordsMutex;

  private:
    std::mutex busyMutex_;
    std::condition_variable busyCleared_;
};

}  // namespace corvane
