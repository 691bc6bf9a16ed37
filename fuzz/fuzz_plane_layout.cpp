// A volume's plane layout from any geometry: either it is refused before
// anything is made, or every kind's planes exist within the bounds and one
// can be made.
#include <cstring>

#include "corvane/reformat/planes.h"

namespace {

double Take(const std::uint8_t*& data, std::size_t& size) {
    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size < 6) return 0;
    Volume v;
    v.columns = 1 + (data[0] | data[1] << 8) % 1024;
    v.rows = 1 + (data[2] | data[3] << 8) % 1024;
    v.slices = 1 + (data[4] | data[5] << 8) % 1024;
    data += 6, size -= 6;
    v.columnSpacing = Take(data, size), v.rowSpacing = Take(data, size);
    v.sliceSpacing = Take(data, size);
    v.origin = {Take(data, size), Take(data, size), Take(data, size)};
    v.rowDir = Unit({Take(data, size), Take(data, size), Take(data, size)});
    v.columnDir = Unit({Take(data, size), Take(data, size), Take(data, size)});
    v.normal = Unit(Cross(v.rowDir, v.columnDir));
    const bool refused = !PlaneBoundsRefusal(v).empty();
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        const PlaneGrid grid = GridOf(v, kind);
        const double pixels = double(grid.width) * grid.height;
        if (!refused &&
            (grid.count < 1 || pixels < 1 || pixels > kMostPlanePixels || grid.count > kMostPlanes))
            __builtin_trap();
        // A small volume's middle plane is made, samples and all.
        if (!refused && pixels <= 65536 && std::size_t(v.columns) * v.rows * v.slices <= 65536) {
            v.small.assign(std::size_t(v.columns) * v.rows * v.slices, 7);
            const PlaneImage plane = Reformat(v, grid, grid.count / 2.0);
            if (plane.values.size() != std::size_t(pixels)) __builtin_trap();
        }
    }
    return 0;
}
