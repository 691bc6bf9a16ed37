#pragma once

#include <filesystem>

namespace e2e {

// A patient's CT study: series 1, "Head", 24 axial slices of 96 x 96 pixels
// (0.7 mm, 2 mm apart) through a ball, a block that moves slice by slice so
// that every slice looks different; series 2, "Scout", 3 small images.
void WriteStudy(const std::filesystem::path& folder);

// Another patient's disc: DISC/DICOMDIR (made by DCMTK's dcmmkdir) over
// DISC/IMAGES/IM1..IM6, one series "Disc CT". Returns the disc's folder.
std::filesystem::path WriteDisc(const std::filesystem::path& folder);

}  // namespace e2e
