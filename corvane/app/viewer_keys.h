#pragma once

#include <optional>
#include <vector>

namespace corvane {

// What a key asks a viewer to do (slice steps aside: see slice_keys.h).
enum class ViewerAction {
    None,  // a legend row for the mouse alone
    ContrastUp,
    ContrastDown,
    Distance,
    Angle,
    Ellipse,
    Rectangle,
    Polygon,
    Calibrate,
    NoTool,
    DeleteMeasurement,
    SaveCsv,
    SaveState,
    Reformat,
    Link,
    Information,
    SwitchDisplay,
    Preset,  // the preset is the key's digit
    Close,
};

struct ViewerKey {
    int key;    // Qt::Key
    bool ctrl;  // with Ctrl held (and only then)
    ViewerAction action;
};

// One row of the viewer's legend and the keys it names: the key handler and
// the legend read the same table, so neither names a key the other lacks.
struct ViewerCommandRow {
    const char* label;
    const char* how;
    std::vector<ViewerKey> keys;
};
const std::vector<ViewerCommandRow>& ViewerCommands();

// The key's action, from the table; none for keys the viewer leaves alone.
std::optional<ViewerKey> ViewerKeyOf(int qtKey, bool ctrl);

}  // namespace corvane
