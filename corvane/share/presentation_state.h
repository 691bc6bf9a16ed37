#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/imaging/display_window.h"
#include "corvane/measure/measurement.h"

namespace corvane {

// One measurement as a presentation state keeps it: its outline on one
// image (a frame of a multi-frame file counted from 1) and the label drawn
// beside it, one line each.
struct StateAnnotation {
    std::string imageFile;
    int frame = 0;  // 0 for single-frame files
    Measurement measurement;
    std::vector<std::string> label;
};

// What a Grayscale Softcopy Presentation State is made of: annotations on
// images of one series, the window to show them through (none: the first
// image's own), and its label (upper case, at most 16 characters).
struct StateRequest {
    std::vector<StateAnnotation> annotations;
    std::optional<VoiWindow> window;
    std::string label = "MEASUREMENTS";
};

// Why a frame past a series' first 1024 images cannot be referenced.
constexpr const char* kContinuedFrame =
    "Frames of a multi-frame file past its first 1024 cannot be kept in a presentation state yet";

// Layer the measurements are drawn on.
constexpr const char* kMeasurementLayer = "MEASUREMENTS";

// Writes the state as a DICOM file at path: every image an annotation names
// referenced, the whole image displayed, each measurement in image pixels
// (a distance a two-point POLYLINE, an angle a three-point one, an ellipse
// an ELLIPSE, a rectangle or polygon a closed POLYLINE, a probe a POINT)
// with its label as a text object at its first point. Answers why it could
// not be written, or empty.
std::string SavePresentationState(const StateRequest& request, const std::string& path);

// What a scan tells of a presentation state it found: its label and the
// SOP Instance UIDs of the images it applies to.
struct StateSummary {
    std::string label;
    std::vector<std::string> images;
};

// Largest file read as a presentation state: far more than any holds.
constexpr std::uintmax_t kMostStateBytes = 16u << 20;

// The summary of a softcopy presentation state file (grayscale, colour,
// pseudo-colour or blending), written by any program; none for any other
// file, or one past kMostStateBytes.
std::optional<StateSummary> ReadStateSummary(const std::string& path);

}  // namespace corvane
