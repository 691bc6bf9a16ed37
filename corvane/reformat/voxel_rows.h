#pragma once

#include "corvane/reformat/volume.h"

namespace corvane {

// The values along one row of a plane: pixel x at voxel coordinates
// start + x step, trilinear as Volume::SampleVoxel, NaN off the volume.
// Rows along one of a straight volume's own axes (every plane of an axial,
// coronal or sagittal series in the usual planes) are read straight from
// the samples they fall between.
void SampleRow(const Volume& volume, const Vec3& start, const Vec3& step, int width, float* out);

}  // namespace corvane
