#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/imaging/calibration.h"
#include "corvane/imaging/display_window.h"

namespace corvane {

// What a local database file cannot hold of its series, kept beside it as
// "<name>.xvs": the texts the lists show, how its samples map to modality
// values and show, and the header's non-blank rows. A text file of
// tab-separated lines, the first naming the format; tab, line feed,
// carriage return and backslash in a value are written \t \n \r \\.
struct XvSidecar {
    struct Image {
        double slope = 1.0;
        double intercept = 0.0;
        std::optional<VoiWindow> window;
        // Where the image lies (see ImagePlace): texts, and position and
        // orientation empty where it does not say.
        std::string instanceNumber, sliceLocation, stack;
        std::vector<double> position, orientation;
    };
    std::string sex, patientId, seriesNumber, protocolName;
    std::string studyDate, studyDescription, seriesDescription, valueUnits;
    std::string sequenceName, seriesTime, studyUid, seriesUid, frameOfReferenceUid;
    // What a millimetre rests on; an ultrasound image's regions are not kept.
    CalibrationBasis calibrationBasis = CalibrationBasis::Pixels;
    double calibrationColumn = 1.0, calibrationRow = 1.0;
    bool monochrome1 = false;
    std::int64_t sampleShift = 0;  // added to stored samples (see sample_shift.h)
    bool zeroIsPadding = false;    // a stored 0 is padding
    std::vector<Image> images;     // one per image of the .xv, in its order
    // Group, element (as "0x0028", "0x0010") and value.
    std::vector<std::array<std::string, 3>> header;
};

constexpr const char* kXvSidecarSuffix = "s";  // "0003_128.xv" -> "0003_128.xvs"
// Larger sidecars are not ours: they are not read.
constexpr std::uintmax_t kXvSidecarMaxBytes = 16u << 20;

std::string XvSidecarPath(const std::string& xvPath);

// Writes the sidecar, replacing one of the same name; answers an error text
// or empty.
std::string WriteXvSidecar(const std::string& path, const XvSidecar& sidecar);

// Reads a sidecar; nothing when the file is missing, too large or not one.
// Lines it does not know are passed over, so a later format's additions
// do no harm.
std::optional<XvSidecar> ReadXvSidecar(const std::string& path);

// A file named as a sidecar ("<name>.xv.xvs"): a scan passes it over
// without opening it, whatever it holds (damaged, a link, a FIFO); the
// local database file beside it reads it when it is a sidecar.
bool IsXvSidecarName(const std::string& path);

}  // namespace corvane
