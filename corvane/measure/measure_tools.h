#pragma once

#include <map>
#include <optional>
#include <vector>

#include "corvane/measure/measurement.h"

namespace corvane {

// The viewer's tools: None keeps the viewer's usual inputs; Calibrate draws a line
// whose true length the user then gives.
enum class MeasureTool { None, Distance, Angle, Ellipse, Rectangle, Polygon, Calibrate };

const char* ToolName(MeasureTool tool);  // "Distance", "Angle"...

// The measurements of one viewer window, each on its image, and the
// drawing, selecting and moving of them by left-button input in image
// coordinates. They live as long as the window, like its zoom and pan.
class ViewerMeasurements {
  public:
    MeasureTool tool() const { return tool_; }
    // Leaves any half-drawn measurement behind.
    void SetTool(MeasureTool tool);

    // A press of the tool draws a new measurement (or an angle's second arm),
    // also where it starts on one that is there.
    void Press(int image, ImagePoint at, double tolerance);
    // Selects the measurement within tolerance image pixels of at, for the
    // drag to move it; false where there is none.
    bool Take(int image, ImagePoint at, double tolerance);
    void Drag(int image, ImagePoint at);
    // A finished calibration line, which is not kept; none otherwise.
    std::optional<Measurement> Release(int image, ImagePoint at);
    bool Busy() const { return drawing_ || moving_; }

    // The selected measurement of image goes; false when none is selected.
    bool DeleteSelected(int image);
    const std::vector<Measurement>& On(int image) const;
    // Index of the selected measurement on image, or -1.
    int Selected(int image) const { return image == selectedImage_ ? selected_ : -1; }

  private:
    std::vector<Measurement>& Of(int image) { return byImage_[image]; }
    // The selected measurement when it is on image; null otherwise.
    Measurement* SelectedOn(int image);
    // The selected measurement goes, if there is one.
    void EraseSelected();
    int HitAt(int image, ImagePoint at, double tolerance) const;

    MeasureTool tool_ = MeasureTool::None;
    std::map<int, std::vector<Measurement>> byImage_;
    int selectedImage_ = -1;
    int selected_ = -1;
    bool drawing_ = false;
    bool moving_ = false;
    bool angleOpen_ = false;  // an angle waits for its second arm
    ImagePoint last_;
    double tolerance_ = 1.0;
};

}  // namespace corvane
