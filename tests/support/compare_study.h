#pragma once

#include <filesystem>

namespace testing_support {

// One patient's series with known geometry, 16 x 16 pixels of 1 mm, a
// bright bar whose column follows z so every slice looks different:
//   "Axial 5"   study 2, frame of reference F, z = 0, 5 ... 45 (10 slices)
//   "Axial 2"   study 2, frame F, z = 3, 5 ... 41 (20 slices)
//   "Coronal"   study 2, frame F, y = -6, -2, 2, 6; rows 3 mm apart from z = 45 down
//   "Axial 5mm" study 1 (a year earlier), another frame, axial, z = 37, 42 ... 82
//   "Localizer" study 1, 2 axial images
//   "Axial-5"   study 0 (two years earlier), 3 axial images
//   "No place"  study 2, 6 images without position or orientation
// All in one folder, each file named by its series' protocol.
void WriteCompareStudy(const std::filesystem::path& folder);

}  // namespace testing_support
