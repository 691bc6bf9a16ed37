#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>

#include "corvane/app/image_box_dlg.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/app/scan_command.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/reformat/planes.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/viewer_input.h"
#include "tests/support/wait.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

const double kPi = std::acos(-1.0);

// A stack of single-slice files of one series: size x size pixels of
// `pixel` mm, the given orientation, one file per position, stored values
// from value at each pixel's patient point, Instance Numbers shuffled.
struct Stack {
    int size = 32;
    double pixel = 1.0;     // between columns
    double rowPixel = 0.0;  // between rows; 0: as between columns
    std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
    std::vector<Vec3> positions;
    std::function<double(const Vec3&)> value;
    std::string thickness = "5";  // never the step: spacing comes from the positions
};

std::string Numbers(const double* v, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        char one[32];
        std::snprintf(one, sizeof one, "%.4f", v[i]);
        text += (i ? "\\" : "") + std::string(one);
    }
    return text;
}

SharedSeries ScanStack(const TempDir& dir, const Stack& stack) {
    std::vector<int> order(stack.positions.size());
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::string> files;
    const Vec3 row{stack.orientation[0], stack.orientation[1], stack.orientation[2]};
    const Vec3 column{stack.orientation[3], stack.orientation[4], stack.orientation[5]};
    const double rowPitch = stack.rowPixel > 0 ? stack.rowPixel : stack.pixel;
    for (std::size_t k = 0; k < stack.positions.size(); ++k) {
        DicomFixture f = DicomFixture::Basic();
        f.rows = f.columns = stack.size;
        std::vector<std::uint16_t> samples;
        for (int r = 0; r < stack.size; ++r)
            for (int c = 0; c < stack.size; ++c) {
                Vec3 p = stack.positions[k];
                for (int a = 0; a < 3; ++a)
                    p[std::size_t(a)] += c * stack.pixel * row[std::size_t(a)] +
                                         r * rowPitch * column[std::size_t(a)];
                samples.push_back(std::uint16_t(stack.value(p)));
            }
        f.Samples16(samples);
        const double spacing[2] = {rowPitch, stack.pixel};  // as the file says it: rows first
        f.With(0x0020, 0x0013, "IS", std::to_string(order[k]))
            .With(0x0020, 0x0032, "DS", Numbers(stack.positions[k].data(), 3))
            .With(0x0020, 0x0037, "DS", Numbers(stack.orientation.data(), 6))
            .With(0x0028, 0x0030, "DS", Numbers(spacing, 2))
            .With(0x0018, 0x0050, "DS", stack.thickness);
        files.push_back(dir.File("slice" + std::to_string(k) + ".dcm"));
        testing_support::WriteDicom(files.back(), f);
    }
    CTarnCatalog c;
    c.groupBySeriesNumber = 1;
    c.SetFiles(files);
    platform::ScriptedPrompts prompts;
    RunHeadless(c, prompts);
    return c.ShareSeries(0);
}

// Axial positions from z0 in steps of dz, the slices centred on x = y = 0.
std::vector<Vec3> Axial(int count, double z0, double dz, int size = 32) {
    std::vector<Vec3> positions;
    for (int k = 0; k < count; ++k) positions.push_back({-size / 2.0, -size / 2.0, z0 + k * dz});
    return positions;
}

// A bright box: x in -6..6, y in -3..3, z in 0..10 mm.
double Box(const Vec3& p) {
    return std::fabs(p[0]) <= 6 && std::fabs(p[1]) <= 3 && p[2] >= 0 && p[2] <= 10 ? 1000 : 0;
}

// The volume of a stack scanned from its files, or why there is none.
VolumeOutcome VolumeOfStack(const TempDir& dir, const Stack& stack) {
    const SharedSeries series = ScanStack(dir, stack);
    if (!series.Holds()) return {nullptr, "the stack's files made no series", {}};
    return BuildVolume(*series.Read());
}

// The box above as a series of 12 slices 2 mm apart, from z = -6 mm.
SharedSeries BoxSeries(const TempDir& dir) {
    Stack stack;
    stack.positions = Axial(12, -6, 2);
    stack.value = Box;
    return ScanStack(dir, stack);
}

// The value of a plane at a patient point.
float PlaneValueAt(const Volume& volume, PlaneKind kind, const Vec3& p) {
    const PlaneGrid grid = GridOf(volume, kind);
    double x = 0, y = 0, i = 0;
    grid.Locate(p, x, y, i);
    const PlaneImage plane = Reformat(volume, grid, std::round(i));
    const int px = int(std::lround(x)), py = int(std::lround(y));
    if (px < 0 || py < 0 || px >= plane.width || py >= plane.height) return NAN;
    return plane.values[std::size_t(py) * std::size_t(plane.width) + std::size_t(px)];
}

// A block at the patient's right, front and head: in every plane of a stack
// acquired axially or sagittally, it shows on the sides its edge letters
// name (a flipped axis would put it on the other side of its letter).
TEST(Volume, EachPlaneShowsTheBlockOnTheSidesItsLettersName) {
    const auto block = [](const Vec3& p) {
        return p[0] >= -14 && p[0] <= -6 && p[1] >= -14 && p[1] <= -6 && p[2] >= 14 && p[2] <= 22
                   ? 1000.0
                   : 0.0;
    };
    const std::string blockSides = "RAH";  // right, anterior, head
    std::vector<Vec3> sagittal;
    for (int k = 0; k < 16; ++k) sagittal.push_back({-16.0 + 2 * k, -16, 30});
    const struct {
        const char* name;
        std::array<double, 6> orientation;
        std::vector<Vec3> positions;
    } acquisitions[] = {{"axial", {1, 0, 0, 0, 1, 0}, Axial(16, 0, 2)},
                        {"sagittal", {0, 1, 0, 0, 0, -1}, sagittal}};
    for (const auto& acquired : acquisitions) {
        TempDir dir;
        Stack stack;
        stack.orientation = acquired.orientation;
        stack.positions = acquired.positions;
        stack.value = block;
        const SharedSeries series = ScanStack(dir, stack);
        ASSERT_TRUE(series.Holds());
        const VolumeOutcome built = BuildVolume(*series.Read());
        ASSERT_TRUE(built.volume) << built.refusal;
        for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
            SCOPED_TRACE(std::string(acquired.name) + " stack, " + PlaneName(kind) + " plane");
            const PlaneGrid grid = GridOf(*built.volume, kind);
            double x = 0, y = 0, i = 0;
            grid.Locate({-10, -10, 18}, x, y, i);
            const PlaneImage plane = Reformat(*built.volume, grid, std::round(i));
            double sumX = 0, sumY = 0, count = 0;
            for (int py = 0; py < plane.height; ++py)
                for (int px = 0; px < plane.width; ++px)
                    if (plane.values[std::size_t(py) * std::size_t(plane.width) + std::size_t(px)] >
                        500)
                        sumX += px, sumY += py, ++count;
            ASSERT_GT(count, 0);
            const EdgeLetters letters = EdgeLettersOf(kind);
            const bool onLeft = sumX / count < plane.width / 2.0;
            const bool onTop = sumY / count < plane.height / 2.0;
            EXPECT_EQ(onLeft, blockSides.find(letters.left) != std::string::npos) << letters.left;
            EXPECT_EQ(onTop, blockSides.find(letters.top) != std::string::npos) << letters.top;
        }
    }
}

TEST(Volume, SlicesGoByPositionAndPlanesShowTheBoxWhereItIs) {
    TempDir dir;
    const SharedSeries series = BoxSeries(dir);
    ASSERT_TRUE(series.Holds());
    const VolumeOutcome built = BuildVolume(*series.Read());
    ASSERT_TRUE(built.volume) << built.refusal;
    const Volume& v = *built.volume;
    EXPECT_EQ(v.slices, 12);
    EXPECT_DOUBLE_EQ(v.sliceSpacing, 2.0);  // from the positions, not Slice Thickness
    EXPECT_DOUBLE_EQ(v.origin[2], -6.0);    // the lowest position first, whatever the numbers
    EXPECT_FALSE(v.small.empty());          // whole values in 16 bits
    EXPECT_TRUE(v.notes.empty());
    // Inside and outside the box, in every kind of plane.
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        SCOPED_TRACE(PlaneName(kind));
        EXPECT_EQ(PlaneValueAt(v, kind, {0, 0, 4}), 1000.0f);
        EXPECT_EQ(PlaneValueAt(v, kind, {-9, 0, 4}), 0.0f);
        EXPECT_EQ(PlaneValueAt(v, kind, {0, 0, 14}), 0.0f);
    }
    // A coronal plane: superior at the top, the patient's right (-x) at the left.
    const PlaneGrid coronal = GridOf(v, PlaneKind::Coronal);
    double x1 = 0, yTop = 0, x2 = 0, yBottom = 0, i = 0;
    coronal.Locate({-6, 0, 10}, x1, yTop, i);
    coronal.Locate({6, 0, 0}, x2, yBottom, i);
    EXPECT_LT(x1, x2);
    EXPECT_LT(yTop, yBottom);
    EXPECT_EQ(EdgeLettersOf(PlaneKind::Coronal).left, "R");
    EXPECT_EQ(EdgeLettersOf(PlaneKind::Sagittal).left, "A");
    EXPECT_EQ(coronal.spacing, 1.0);  // square pixels of the finest spacing
    // The box's edge within half a voxel: its bright run across the coronal plane.
    const PlaneImage plane = Reformat(v, coronal, std::round(i));
    double cx = 0, cy = 0, ci = 0;
    coronal.Locate({0, 0, 4}, cx, cy, ci);
    int left = int(std::lround(cx)), right = left;
    const auto at = [&](int x) {
        return plane
            .values[std::size_t(std::lround(cy)) * std::size_t(plane.width) + std::size_t(x)];
    };
    while (left > 0 && at(left - 1) > 500) --left;
    while (right + 1 < plane.width && at(right + 1) > 500) ++right;
    EXPECT_NEAR(coronal.At(left, 0, 0)[0], -6.0, 0.5);
    EXPECT_NEAR(coronal.At(right, 0, 0)[0], 6.0, 0.5);
}

// Pixels twice as tall as they are wide: a plane with the two spacings
// swapped draws the box squashed one way and stretched the other.
TEST(Volume, NonSquarePixelsKeepTheirMillimetres) {
    TempDir dir;
    Stack stack;
    stack.pixel = 1.0, stack.rowPixel = 0.5;  // 32 mm across, 16 mm down
    for (int k = 0; k < 12; ++k) stack.positions.push_back({-16, -8, -6.0 + 2 * k});
    stack.value = Box;  // x -6..6, y -3..3, z 0..10
    const SharedSeries series = ScanStack(dir, stack);
    ASSERT_TRUE(series.Holds());
    const VolumeOutcome built = BuildVolume(*series.Read());
    ASSERT_TRUE(built.volume) << built.refusal;
    const Volume& v = *built.volume;
    EXPECT_DOUBLE_EQ(v.columnSpacing, 1.0);
    EXPECT_DOUBLE_EQ(v.rowSpacing, 0.5);
    // Each edge of the box: its last voxel inside and the next one out (between
    // the two, the planes mix them), in planes that show it.
    const struct {
        PlaneKind kind;
        Vec3 inside, outside;
    } edges[] = {
        {PlaneKind::Axial, {6, 0, 4}, {7, 0, 4}},
        {PlaneKind::Axial, {0, 3, 4}, {0, 3.5, 4}},
        {PlaneKind::Coronal, {-6, 0, 4}, {-7, 0, 4}},
        {PlaneKind::Sagittal, {0, -3, 4}, {0, -3.5, 4}},
        {PlaneKind::Sagittal, {0, 0, 10}, {0, 0, 12}},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(testing::Message() << PlaneName(e.kind) << " at " << e.outside[0] << ","
                                        << e.outside[1] << "," << e.outside[2]);
        EXPECT_EQ(PlaneValueAt(v, e.kind, e.inside), 1000.0f);
        EXPECT_EQ(PlaneValueAt(v, e.kind, e.outside), 0.0f);
    }
}

TEST(Volume, ASlabProjectsWhatLiesWithinHalfItsThicknessEachSide) {
    TempDir dir;
    const SharedSeries series = BoxSeries(dir);  // the box lies at y -3..3
    ASSERT_TRUE(series.Holds());
    const VolumeOutcome built = BuildVolume(*series.Read());
    ASSERT_TRUE(built.volume);
    const Volume& v = *built.volume;
    const PlaneGrid coronal = GridOf(v, PlaneKind::Coronal);
    double x = 0, y = 0, i = 0;
    coronal.Locate({0, 6, 4}, x, y, i);  // 3 mm behind the box
    const std::size_t at =
        std::size_t(std::lround(y)) * std::size_t(coronal.width) + std::size_t(std::lround(x));
    const struct {
        double slab;
        SlabMode mode;
        float low, high;
    } cases[] = {
        {0, SlabMode::Maximum, 0, 0},        // one plane: behind the box
        {4, SlabMode::Maximum, 0, 0},        // 2 mm each side: still behind
        {8, SlabMode::Maximum, 1000, 1000},  // 4 mm each side: reaches it
        {8, SlabMode::Minimum, 0, 0},       {8, SlabMode::Mean, 1, 999},
    };
    for (const auto& c : cases) {
        const float value = Reformat(v, coronal, std::round(i), c.slab, c.mode).values[at];
        EXPECT_GE(value, c.low) << c.slab << " mm, mode " << int(c.mode);
        EXPECT_LE(value, c.high) << c.slab << " mm, mode " << int(c.mode);
    }
}

// Every pixel of a plane, slab or not, is what sampling its patient points
// one by one gives: rows read along the volume's axes and rows shared among
// threads must not change a value.
TEST(Volume, PlanesAgreeWithSamplingEachPoint) {
    const auto makeVolume = [](bool small, bool oblique) {
        auto v = std::make_shared<Volume>();
        v->columns = 11, v->rows = 30, v->slices = 20;  // planes tall enough to be shared
        v->columnSpacing = 0.8, v->rowSpacing = 1.0, v->sliceSpacing = 1.7;
        v->origin = {-4, -3, 2};
        const double a = oblique ? 20 * kPi / 180 : 0.0;
        v->rowDir = {std::cos(a), std::sin(a), 0};
        v->columnDir = {-std::sin(a), std::cos(a), 0};
        v->normal = {0, 0, 1};
        const std::size_t n =
            std::size_t(v->columns) * std::size_t(v->rows) * std::size_t(v->slices);
        std::mt19937 random(3);
        for (std::size_t i = 0; i < n; ++i) {
            const int value = int(random() % 4000) - 1000;
            if (small) {
                v->small.push_back(std::int16_t(value));
            } else {
                v->wide.push_back(float(value) + 0.25f);
            }
        }
        return v;
    };
    for (const bool small : {true, false}) {
        for (const bool oblique : {false, true}) {
            const auto v = makeVolume(small, oblique);
            for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
                const PlaneGrid grid = GridOf(*v, kind);
                for (const double index : {0.0, 3.4, double(grid.count - 1), -1.0}) {
                    for (const double slab : {0.0, 3.0}) {
                        for (SlabMode mode :
                             {SlabMode::Maximum, SlabMode::Minimum, SlabMode::Mean}) {
                            if (slab == 0.0 && mode != SlabMode::Maximum) continue;
                            SCOPED_TRACE(testing::Message()
                                         << (small ? "int16 " : "float ")
                                         << (oblique ? "oblique " : "straight ") << PlaneName(kind)
                                         << " plane " << index << " slab " << slab << " mode "
                                         << int(mode));
                            const PlaneImage plane = Reformat(*v, grid, index, slab, mode);
                            const int half = slab > grid.spacing
                                                 ? int(std::lround(slab / grid.spacing / 2.0))
                                                 : 0;
                            int mismatches = 0, shown = 0;
                            for (int y = 0; y < grid.height; ++y) {
                                for (int x = 0; x < grid.width; ++x) {
                                    double kept = NAN, sum = 0;
                                    int count = 0;
                                    for (int s = -half; s <= half; ++s) {
                                        const float value = v->Sample(grid.At(x, y, index + s));
                                        if (std::isnan(value)) continue;
                                        sum += value, ++count;
                                        if (std::isnan(kept) ||
                                            (mode == SlabMode::Minimum ? value < kept
                                                                       : value > kept))
                                            kept = value;
                                    }
                                    const double expected =
                                        mode == SlabMode::Mean ? (count ? sum / count : NAN) : kept;
                                    const float got =
                                        plane.values[std::size_t(y) * std::size_t(grid.width) +
                                                     std::size_t(x)];
                                    const bool same = std::isnan(expected)
                                                          ? std::isnan(got)
                                                          : std::fabs(got - expected) <=
                                                                1e-3 * (1 + std::fabs(expected));
                                    if (!same && shown++ < 3)
                                        ADD_FAILURE() << "at " << x << "," << y << ": " << got
                                                      << " instead of " << expected;
                                    mismatches += same ? 0 : 1;
                                }
                            }
                            EXPECT_EQ(mismatches, 0);
                        }
                    }
                }
            }
        }
    }
}

TEST(Volume, ObliqueTiltedAndSagittalStacksLandInPatientSpace) {
    // A ball of radius 5 mm at (3, -2, 5).
    const auto ball = [](const Vec3& p) {
        const double dx = p[0] - 3, dy = p[1] + 2, dz = p[2] - 5;
        return dx * dx + dy * dy + dz * dz <= 25 ? 1000.0 : 0.0;
    };
    const double a = 30 * kPi / 180, t = 15 * kPi / 180;
    Stack oblique;
    oblique.orientation = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0};
    for (int k = 0; k < 16; ++k) {
        // The slice's first pixel chosen so that the slice's centre is on the z axis.
        const double c = -16;
        oblique.positions.push_back(
            {c * std::cos(a) - c * std::sin(a), c * std::sin(a) + c * std::cos(a), -5.0 + k * 1.5});
    }
    oblique.value = ball;
    Stack tilted;
    tilted.orientation = {1, 0, 0, 0, std::cos(t), -std::sin(t)};
    for (int k = 0; k < 16; ++k) tilted.positions.push_back({-16, -16, -5.0 + k * 1.5});
    tilted.value = ball;
    // Acquired sagittally, as 3D T1 brains are: images from front to back and
    // head to feet, stacked from the patient's right to left.
    Stack sagittal;
    sagittal.orientation = {0, 1, 0, 0, 0, -1};
    for (int k = 0; k < 16; ++k) sagittal.positions.push_back({-5.0 + k * 1.5, -16, 21});
    sagittal.value = ball;
    for (const Stack* stack : {&oblique, &tilted, &sagittal}) {
        SCOPED_TRACE(stack == &oblique ? "oblique" : stack == &tilted ? "tilted" : "sagittal");
        TempDir dir;
        const auto series = ScanStack(dir, *stack);
        ASSERT_TRUE(series.Holds());
        const VolumeOutcome built = BuildVolume(*series.Read());
        ASSERT_TRUE(built.volume) << built.refusal;
        const Volume& v = *built.volume;
        EXPECT_EQ(v.tiltCorrected, stack == &tilted);
        for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
            SCOPED_TRACE(PlaneName(kind));
            EXPECT_GT(PlaneValueAt(v, kind, {3, -2, 5}), 900.0f);
            // Its front and back within a voxel: an uncorrected tilt moves them 2.6 mm.
            EXPECT_GT(PlaneValueAt(v, kind, {3, 2, 5}), 500.0f);
            EXPECT_GT(PlaneValueAt(v, kind, {3, -6, 5}), 500.0f);
            EXPECT_LT(PlaneValueAt(v, kind, {3, 4.5, 5}), 500.0f);
            EXPECT_LT(PlaneValueAt(v, kind, {3, -8.5, 5}), 500.0f);
            EXPECT_LT(PlaneValueAt(v, kind, {3, -2, 12}), 100.0f);
            EXPECT_LT(PlaneValueAt(v, kind, {10, -2, 5}), 100.0f);
        }
    }
}

// A gantry tilted 36.87 degrees (cosine 0.8) over 38 mm shears the last
// slice 22.8 mm, most of the field of view, from the first: the planes reach
// as far as every slice does, and every pixel of every slice is where it
// was. The field varies across the slices only, so a plane shows it as it was
// wherever it shows anything.
TEST(Volume, ATiltedStackKeepsEveryPixel) {
    const auto field = [](const Vec3& p) {
        return 1000 + 10 * p[0] + 7 * (0.8 * p[1] - 0.6 * p[2]);
    };
    TempDir dir;
    Stack stack;
    stack.orientation = {1, 0, 0, 0, 0.8, -0.6};
    for (int k = 0; k < 20; ++k) stack.positions.push_back({-16, -16, 2.0 * k});
    stack.value = field;
    const VolumeOutcome built = VolumeOfStack(dir, stack);
    ASSERT_TRUE(built.volume) << built.refusal;
    const Volume& v = *built.volume;
    ASSERT_TRUE(v.tiltCorrected);
    ASSERT_FALSE(v.notes.empty());
    EXPECT_EQ(v.notes[0],
              "tilt corrected; the planes grow by 22.8 mm down the image to keep every pixel");
    const Vec3 row{1, 0, 0}, column{0, 0.8, -0.6};
    for (std::size_t k = 0; k < stack.positions.size(); ++k) {
        for (const auto& [c, r] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {15, 16}}) {
            Vec3 p = stack.positions[k];
            for (std::size_t a = 0; a < 3; ++a) p[a] += c * row[a] + r * column[a];
            SCOPED_TRACE("slice " + std::to_string(k) + " pixel " + std::to_string(c) + "," +
                         std::to_string(r));
            EXPECT_NEAR(v.Sample(p), std::floor(field(p)), 0.01);
            for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
                const PlaneGrid grid = GridOf(v, kind);
                double x = 0, y = 0, i = 0;
                grid.Locate(p, x, y, i);
                // Within a spacing of the grid's last pixels (it ends on a whole one).
                EXPECT_TRUE(x > -1 && x < grid.width && y > -1 && y < grid.height && i > -1 &&
                            i < grid.count)
                    << PlaneName(kind) << " " << x << "," << y << "," << i;
            }
        }
    }
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        SCOPED_TRACE(PlaneName(kind));
        const PlaneGrid grid = GridOf(v, kind);
        const double middle = (grid.count - 1) / 2.0;
        const PlaneImage plane = Reformat(v, grid, middle);
        int shown = 0;
        for (int y = 0; y < plane.height; ++y)
            for (int x = 0; x < plane.width; ++x) {
                const float value =
                    plane.values[std::size_t(y) * std::size_t(plane.width) + std::size_t(x)];
                if (std::isnan(value)) continue;
                ++shown;
                ASSERT_NEAR(value, field(grid.At(x, y, middle)), 1.0) << x << "," << y;
            }
        EXPECT_GT(shown, plane.width);
    }
}

// 4 mm steps, one of 1.08 and then 7 mm steps: nothing is missing, and a
// plane between two slices takes its value from those two (a quadratic field
// shows any second interpolation).
TEST(Volume, UnevenSlicesAreSampledOnceFromTheTwoAround) {
    std::vector<double> zs;
    for (int k = 0; k < 5; ++k) zs.push_back(4.0 * k);
    for (int k = 0; k < 5; ++k) zs.push_back(17.08 + 7.0 * k);
    const auto field = [](const Vec3& p) { return p[2] * p[2] / 2; };
    TempDir dir;
    Stack stack;
    stack.size = 8;
    for (double z : zs) stack.positions.push_back({-4, -4, z});
    stack.value = field;
    const VolumeOutcome built = VolumeOfStack(dir, stack);
    ASSERT_TRUE(built.volume) << built.refusal;
    const Volume& v = *built.volume;
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0],
              "The slices are unevenly spaced (1.08 to 7.0 mm); each plane is sampled from the "
              "slices around it");
    const PlaneGrid grid = GridOf(v, PlaneKind::Coronal);
    double x = 0, y = 0, i = 0;
    grid.Locate({0, 0, 0}, x, y, i);
    const PlaneImage plane = Reformat(v, grid, std::round(i));
    for (int py = 0; py < plane.height; ++py) {
        const double z = grid.At(4, py, std::round(i))[2];
        const auto above = std::upper_bound(zs.begin(), zs.end(), z);
        if (above == zs.begin() || above == zs.end()) continue;
        const double z0 = *(above - 1), z1 = *above, t = (z - z0) / (z1 - z0);
        const double expected = std::floor(z0 * z0 / 2) * (1 - t) + std::floor(z1 * z1 / 2) * t;
        EXPECT_NEAR(plane.values[std::size_t(py) * std::size_t(plane.width) + 4], expected, 1.0)
            << "z " << z;
    }
}

TEST(Volume, WhatCannotBeAVolumeIsRefusedAndWhatIsOddIsNoted) {
    const auto flat = [](const Vec3&) { return 100.0; };
    struct Case {
        const char* name;
        std::function<void(Stack&)> change;
        std::string refusal;  // leading part; empty: built
        std::string note;     // leading part of the first note
    };
    const Case cases[] = {
        {"a missing slice", [](Stack& s) { s.positions.erase(s.positions.begin() + 4); }, "",
         "A slice seems to be missing"},
        {"uneven", [](Stack& s) { s.positions[4][2] += 0.6; }, "",
         "The slices are unevenly spaced"},
        {"two stacks",
         [](Stack& s) {
             const auto again = s.positions;
             s.positions.insert(s.positions.end(), again.begin(), again.end());
         },
         "The series holds more than one stack", ""},
        {"two images", [](Stack& s) { s.positions.resize(2); },
         "A volume needs at least three images", ""},
        {"far apart", [](Stack& s) { s.positions.back()[2] += 500; },
         "The images of the series lie too far apart", ""},
        // Geometry that would make planes past any memory, refused before
        // anything is allocated for them.
        {"spacings 10000 and 0.0001",
         [](Stack& s) {
             s.pixel = 0.0001;
             s.rowPixel = 10000;
         },
         "The series' geometry would make axial planes of 8 x 700,000,001 pixels", ""},
        {"no spacing", [](Stack& s) { s.pixel = 1e-9; }, "The series' geometry is not valid", ""},
        {"thin slices under wide pixels",
         [](Stack& s) {
             s.pixel = 25;
             s.positions = Axial(8, 0, 0.0101, 8);
         },
         "The series' geometry would make", ""},
        {"one of three a hundred metres off",
         [](Stack& s) {
             s.positions.resize(3);
             s.positions[1][2] = 1;
             s.positions[2][2] = 1e5;
         },
         "The series' geometry would make axial planes of 8 x 8 pixels, 100,001 of them", ""},
        {"positions past a kilometre", [](Stack& s) { s.positions.back()[2] = 1e12; },
         "The images' positions are not valid", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Stack stack;
        stack.size = 8;
        stack.positions = Axial(8, 0, 2, 8);
        stack.value = flat;
        c.change(stack);
        const auto series = ScanStack(dir, stack);
        ASSERT_TRUE(series.Holds());
        const VolumeOutcome built = BuildVolume(*series.Read());
        EXPECT_EQ(built.refusal.substr(0, c.refusal.size()), c.refusal) << built.refusal;
        if (!c.refusal.empty()) continue;
        ASSERT_TRUE(built.volume);
        ASSERT_FALSE(built.volume->notes.empty());
        EXPECT_EQ(built.volume->notes[0].substr(0, c.note.size()), c.note);
        EXPECT_NEAR(built.volume->sliceSpacing, 2.0, 0.1);
    }
}

// A DS value padded to an even length, as a sequence's item holds it.
std::string Ds(std::string text) {
    if (text.size() % 2) text += ' ';
    return text;
}

// An enhanced multi-frame file of 8 x 8 frames: two time points of five axial
// frames 2 mm apart, interleaved, each frame placed by its functional groups;
// the second time point's frames rescaled by 2. Frame values: 100 t + z.
void WriteEnhanced(const std::string& path, const std::string& syntax, int times = 2) {
    using testing_support::Explicit;
    using testing_support::Item;
    using testing_support::Raw;
    DicomFixture f = DicomFixture::Basic();
    f.rows = f.columns = 8;
    f.frames = 5 * times;
    f.transferSyntax = syntax;
    std::vector<std::uint16_t> samples;
    std::string perFrame;
    for (int frame = 0; frame < f.frames; ++frame) {
        const int time = frame % times + 1, z = 2 * (frame / times);
        samples.insert(samples.end(), 64, std::uint16_t(100 * time + z));
        perFrame += Item(
            Explicit(0x0020, 0x9111, "SQ",
                     Item(Explicit(0x0020, 0x9128, "UL", Raw(std::uint32_t(time))))) +
            Explicit(0x0020, 0x9113, "SQ",
                     Item(Explicit(0x0020, 0x0032, "DS", Ds("-4\\-4\\" + std::to_string(z))))) +
            Explicit(0x0028, 0x9145, "SQ",
                     Item(Explicit(0x0028, 0x1052, "DS", Ds("0")) +
                          Explicit(0x0028, 0x1053, "DS", Ds(time == 2 ? "2" : "1")) +
                          Explicit(0x0028, 0x1054, "LO", Ds("US")))));
    }
    f.Samples16(samples);
    f.With(0x0028, 0x0008, "IS", std::to_string(f.frames))
        .With(
            0x5200, 0x9229, "SQ",
            Item(Explicit(0x0020, 0x9116, "SQ",
                          Item(Explicit(0x0020, 0x0037, "DS", Ds("1\\0\\0\\0\\1\\0")))) +
                 Explicit(0x0028, 0x9110, "SQ", Item(Explicit(0x0028, 0x0030, "DS", Ds("1\\1"))))))
        .With(0x5200, 0x9230, "SQ", perFrame);
    testing_support::WriteDicom(path, f);
    // GDCM writes each frame's position from its own idea of the volume:
    // the file's are put back with DCMTK's dcmodify.
    std::string command = "dcmodify -nb";
    for (int frame = 0; frame < f.frames; ++frame)
        command += " -m \"(5200,9230)[" + std::to_string(frame) +
                   "].(0020,9113)[0].(0020,0032)=-4\\\\-4\\\\" +
                   std::to_string(2 * (frame / times)) + "\"";
    ASSERT_EQ(std::system((command + " " + path + " >/dev/null 2>&1").c_str()), 0);
}

// Read in the program and, JPEG-LS compressed, by the helper: the frames
// lie where their groups say, a stack at a time, with their own rescale.
TEST(Volume, AnEnhancedFileGivesOneStackAtATime) {
    for (const char* syntax : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.80"}) {
        SCOPED_TRACE(syntax);
        TempDir dir;
        WriteEnhanced(dir.File("enhanced.dcm"), syntax);
        CTarnCatalog c;
        c.SetFiles({dir.File("enhanced.dcm")});
        platform::ScriptedPrompts prompts;
        RunHeadless(c, prompts);
        const SharedSeries series = c.ShareSeries(0);
        ASSERT_TRUE(series.Holds());
        // A viewer steps through one stack, foot to head, then the next.
        std::vector<std::string> order;
        for (int i = 0; i < series.Read()->count; ++i) {
            const ImagePlace& place = series.Read()->Place(i);
            order.push_back(place.stack + " z " + std::to_string(int(place.position.at(2))));
        }
        EXPECT_EQ(order,
                  (std::vector<std::string>{"time 1 z 0", "time 1 z 2", "time 1 z 4", "time 1 z 6",
                                            "time 1 z 8", "time 2 z 0", "time 2 z 2", "time 2 z 4",
                                            "time 2 z 6", "time 2 z 8"}));
        for (int stack : {0, 1}) {
            SCOPED_TRACE(stack);
            const VolumeOutcome built = BuildVolume(*series.Read(), stack);
            ASSERT_TRUE(built.volume) << built.refusal;
            EXPECT_EQ(built.stacks, (std::vector<std::string>{"time 1", "time 2"}));
            const Volume& v = *built.volume;
            EXPECT_EQ(v.slices, 5);
            EXPECT_DOUBLE_EQ(v.sliceSpacing, 2.0);
            EXPECT_EQ(v.notes,
                      std::vector<std::string>{"Stack " + std::to_string(stack + 1) +
                                               " of 2 (time " + std::to_string(stack + 1) + ")"});
            const double slope = stack + 1, time = stack + 1;
            EXPECT_EQ(v.Sample({0, 0, 5}), slope * (100 * time + 5));
        }
        EXPECT_EQ(BuildVolume(*series.Read(), 2).refusal, "The series has no stack 3; it holds 2");
        // One time point: one stack, nothing to choose.
        WriteEnhanced(dir.File("single.dcm"), syntax, 1);
        CTarnCatalog single;
        single.SetFiles({dir.File("single.dcm")});
        RunHeadless(single, prompts);
        const VolumeOutcome one = BuildVolume(*single.ShareSeries(0).Read());
        ASSERT_TRUE(one.volume) << one.refusal;
        EXPECT_TRUE(one.stacks.empty());
        EXPECT_TRUE(one.volume->notes.empty());
        EXPECT_EQ(one.volume->Sample({0, 0, 5}), 105);
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand({"--scan", dir.File("enhanced.dcm"), "--reformat", "sagittal",
                                  "--bmp", dir.File("planes"), "--stack", "2"},
                                 out, err),
                  0)
            << out.str() << err.str();
        EXPECT_NE(out.str().find("note\tStack 2 of 2 (time 2)\n"), std::string::npos) << out.str();
    }
}

// A series whose planes would pass the bounds: the catalogue still comes,
// then one error line, and nothing is written.
TEST(ReformatCommand, ARefusedGeometryIsOneErrorLine) {
    TempDir dir;
    Stack stack;
    stack.size = 2;
    stack.pixel = 0.0001;
    stack.rowPixel = 10000;
    stack.positions = Axial(3, 0, 2, 2);
    stack.value = [](const Vec3&) { return 100.0; };
    ASSERT_TRUE(ScanStack(dir, stack).Holds());
    for (const char* plane : {"axial", "coronal", "sagittal"}) {
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand({"--scan", dir.path().string(), "--reformat", plane, "--bmp",
                                  dir.File("planes")},
                                 out, err),
                  1);
        EXPECT_NE(out.str().find("series\t"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("The series' geometry would make"), std::string::npos)
            << out.str();
        EXPECT_FALSE(std::filesystem::exists(dir.File("planes")) &&
                     !std::filesystem::is_empty(dir.File("planes")));
    }
}

TEST(ReformatCommand, WritesEveryPlaneOfTheKindAsBmp) {
    TempDir dir;
    ASSERT_TRUE(BoxSeries(dir).Holds());
    std::ostringstream out, err;
    ASSERT_EQ(RunScanCommand({"--scan", dir.path().string(), "--reformat", "coronal", "--bmp",
                              dir.File("planes")},
                             out, err),
              0)
        << out.str() << err.str();
    // 32 coronal planes of 32 x 23 (x across 32 mm, z across 22 mm) square pixels.
    const QImage middle(QString::fromStdString(dir.File("planes/coronal_016.bmp")));
    ASSERT_FALSE(middle.isNull());
    EXPECT_EQ(middle.size(), QSize(32, 23));
    EXPECT_TRUE(QImage(QString::fromStdString(dir.File("planes/coronal_031.bmp"))).width() == 32);
    EXPECT_TRUE(QImage(QString::fromStdString(dir.File("planes/coronal_032.bmp"))).isNull());
    // The box (x -6..6, z 0..10) is bright; superior at the top.
    EXPECT_GT(qGray(middle.pixel(16, 23 - 1 - 6 - 4)), 200);
    EXPECT_LT(qGray(middle.pixel(2, 10)), 30);
    EXPECT_LT(qGray(middle.pixel(16, 1)), 30);
    std::ostringstream badOut;
    EXPECT_EQ(RunScanCommand({"--scan", dir.path().string(), "--reformat", "oblique", "--bmp", "x"},
                             badOut, err),
              2);
}

// The reformat window open now, or null.
CReformatDlg* OpenedReformat() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CReformatDlg*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(ReformatWindow, OneCrosshairLinksThePanesAndTheWheelStepsAPlane) {
    TempDir dir;
    const SharedSeries series = BoxSeries(dir);
    ASSERT_TRUE(series.Holds());
    platform::ScriptedPrompts prompts;
    OpenReformat(series, prompts, nullptr);  // builds the volume as a job, then opens
    QPointer<CReformatDlg> dialog;
    ASSERT_EVENTUALLY((dialog = OpenedReformat()));
    dialog->resize(900, 800);
    QCoreApplication::processEvents();
    ReformatPane* axial = dialog->pane(PlaneKind::Axial);
    ReformatPane* coronal = dialog->pane(PlaneKind::Coronal);

    // A click in the axial pane moves the crosshair there: the coronal pane
    // now shows the plane through it.
    const double z = dialog->state().cross[2];
    const QPoint at = axial->WidgetPointOf({4, -2, z}).toPoint();
    testing_support::SendMouse(axial, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    testing_support::SendMouse(axial, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    EXPECT_NEAR(dialog->state().cross[0], 4, 0.5);
    EXPECT_NEAR(dialog->state().cross[1], -2, 0.5);
    EXPECT_NEAR(dialog->state().cross[2], z, 1e-9);
    double x = 0, y = 0, i = 0;
    coronal->grid().Locate(dialog->state().cross, x, y, i);
    EXPECT_NEAR(coronal->grid().At(x, y, std::round(i))[1], -2, 0.5);
    // The crosshair shows in the coronal pane at the same patient point.
    const QImage shown = coronal->Shown();
    const QPoint there = coronal->WidgetPointOf(dialog->state().cross).toPoint();
    EXPECT_EQ(shown.pixelColor(there + QPoint(0, 30)).blue(), 255);

    // The wheel in the coronal pane steps to the next plane back (planes lie
    // a millimetre apart, on whole millimetres here).
    const double y0 = dialog->state().cross[1];
    testing_support::SendWheel(coronal, -120);
    EXPECT_NEAR(dialog->state().cross[1], std::round(y0) + 1.0, 0.01);

    // Shared window and slab; W shows the volume's whole range instead, and
    // a preset or a window drag goes back to a window.
    testing_support::SendKey(dialog, Qt::Key_3);
    EXPECT_EQ(dialog->state().window.centre, CtPresets()[2].centre);
    // Beside the box (0 against its 1000): light grey in the lung window,
    // black when the range 0 to 1000 is spread over the greys.
    const QPoint beside = coronal->WidgetPointOf({-12, dialog->state().cross[1], -4}).toPoint();
    EXPECT_GT(qGray(coronal->Shown().pixel(beside)), 150);
    testing_support::SendKey(dialog, Qt::Key_W);
    EXPECT_LT(qGray(coronal->Shown().pixel(beside)), 20);
    testing_support::SendKey(dialog, Qt::Key_3);
    EXPECT_GT(qGray(coronal->Shown().pixel(beside)), 150);
    dialog->findChild<QDoubleSpinBox*>("slab")->setValue(10.0);
    EXPECT_EQ(dialog->state().slab, 10.0);

    prompts.QueuePick(dir.File("coronal.bmp"));
    dialog->SavePane(PlaneKind::Coronal);
    EXPECT_EQ(QImage(QString::fromStdString(dir.File("coronal.bmp"))).size(), coronal->size());
    dialog->close();
    ASSERT_EVENTUALLY(dialog.isNull());
}

// V in a viewer opens the planes through the image it shows, in the window
// it shows it with: what the radiologist was looking at stays in sight.
TEST(ReformatWindow, OpenedFromAViewerStartsWhereTheViewerIs) {
    TempDir dir;
    const SharedSeries series = BoxSeries(dir);
    ASSERT_TRUE(series.Holds());
    platform::ScriptedPrompts prompts;
    platform::MessageQueue parent;
    QPointer<CTarnImageBoxDlg> viewer =
        new CTarnImageBoxDlg(series, 0, 0, parent.handle(), nullptr, nullptr, &prompts);
    viewer->show();
    testing_support::SendKey(viewer, Qt::Key_2, Qt::NoModifier);  // a preset: the DICOM window
    for (int i = 0; i < 3; ++i) testing_support::SendWheel(viewer, -120);
    ASSERT_TRUE(viewer->window());
    const VoiWindow shownWith = *viewer->window();
    const double z = series.Read()->Place(viewer->image()).position.at(2);
    testing_support::SendKey(viewer, Qt::Key_V, Qt::NoModifier);
    QPointer<CReformatDlg> dialog;
    ASSERT_EVENTUALLY((dialog = OpenedReformat()));
    EXPECT_DOUBLE_EQ(dialog->state().cross[2], z);
    EXPECT_NEAR(dialog->state().cross[0], 0.0, 0.5);  // the middle of the image
    EXPECT_EQ(dialog->state().window.centre, shownWith.centre);
    EXPECT_EQ(dialog->state().window.width, shownWith.width);
    dialog->close();
    viewer->close();
    ASSERT_EVENTUALLY(dialog.isNull() && viewer.isNull());
}

// What the volume had to be resampled for is in the window, beside the planes.
TEST(ReformatWindow, SaysWhatWasResampled) {
    const double t = 15 * kPi / 180;
    const struct {
        const char* name;
        std::array<double, 6> orientation;
        bool gap;
        const char* says;
    } cases[] = {
        {"tilted", {1, 0, 0, 0, std::cos(t), -std::sin(t)}, false, "tilt corrected"},
        {"a slice missing", {1, 0, 0, 0, 1, 0}, true, "A slice seems to be missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Stack stack;
        stack.size = 8;
        stack.orientation = c.orientation;
        stack.positions = Axial(8, 0, 2, 8);
        if (c.gap) stack.positions.erase(stack.positions.begin() + 4);
        stack.value = Box;
        const SharedSeries series = ScanStack(dir, stack);
        ASSERT_TRUE(series.Holds());
        platform::ScriptedPrompts prompts;
        OpenReformat(series, prompts, nullptr);
        QPointer<CReformatDlg> dialog;
        ASSERT_EVENTUALLY((dialog = OpenedReformat()));
        const auto* notes = dialog->findChild<QLabel*>("notes");
        ASSERT_TRUE(notes);
        EXPECT_TRUE(notes->text().contains(c.says)) << notes->text().toStdString();
        dialog->close();
        ASSERT_EVENTUALLY(dialog.isNull());
    }
}

// An enhanced file of two time points opens the first; the Stack box opens
// the other in its place, at the same crosshair.
TEST(ReformatWindow, AStackBoxChoosesTheStackOfAnEnhancedFile) {
    TempDir dir;
    WriteEnhanced(dir.File("enhanced.dcm"), "1.2.840.10008.1.2.1");
    CTarnCatalog c;
    c.SetFiles({dir.File("enhanced.dcm")});
    platform::ScriptedPrompts prompts;
    RunHeadless(c, prompts);
    OpenReformat(c.ShareSeries(0), prompts, nullptr);
    QPointer<CReformatDlg> first;
    ASSERT_EVENTUALLY((first = OpenedReformat()));
    const auto notes = [](CReformatDlg* dialog) {
        return dialog->findChild<QLabel*>("notes")->text().toStdString();
    };
    EXPECT_NE(notes(first).find("Stack 1 of 2 (time 1)"), std::string::npos) << notes(first);
    auto* box = first->findChild<QComboBox*>("stack");
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 2);
    const Vec3 cross = first->state().cross;
    box->setCurrentIndex(1);
    emit box->activated(1);
    QPointer<CReformatDlg> second;
    ASSERT_EVENTUALLY(first.isNull() && (second = OpenedReformat()));
    EXPECT_NE(notes(second).find("Stack 2 of 2 (time 2)"), std::string::npos) << notes(second);
    EXPECT_EQ(second->state().cross, cross);
    EXPECT_EQ(second->findChild<QComboBox*>("stack")->currentIndex(), 1);
    second->close();
    ASSERT_EVENTUALLY(second.isNull());
}

TEST(ReformatWindow, ASeriesThatIsNoVolumeIsToldWhy) {
    TempDir dir;
    Stack stack;
    stack.size = 8;
    stack.positions = Axial(2, 0, 2, 8);
    stack.value = Box;
    const SharedSeries series = ScanStack(dir, stack);
    platform::ScriptedPrompts prompts;
    OpenReformat(series, prompts, nullptr);
    ASSERT_EVENTUALLY(!prompts.Messages().empty());
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{"A volume needs at least three images; the series has 2"});
    EXPECT_FALSE(OpenedReformat());
}

}  // namespace
