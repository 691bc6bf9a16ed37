/*
 * Writes synthetic CT-like DICOM files for end-to-end tests. WriteStudy fills a folder with two
 * series: 24 head slices built by Slice and placed by Position, and three small scout images.
 * WriteDisc writes six slices of another patient under DISC/IMAGES and then runs dcmmkdir to index
 * them, throwing if no DICOMDIR results.
 */
#include "tests/e2e/study_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/dicom_fixture.h"

namespace e2e {
namespace {

using testing_support::DicomFixture;

// Builds the three-value image position string with x and y fixed at -33.6 mm and z at one
// decimal, e.g. z = 4 gives -33.6\-33.6\4.0.
std::string Position(double z) {
    char text[64];
    std::snprintf(text, sizeof text, "-33.6\\-33.6\\%.1f", z);
    return text;
}

// Stored values of one slice: air, a ball of 300 HU around z = 12 mm, a
// 1000 HU block whose column follows the slice.
std::vector<std::uint16_t> Slice(int size, int slice, double z) {
    std::vector<std::uint16_t> samples;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            // Pixel centres use the same origin and 0.7 mm spacing as the headers, so with 96
            // columns c = 95 lands at x = 32.9 mm.
            const double x = -33.6 + 0.7 * c, y = -33.6 + 0.7 * r, dz = z - 12;
            int hu = -1000;
            if (x * x + y * y + dz * dz < 20 * 20) hu = 300;
            // The block spans rows 8 to 15 and shifts 3 columns per slice; slice 23 covers columns
            // 77 to 82, still inside a 96-wide image.
            if (r >= 8 && r < 16 && c >= 8 + 3 * slice && c < 14 + 3 * slice) hu = 1000;
            // Stored values are HU plus 1024, matching the rescale intercept of -1024 and slope of
            // 1, so air is stored as 24.
            samples.push_back(std::uint16_t(hu + 1024));
        }
    return samples;
}

}  // namespace

void WriteStudy(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (int k = 0; k < 24; ++k) {
        DicomFixture f = DicomFixture::Basic("Sample^Patient");
        f.rows = f.columns = 96;
        // Slice gets the same z as the header position, keeping pixels and geometry in agreement.
        f.Samples16(Slice(96, k, 2.0 * k));
        f.With(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.10.1011.41.1")
            .With(0x0020, 0x0011, "IS", "1")
            .With(0x0020, 0x0013, "IS", std::to_string(k + 1))
            .With(0x0018, 0x1030, "LO", "Head")
            .With(0x0008, 0x103E, "LO", "Head 2 mm")
            .With(0x0028, 0x0030, "DS", "0.7\\0.7")
            .With(0x0020, 0x0032, "DS", Position(2.0 * k))
            .With(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
            .With(0x0028, 0x1052, "DS", "-1024")
            .With(0x0028, 0x1053, "DS", "1")
            .With(0x0028, 0x1050, "DS", "40")
            .With(0x0028, 0x1051, "DS", "400");
        testing_support::WriteDicom((folder / ("head" + std::to_string(k) + ".dcm")).string(), f);
    }
    for (int k = 0; k < 3; ++k) {
        DicomFixture f = DicomFixture::Basic("Sample^Patient");
        f.rows = f.columns = 32;
        // Scouts carry a ramp offset by 100 per image and have no position or orientation tags.
        f.Samples16(testing_support::Ramp16(32 * 32, std::uint16_t(k * 100)));
        f.With(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.10.1011.41.2")
            .With(0x0020, 0x0011, "IS", "2")
            .With(0x0020, 0x0013, "IS", std::to_string(k + 1))
            .With(0x0008, 0x0031, "TM", "101500")
            .With(0x0018, 0x1030, "LO", "Scout");
        testing_support::WriteDicom((folder / ("scout" + std::to_string(k) + ".dcm")).string(), f);
    }
}

std::filesystem::path WriteDisc(const std::filesystem::path& folder) {
    const std::filesystem::path disc = folder / "DISC";
    std::filesystem::create_directories(disc / "IMAGES");
    for (int k = 0; k < 6; ++k) {
        DicomFixture f = DicomFixture::Basic("Disc^Patient");
        f.rows = f.columns = 64;
        f.Samples16(Slice(64, k, 20.0 + 2.0 * k));
        f.With(0x0010, 0x0020, "LO", "D1")
            .With(0x0008, 0x0020, "DA", "20260105")
            .With(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.10.1011.41.3")
            .With(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.10.1011.41.4")
            .With(0x0020, 0x0013, "IS", std::to_string(k + 1))
            .With(0x0018, 0x1030, "LO", "Disc CT")
            .With(0x0020, 0x0032, "DS", Position(20.0 + 2.0 * k))
            .With(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        testing_support::WriteDicom((disc / "IMAGES" / ("IM" + std::to_string(k + 1))).string(), f);
    }
    // Running inside DISC makes the DICOMDIR refer to files by paths relative to it.
    const std::string command =
        "cd '" + disc.string() + "' && dcmmkdir -q +r +I -Pgp IMAGES >/dev/null 2>&1";
    // Either a non-zero exit or a missing DICOMDIR counts as failure.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(disc / "DICOMDIR"))
        throw std::runtime_error("dcmmkdir could not index the disc");
    return disc;
}

}  // namespace e2e
