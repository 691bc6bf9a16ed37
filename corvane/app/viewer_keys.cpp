/*
 * Holds the one table of viewer commands, built once on the first call, which both the legend and
 * the key lookup read. ViewerKeyOf scans its rows in order and returns the first key whose Qt key
 * and Ctrl state both match.
 */
#include "corvane/app/viewer_keys.h"

#include <Qt>

namespace corvane {

const std::vector<ViewerCommandRow>& ViewerCommands() {
    using A = ViewerAction;
    // Rows with no keys are legend entries only, for mouse actions. A key with Ctrl and the same
    // key without it are separate entries, so A alone picks the angle tool while Ctrl + A lowers
    // the contrast. Delete, Backspace, Esc, Return and Enter are each listed both ways, so holding
    // Ctrl does not stop them. All six digit keys map to Preset, and the key itself tells which
    // preset.
    static const std::vector<ViewerCommandRow> rows{
        {"Next | Previoius Slice", ": Mouse wheel forward | backward", {}},
        {"Step | page | ends", ": Arrows | Page Up, Down | Home, End", {}},
        {"Zoom in | out", ": Mouse right button down", {}},
        {"Pan", ": Mouse left button down", {}},
        {"Contrast",
         ": Ctrl + A | S",
         {{Qt::Key_A, true, A::ContrastDown}, {Qt::Key_S, true, A::ContrastUp}}},
        {"Play | Stop", ": Double click", {}},
        {"Information On | Off", ": Ctrl + I", {{Qt::Key_I, true, A::Information}}},
        {"Scaled | DICOM window", ": W", {{Qt::Key_W, false, A::SwitchDisplay}}},
        {"Window width | centre", ": Middle button (Shift + left) drag across | down", {}},
        {"CT presets",
         ": 1 Brain 2 Subdural 3 Lung 4 Bone 5 Abdomen, 0 File",
         {{Qt::Key_1, false, A::Preset},
          {Qt::Key_2, false, A::Preset},
          {Qt::Key_3, false, A::Preset},
          {Qt::Key_4, false, A::Preset},
          {Qt::Key_5, false, A::Preset},
          {Qt::Key_0, false, A::Preset}}},
        {"Display menu", ": Right click", {}},
        {"Measure distance | angle",
         ": D | A, then left drag (Shift or N: a drag on one moves it)",
         {{Qt::Key_D, false, A::Distance}, {Qt::Key_A, false, A::Angle}}},
        {"Region ellipse | rectangle | freehand",
         ": E | R | F, then left drag",
         {{Qt::Key_E, false, A::Ellipse},
          {Qt::Key_R, false, A::Rectangle},
          {Qt::Key_F, false, A::Polygon}}},
        {"Calibrate | no tool",
         ": C, drag a known length | N",
         {{Qt::Key_C, false, A::Calibrate}, {Qt::Key_N, false, A::NoTool}}},
        {"Delete measurement | save CSV | DICOM",
         ": Delete | M | K",
         {{Qt::Key_Delete, false, A::DeleteMeasurement},
          {Qt::Key_Delete, true, A::DeleteMeasurement},
          {Qt::Key_Backspace, false, A::DeleteMeasurement},
          {Qt::Key_Backspace, true, A::DeleteMeasurement},
          {Qt::Key_M, false, A::SaveCsv},
          {Qt::Key_K, false, A::SaveState}}},
        {"Reformat: axial, coronal, sagittal", ": V", {{Qt::Key_V, false, A::Reformat}}},
        {"Link: scroll with other viewers",
         ": L (View > Link All Viewers)",
         {{Qt::Key_L, false, A::Link}}},
        // Enter closes like Esc, so no hidden viewer keeps its slot.
        {"Close",
         ": Esc | Enter",
         {{Qt::Key_Escape, false, A::Close},
          {Qt::Key_Escape, true, A::Close},
          {Qt::Key_Return, false, A::Close},
          {Qt::Key_Return, true, A::Close},
          {Qt::Key_Enter, false, A::Close},
          {Qt::Key_Enter, true, A::Close}}},
    };
    return rows;
}

// A linear search over every row on each key press. Because Ctrl must match exactly, a key listed
// only without Ctrl, such as W, finds nothing when pressed with Ctrl, and the viewer leaves it
// alone.
std::optional<ViewerKey> ViewerKeyOf(int qtKey, bool ctrl) {
    for (const ViewerCommandRow& row : ViewerCommands())
        for (const ViewerKey& key : row.keys)
            if (key.key == qtKey && key.ctrl == ctrl) return key;
    return std::nullopt;
}

}  // namespace corvane
