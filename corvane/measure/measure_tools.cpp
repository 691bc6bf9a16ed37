/*
 * Keeps each image's measurements for a viewer window and turns presses, drags and releases into
 * drawing, selecting, moving and deleting them. The selection is an image plus an index into that
 * image's list. Press appends a new measurement and selects it, Take selects an existing one for
 * moving, Drag changes the selected one, and Release finishes it, dropping degenerate shapes and
 * calibration lines. An angle takes two gestures: the first lays one arm, and angleOpen_ makes the
 * next Press add the second arm's end. Hit tests and freehand sampling use the tolerance of the
 * latest Press or Take.
 */
#include "corvane/measure/measure_tools.h"

#include <cmath>

namespace corvane {
namespace {

double Gap(ImagePoint a, ImagePoint b) {
    return std::hypot(a.column - b.column, a.row - b.row);
}

// Distance from p to the segment a..b.
double GapToSegment(ImagePoint p, ImagePoint a, ImagePoint b) {
    // The point is projected onto the line and clamped to the segment. For a=(0,0), b=(10,0) and
    // p=(15,3), t is 1.5, clamped to 1, giving hypot(5,3). A zero-length segment gives t=0, the
    // distance to a.
    const double dc = b.column - a.column, dr = b.row - a.row;
    const double length2 = dc * dc + dr * dr;
    double t = length2 > 0 ? ((p.column - a.column) * dc + (p.row - a.row) * dr) / length2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return Gap(p, {a.column + t * dc, a.row + t * dr});
}

// Regions need a non-zero extent in both axes, and polygons at least three corners. Distance and
// angle only need their first two points apart, so an angle is judged by its first arm.
bool Degenerate(const Measurement& m) {
    const auto& p = m.points;
    switch (m.kind) {
        case MeasureKind::Polygon:
            return p.size() < 3;
        case MeasureKind::Ellipse:
        case MeasureKind::Rectangle:
            return p.size() < 2 || p[0].column == p[1].column || p[0].row == p[1].row;
        default:
            return p.size() < 2 || Gap(p[0], p[1]) == 0;
    }
}

}  // namespace

const char* ToolName(MeasureTool tool) {
    switch (tool) {
        case MeasureTool::Distance:
            return "Distance";
        case MeasureTool::Angle:
            return "Angle";
        case MeasureTool::Ellipse:
            return "Ellipse";
        case MeasureTool::Rectangle:
            return "Rectangle";
        case MeasureTool::Polygon:
            return "Freehand region";
        case MeasureTool::Calibrate:
            return "Calibrate";
        case MeasureTool::None:
            break;
    }
    return "";
}

Measurement* ViewerMeasurements::SelectedOn(int image) {
    // The selection counts only on its own image and while its index is still inside that image's
    // list.
    if (image != selectedImage_ || selected_ < 0) return nullptr;
    std::vector<Measurement>& list = Of(image);
    return selected_ < int(list.size()) ? &list[std::size_t(selected_)] : nullptr;
}

void ViewerMeasurements::EraseSelected() {
    if (SelectedOn(selectedImage_)) {
        std::vector<Measurement>& list = Of(selectedImage_);
        list.erase(list.begin() + selected_);
    }
    selected_ = -1;
}

void ViewerMeasurements::SetTool(MeasureTool tool) {
    // An open angle is the selected measurement, so it is erased before the state is reset.
    if (angleOpen_) EraseSelected();  // an angle left with one arm
    angleOpen_ = drawing_ = moving_ = false;
    tool_ = tool;
}

const std::vector<Measurement>& ViewerMeasurements::On(int image) const {
    // A static empty list lets On answer without inserting into the map, which Of does through
    // operator[].
    static const std::vector<Measurement> none;
    const auto found = byImage_.find(image);
    return found == byImage_.end() ? none : found->second;
}

int ViewerMeasurements::HitAt(int image, ImagePoint at, double tolerance) const {
    const std::vector<Measurement>& list = On(image);
    // Searches from last to first, so the most recently added measurement wins where several
    // overlap.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        const Measurement& m = list[std::size_t(i)];
        const auto& p = m.points;
        for (std::size_t k = 0; k < p.size(); ++k) {
            // Any point within tolerance is a hit. Distance and angle are also hit along the
            // segments between consecutive points, which for an angle are a to vertex and vertex
            // to b.
            if (Gap(at, p[k]) <= tolerance) return i;
            if ((m.kind == MeasureKind::Distance || m.kind == MeasureKind::Angle) &&
                k + 1 < p.size() && GapToSegment(at, p[k], p[k + 1]) <= tolerance)
                return i;
        }
        // Regions are also hit anywhere inside, with the position rounded to the nearest pixel.
        if (IsRegion(m.kind) &&
            RegionHolds(m, int(std::lround(at.column)), int(std::lround(at.row))))
            return i;
    }
    return -1;
}

bool ViewerMeasurements::Take(int image, ImagePoint at, double tolerance) {
    tolerance_ = tolerance;
    last_ = at;
    // Resetting through SetTool drops any drawing in progress, including a one-arm angle, before
    // selecting.
    SetTool(tool_);
    const int hit = HitAt(image, at, tolerance);
    if (hit < 0) return false;
    selectedImage_ = image;
    selected_ = hit;
    moving_ = true;
    return true;
}

void ViewerMeasurements::Press(int image, ImagePoint at, double tolerance) {
    tolerance_ = tolerance;
    last_ = at;
    if (tool_ == MeasureTool::None) return;
    // The open angle continues only when its selection lies on the pressed image. Otherwise a new
    // measurement starts.
    if (Measurement* open = angleOpen_ ? SelectedOn(image) : nullptr) {
        open->points.push_back(at);  // the second arm's end
        angleOpen_ = false;
        drawing_ = true;
        return;
    }
    SetTool(tool_);
    Measurement m;
    switch (tool_) {
        case MeasureTool::Angle:
            m.kind = MeasureKind::Angle;
            break;
        case MeasureTool::Ellipse:
            m.kind = MeasureKind::Ellipse;
            break;
        case MeasureTool::Rectangle:
            m.kind = MeasureKind::Rectangle;
            break;
        case MeasureTool::Polygon:
            m.kind = MeasureKind::Polygon;
            break;
        default:
            m.kind = MeasureKind::Distance;
            break;
    }
    // Two coincident points let Drag move the second one. A freehand outline starts with one point
    // and grows.
    m.points = {at, at};
    if (m.kind == MeasureKind::Polygon) m.points = {at};
    std::vector<Measurement>& list = Of(image);
    list.push_back(m);
    selectedImage_ = image;
    selected_ = int(list.size()) - 1;
    drawing_ = true;
}

void ViewerMeasurements::Drag(int image, ImagePoint at) {
    Measurement* selected = SelectedOn(image);
    if (!selected) return;
    Measurement& m = *selected;
    if (moving_) {
        // The measurement moves by the change since the previous position, and last_ is updated so
        // each drag adds only its own step.
        m = Moved(m, at.column - last_.column, at.row - last_.row);
        last_ = at;
    } else if (drawing_) {
        // A freehand outline takes a corner every half tolerance it travels.
        if (m.kind == MeasureKind::Polygon) {
            // With tolerance 4, a new corner is added once the pointer is 2 pixels from the last
            // one.
            if (Gap(m.points.back(), at) >= tolerance_ / 2) m.points.push_back(at);
        } else {
            // Other kinds move their last point: the second corner, or an angle's third point
            // during its second gesture.
            m.points.back() = at;
        }
    }
}

std::optional<Measurement> ViewerMeasurements::Release(int image, ImagePoint at) {
    // Dragging first makes the release position count.
    Drag(image, at);
    // A rectangle takes whole pixels: its corners go to the centres of the
    // pixels they fell in.
    Measurement* selected = SelectedOn(image);
    if (selected && (drawing_ || moving_) && selected->kind == MeasureKind::Rectangle) {
        // Rounding to whole pixels also applies after moving a rectangle, so it stays on pixel
        // centres.
        for (ImagePoint& p : selected->points) p = {std::round(p.column), std::round(p.row)};
    }
    const bool wasDrawing = drawing_;
    drawing_ = moving_ = false;
    // Releasing after a Take only ends the move and keeps the measurement.
    if (!wasDrawing || !selected) return std::nullopt;
    const Measurement m = *selected;
    // A click without a drag leaves coincident points and is dropped here.
    if (Degenerate(m)) {
        EraseSelected();
        return std::nullopt;
    }
    // After the first gesture an angle has two points. It stays selected and waits for the next
    // Press.
    if (m.kind == MeasureKind::Angle && m.points.size() == 2) {
        angleOpen_ = true;  // the next press draws the second arm from the vertex
        return std::nullopt;
    }
    // A calibration line is removed from the list and handed back for the caller to use.
    if (tool_ == MeasureTool::Calibrate) {
        EraseSelected();
        return m;
    }
    return std::nullopt;
}

bool ViewerMeasurements::DeleteSelected(int image) {
    if (!SelectedOn(image)) return false;
    EraseSelected();
    // Clears the drawing and moving state, so a later Drag or Release does nothing.
    angleOpen_ = drawing_ = moving_ = false;
    return true;
}

}  // namespace corvane
