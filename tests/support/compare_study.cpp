/*
 * Writes a folder of seven series in three studies. WriteCompareStudy lists each series as a
 * SeriesSpec, and WriteSeries writes one 16 by 16 file per slice. Pixels draws a bright bar whose
 * column follows the height, so a slice's picture reflects where it lies. Series with a non-empty
 * frame also get position and orientation elements, which Numbers writes as backslash-separated
 * values.
 */
#include "tests/support/compare_study.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dicom_fixture.h"

namespace testing_support {
namespace {

constexpr int kSize = 16;

std::string Numbers(std::initializer_list<double> values) {
    std::string text;
    char number[32];
    for (double v : values) {
        std::snprintf(number, sizeof number, "%g", v);
        // %g drops trailing zeros, so {-8, -8, 10} becomes -8\-8\10.
        text += (text.empty() ? "" : "\\") + std::string(number);
    }
    return text;
}

struct SeriesSpec {
    const char* protocol;
    int seriesNumber;
    const char* studyUid;
    const char* studyDate;
    const char* frame;  // empty: no place at all
    int count;
    // The first pixel's place of slice k, and the image's directions.
    double x0, y0, z0, dx, dy, dz;
    double across[3], down[3];
};

// The bar: bright where the pixel's column is near z / 3, so a slice's
// picture tells its height.
std::vector<std::uint16_t> Pixels(const SeriesSpec& s, int k) {
    std::vector<std::uint16_t> samples;
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            // Axial series have across[2] and down[2] at zero, so a whole slice has one height.
            // The factor 3.0 matches the 3 mm row spacing that coronal images get. For example,
            // Axial 5 slice k = 2 gives z = 10 and bar = lround(3.33) = 3, so columns 2 to 4 read
            // 1080 and the rest read 100 + r. In Coronal, z = 45 - 3r, so the bar moves one column
            // left per row.
            const double z = s.z0 + k * s.dz + c * s.across[2] + r * 3.0 * s.down[2];
            const int bar = int(std::lround(z / 3.0)) % kSize;
            samples.push_back(std::uint16_t(std::abs(c - bar) <= 1 ? 1000 + 40 * k : 100 + r));
        }
    return samples;
}

void WriteSeries(const std::filesystem::path& folder, const SeriesSpec& s) {
    std::filesystem::create_directories(folder);
    std::string stem = s.protocol;
    for (char& c : stem)
        if (c == ' ') c = '_';
    for (int k = 0; k < s.count; ++k) {
        DicomFixture f = DicomFixture::Basic("Compare^Patient");
        f.rows = f.columns = kSize;
        f.Samples16(Pixels(s, k));
        // A non-zero height change down the rows marks a coronal series, which gets 3\1 spacing
        // instead of 1\1.
        const bool coronal = s.down[2] != 0;
        // The series UID is the study UID with the series number appended. Axial 5 and Axial 5mm
        // are both number 1, but they stay apart through their different studies.
        f.With(0x0020, 0x000D, "UI", s.studyUid)
            .With(0x0008, 0x0020, "DA", s.studyDate)
            .With(0x0020, 0x000E, "UI",
                  std::string(s.studyUid) + "." + std::to_string(s.seriesNumber))
            .With(0x0020, 0x0011, "IS", std::to_string(s.seriesNumber))
            .With(0x0020, 0x0013, "IS", std::to_string(k + 1))
            .With(0x0018, 0x1030, "LO", s.protocol)
            .With(0x0008, 0x103E, "LO", s.protocol)
            .With(0x0028, 0x0030, "DS", coronal ? "3\\1" : "1\\1")
            .With(0x0018, 0x0050, "DS", "1");
        // An empty frame string writes no frame UID, position or orientation. Otherwise slice k
        // sits at the first position plus k times the step.
        if (*s.frame) {
            f.With(0x0020, 0x0052, "UI", s.frame)
                .With(0x0020, 0x0032, "DS",
                      Numbers({s.x0 + k * s.dx, s.y0 + k * s.dy, s.z0 + k * s.dz}))
                .With(0x0020, 0x0037, "DS",
                      Numbers({s.across[0], s.across[1], s.across[2], s.down[0], s.down[1],
                               s.down[2]}));
        }
        // Spaces become underscores, so the third slice of Axial 5 is written as Axial_5_3.dcm.
        WriteDicom((folder / (stem + "_" + std::to_string(k + 1) + ".dcm")).string(), f);
    }
}

}  // namespace

void WriteCompareStudy(const std::filesystem::path& folder) {
    const char* now = "1.2.826.0.1.3680043.10.1011.43.2";
    const char* prior = "1.2.826.0.1.3680043.10.1011.43.1";
    const char* older = "1.2.826.0.1.3680043.10.1011.43.0";
    const char* frame = "1.2.826.0.1.3680043.10.1011.43.9";
    const char* other = "1.2.826.0.1.3680043.10.1011.43.8";
    // The current study holds Axial 5, Axial 2 and Coronal in one frame, plus No place; the prior
    // and older studies share the other frame. Axial 5 covers heights 0 to 45, and Axial 2 covers
    // 3 to 41 in 2 mm steps. Coronal's four slices step along y from -6 to 6, and Axial 5mm spans
    // 37 to 82.
    const SeriesSpec series[] = {
        {"Axial 5", 1, now, "20261201", frame, 10, -8, -8, 0, 0, 0, 5, {1, 0, 0}, {0, 1, 0}},
        {"Axial 2", 2, now, "20261201", frame, 20, -8, -8, 3, 0, 0, 2, {1, 0, 0}, {0, 1, 0}},
        {"Coronal", 3, now, "20261201", frame, 4, -8, -6, 45, 0, 4, 0, {1, 0, 0}, {0, 0, -1}},
        {"Axial 5mm", 1, prior, "20251201", other, 10, -8, -8, 37, 0, 0, 5, {1, 0, 0}, {0, 1, 0}},
        {"Localizer", 2, prior, "20251201", other, 2, -8, -8, 50, 0, 0, 5, {1, 0, 0}, {0, 1, 0}},
        {"Axial-5", 1, older, "20241201", other, 3, -8, -8, 0, 0, 0, 5, {1, 0, 0}, {0, 1, 0}},
        {"No place", 5, now, "20261201", "", 6, 0, 0, 0, 0, 0, 1, {1, 0, 0}, {0, 1, 0}},
    };
    for (const SeriesSpec& s : series) WriteSeries(folder, s);
}

}  // namespace testing_support
