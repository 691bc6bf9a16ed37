/*
 * Tests the measurement code from its pure parts up to the command line. Calibration is chosen
 * from text fields, and lengths, angles and region statistics are worked out in millimetres.
 * Labels and CSV rows are formatted, and the viewer's tool state turns presses, drags and releases
 * into measurements. The MeasureCommand tests write DICOM files with the fixture helpers, run
 * RunScanCommand with --scan and --measure, and compare only the measure and error lines of its
 * output. The last test checks the numbers against pydicom and numpy, run through python3 on
 * pydicom's own test files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "corvane/app/scan_command.h"
#include "corvane/measure/measure_cache.h"
#include "corvane/measure/measure_csv.h"
#include "corvane/measure/measure_result.h"
#include "corvane/measure/measure_tools.h"
#include "corvane/measure/region_stats.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

TEST(Calibration, ComesFromTheFileAndSaysFromWhere) {
    using B = CalibrationBasis;
    // Each case gives the five texts and the calibration expected from them. The first pair is
    // read row then column (0.5 row, 0.75 column), while the expected struct lists column before
    // row. With magnification, 0.2 / 1.25 = 0.16 on both axes, and a factor below one leaves the
    // detector spacing as it is.
    const struct {
        const char* name;
        CalibrationTexts texts;
        Calibration expected;
    } cases[] = {
        {"pixel spacing, row first", {"0.5", "0.75", "", "", ""}, {B::PixelSpacing, 0.75, 0.5, {}}},
        {"pixel spacing wins over the detector's",
         {"0.5", "0.5", "0.2", "0.2", "1.25"},
         {B::PixelSpacing, 0.5, 0.5, {}}},
        {"detector only", {"", "", "0.2", "0.1", ""}, {B::Detector, 0.1, 0.2, {}}},
        {"detector and magnification",
         {"", "", "0.2", "0.2", "1.25"},
         {B::Magnified, 0.16, 0.16, {}}},
        {"a factor below one is no magnification",
         {"", "", "0.2", "0.2", "0.5"},
         {B::Detector, 0.2, 0.2, {}}},
        {"none", {}, {}},
        {"zero", {"0", "0", "", "", ""}, {}},
        {"negative", {"-0.5", "0.5", "", "", ""}, {}},
        {"not a number", {"abc", "0.5", "", "", ""}, {}},
        {"one value only", {"0.5", "", "", "", ""}, {}},
        {"absurd", {"1e9", "1e9", "", "", ""}, {}},
    };
    // Every rejected input must give back the fields of a default-constructed Calibration: empty,
    // zero, negative, unparsable, half given or absurdly large.
    for (const auto& c : cases) {
        const Calibration got = CalibrationOf(c.texts);
        EXPECT_EQ(got.basis, c.expected.basis) << c.name;
        EXPECT_DOUBLE_EQ(got.column, c.expected.column) << c.name;
        EXPECT_DOUBLE_EQ(got.row, c.expected.row) << c.name;
    }
    EXPECT_EQ(BasisWords(B::Detector), "mm at detector");
    EXPECT_EQ(BasisWords(B::Magnified), "mm (magnification corrected)");
    EXPECT_EQ(LengthUnit({}), "px");
    // A line of 10 px said to be 25 mm: anisotropic pixels keep their shape.
    const Calibration user = UserCalibration({B::PixelSpacing, 0.75, 0.5, {}}, 7.5, 15.0);
    // Both spacings scale by one factor, 15 / 7.5 = 2, so 0.75 and 0.5 become 1.5 and 1.0, and the
    // basis turns to User.
    EXPECT_EQ(user.basis, B::User);
    EXPECT_DOUBLE_EQ(user.column, 1.5);
    EXPECT_DOUBLE_EQ(user.row, 1.0);
    // With 0.0 as the first length no factor can be formed, and the result falls back to the
    // Pixels basis.
    EXPECT_EQ(UserCalibration({}, 0.0, 15.0).basis, B::Pixels);
}

TEST(Geometry, LengthsAndAnglesAreInMillimetresWherePixelsAreNotSquare) {
    const Calibration aniso{CalibrationBasis::PixelSpacing, 0.75, 0.5, {}};
    const Calibration none{};
    // Points are column then row. 4 columns of 0.75 mm and 3 rows of 0.5 mm give 3 and 1.5 mm,
    // hence sqrt(9 + 2.25); without calibration the same points are 5 px apart.
    EXPECT_DOUBLE_EQ(DistanceOf({0, 0}, {4, 3}, aniso), std::sqrt(9.0 + 2.25));
    EXPECT_DOUBLE_EQ(DistanceOf({0, 0}, {4, 3}, none), 5.0);
    const double degrees = 180.0 / std::acos(-1.0);
    // The middle point is the vertex. On anisotropic pixels the arm to (1, 1) becomes (0.75, 0.5)
    // mm, so the angle is atan(0.5 / 0.75) rather than 45 degrees.
    EXPECT_NEAR(AngleOf({1, 0}, {0, 0}, {1, 1}, none), 45.0, 1e-12);
    EXPECT_NEAR(AngleOf({1, 0}, {0, 0}, {1, 1}, aniso), std::atan(0.5 / 0.75) * degrees, 1e-12);
    EXPECT_NEAR(AngleOf({1, 0}, {0, 0}, {-1, 0}, none), 180.0, 1e-12);
    // An arm of zero length gives exactly 0 rather than NaN.
    EXPECT_EQ(AngleOf({0, 0}, {0, 0}, {1, 0}, none), 0.0);
}

// A label says once what its millimetres rest on.
TEST(MeasureLabel, SaysTheBasisOnce) {
    const struct {
        const char* unit;
        const char* basis;
        const char* length;
        const char* area;
    } cases[] = {
        {"mm", "mm", "59.656 mm", "Area 12 mm² (48 px)"},
        {"mm", "mm at detector", "59.656 mm at detector", "Area 12 mm² at detector (48 px)"},
        {"mm", "mm (magnification corrected)", "59.656 mm (magnification corrected)",
         "Area 12 mm² (magnification corrected) (48 px)"},
        {"mm", "calibrated", "59.656 mm (calibrated)", "Area 12 mm² (calibrated) (48 px)"},
        {"cm", "ultrasound region", "59.656 cm (ultrasound region)",
         "Area 12 cm² (ultrasound region) (48 px)"},
        {"px", "px", "59.656 px", "Area 12 px² (48 px)"},
    };
    for (const auto& c : cases) {
        // When the basis equals the unit nothing is added. When it starts with the unit, the rest
        // of the basis follows the number; otherwise the basis goes in parentheses.
        const MeasureResult length{MeasureKind::Distance, {59.656}, {c.unit}, c.basis, ""};
        EXPECT_EQ(MeasureLabel(length), std::vector<std::string>{c.length}) << c.basis;
        const std::string square = std::string(c.unit) + "²";
        // Region numbers are mean, deviation, minimum, maximum, area and pixel count, and the
        // area's unit is the second unit. Only the last label line is checked: the basis suffix
        // follows the squared unit, and the count is in px.
        const MeasureResult area{
            MeasureKind::Ellipse, {1, 2, 0, 3, 12, 48}, {"HU", square}, c.basis, ""};
        EXPECT_EQ(MeasureLabel(area).back(), c.area) << c.basis;
    }
}

TEST(MeasureSpec, ReadsWhatTheCommandLineWrites) {
    // @N counts as the viewer does: @2 is the second image.
    const auto ellipse = ParseMeasureSpec("ellipse:4,3,2,1@2");
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->image, 1);
    EXPECT_EQ(ellipse->measurement.kind, MeasureKind::Ellipse);
    // An ellipse is kept as its centre and the centre plus both radii: (4, 3) and (4 + 2, 3 + 1).
    EXPECT_EQ(ellipse->measurement.points, (std::vector<ImagePoint>{{4, 3}, {6, 4}}));
    const auto angle = ParseMeasureSpec("angle:1,0,0,0,1.5,-1");
    ASSERT_TRUE(angle);
    EXPECT_EQ(angle->measurement.points.size(), 3u);
    // Rejected inputs are a wrong count of numbers, a non-number or NaN, a zero radius, and an
    // image index that is empty, negative or zero. The names polygon and line, a missing colon and
    // a trailing comma are rejected too.
    for (const char* bad : {"distance:1,2,3", "distance:1,2,3,x", "ellipse:1,1,0,2", "probe:1,2@",
                            "probe:1,2@-1", "probe:1,2@0", "polygon:0,0,1,1", "line:0,0,1,1",
                            "probe", "probe:nan,1", "distance:1,2,3,4,"}) {
        EXPECT_FALSE(ParseMeasureSpec(bad)) << bad;
    }
}

// A 5 x 5 image of value 10 r + c, with a pixel size of 0.5 x 2 mm.
ModalityImage Ramp() {
    // With 0.5 mm columns and 2 mm rows each pixel covers 1 mm², so below an area in mm² equals
    // the pixel count.
    ModalityImage image;
    image.columns = image.rows = 5;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) image.values.push_back(10.0 * r + c);
    // All padding flags start at zero, so every pixel counts until a test sets one.
    image.padding.assign(25, 0);
    image.units = "HU";
    image.calibration = {CalibrationBasis::PixelSpacing, 0.5, 2.0, {}};
    return image;
}

TEST(RegionStats, CountOnlyThePixelsInsideAndNeverPadding) {
    ModalityImage image = Ramp();
    // Centre (2, 2), radii 2 and 1: row 2 whole, and the centre column of rows 1 and 3.
    const Measurement ellipse{MeasureKind::Ellipse, {{2, 2}, {4, 3}}};
    // Values 20 to 24 plus 12 and 32 sum to 154, a mean of 22. The squared deviations
    // 4+1+0+1+4+100+100 = 210, divided by 7, give variance 30, so the deviation divides by the
    // count, not the count minus one.
    RegionStats s = StatsOf(image, ellipse);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.pixels, 7u);
    EXPECT_DOUBLE_EQ(s.channels[0].mean, 22.0);
    EXPECT_DOUBLE_EQ(s.channels[0].deviation, std::sqrt(30.0));
    EXPECT_EQ(s.channels[0].minimum, 12.0);
    EXPECT_EQ(s.channels[0].maximum, 32.0);
    EXPECT_DOUBLE_EQ(s.area, 7.0);
    // Flagging the centre value 22 as padding leaves six values with the same mean 22, and 210 / 6
    // = 35.
    image.padding[2 * 5 + 2] = 1;
    s = StatsOf(image, ellipse);
    EXPECT_EQ(s.pixels, 6u);
    EXPECT_DOUBLE_EQ(s.channels[0].deviation, std::sqrt(35.0));
    // Corners given either way round; a region over the edge counts what lies inside.
    s = StatsOf(image, {MeasureKind::Rectangle, {{4, 4}, {3, 3}}});
    EXPECT_EQ(s.pixels, 4u);
    // Pixels 33, 34, 43 and 44 average 38.5.
    EXPECT_DOUBLE_EQ(s.channels[0].mean, 38.5);
    s = StatsOf(image, {MeasureKind::Rectangle, {{-10, -10}, {0, 0}}});
    // Of the corner from (-10, -10) to (0, 0), only pixel (0, 0) lies on the image.
    EXPECT_EQ(s.pixels, 1u);
    // A triangle: the centres on or left of its slanted side.
    s = StatsOf(image, {MeasureKind::Polygon, {{-0.5, -0.5}, {4.5, -0.5}, {-0.5, 4.5}}});
    EXPECT_EQ(s.pixels, 10u);
    // Colour: each channel on its own.
    ModalityImage colour;
    colour.columns = 2, colour.rows = 1;
    colour.colour = {0x102030, 0x302010};
    s = StatsOf(colour, {MeasureKind::Rectangle, {{0, 0}, {1, 0}}});
    ASSERT_EQ(s.channels.size(), 3u);
    // Each packed value gives three 8-bit channels. The middle byte is the same in both pixels, so
    // that channel's deviation is 0, while the outer channels hold 16 and 48 in some order, giving
    // mean 32 and minimum 16.
    EXPECT_EQ(s.channels[0].mean, 32.0);
    EXPECT_EQ(s.channels[1].deviation, 0.0);
    EXPECT_EQ(s.channels[2].minimum, 16.0);
}

// Kept results never outlive what they were worked out from: a moved
// point, a new calibration or another image gives new numbers.
TEST(MeasureCache, KeepsResultsOnlyWhileTheyHold) {
    ModalityImage image = Ramp();
    MeasureCache cache;
    const Measurement square{MeasureKind::Rectangle, {{0, 0}, {1, 1}}};
    const Measurement line{MeasureKind::Distance, {{0, 0}, {4, 0}}};
    const auto same = [](const MeasureResult& a, const MeasureResult& b) {
        return a.numbers == b.numbers && a.units == b.units && a.basis == b.basis;
    };
    // Each kept result must match a fresh Measure of the same image and measurement.
    EXPECT_TRUE(same(cache.Of(image, square), Measure(image, square)));
    EXPECT_TRUE(same(cache.Of(image, line), Measure(image, line)));
    EXPECT_EQ(cache.Of(image, line).numbers.at(0), 2.0);  // 4 columns of 0.5 mm
    Measurement moved = square;
    moved.points[1] = {2, 2};
    // Moving one corner must give the bigger square's numbers, not the kept ones.
    EXPECT_TRUE(same(cache.Of(image, moved), Measure(image, moved)));
    image.calibration = {CalibrationBasis::User, 1.0, 1.0, {}};
    // A new calibration alone changes the line from 2 to 4, one unit for each of the 4 columns,
    // and the User basis is named "calibrated".
    EXPECT_EQ(cache.Of(image, line).numbers.at(0), 4.0);
    EXPECT_EQ(cache.Of(image, line).basis, "calibrated");
    cache.Of(image, square);
    for (double& v : image.values) v += 100;  // the next image
    // The pixel values change while the measurement and calibration stay the same, and Forget is
    // called before the square is asked for again.
    cache.Forget();
    EXPECT_TRUE(same(cache.Of(image, square), Measure(image, square)));
}

TEST(MeasureCsv, OneRowForEachNumberWithItsUnitAndBasis) {
    // The first argument is the image number written at the head of every row.
    const std::string csv = MeasurementsCsv(3,
                                            {{MeasureKind::Distance, {{0, 0}, {4, 0}}},
                                             {MeasureKind::Rectangle, {{0, 0}, {1, 0}}},
                                             {MeasureKind::Probe, {{9, 9}}}},
                                            Ramp());
    // Rows end in CRLF, text fields are quoted and numbers are not. The rect over values 0 and 1
    // gives mean 0.5, deviation 0.5 and 2 mm² from two 1 mm² pixels, and the pixel count has an
    // empty unit. A probe off the 5 x 5 image leaves value and unit empty.
    EXPECT_EQ(csv,
              "image,tool,quantity,value,unit,basis,points\r\n"
              "3,distance,\"length\",2,\"mm\",\"mm\",\"0 0;4 0\"\r\n"
              "3,rect,\"mean\",0.5,\"HU\",\"mm\",\"0 0;1 0\"\r\n"
              "3,rect,\"standard deviation\",0.5,\"HU\",\"mm\",\"0 0;1 0\"\r\n"
              "3,rect,\"minimum\",0,\"HU\",\"mm\",\"0 0;1 0\"\r\n"
              "3,rect,\"maximum\",1,\"HU\",\"mm\",\"0 0;1 0\"\r\n"
              "3,rect,\"area\",2,\"mm²\",\"mm\",\"0 0;1 0\"\r\n"
              "3,rect,\"pixel count\",2,\"\",\"mm\",\"0 0;1 0\"\r\n"
              "3,probe,\"not measured\",,,\"outside the image\",\"9 9\"\r\n");
}

TEST(ViewerMeasurements, DrawSelectMoveAndDeleteOnTheirOwnImage) {
    ViewerMeasurements m;
    m.Press(0, {1, 1}, 1.0);  // no tool: nothing
    EXPECT_TRUE(m.On(0).empty());
    m.SetTool(MeasureTool::Distance);
    m.Press(0, {1, 1}, 1.0);
    m.Drag(0, {5, 1});
    // Release returns nothing for an ordinary measurement. The line ends at the release point, not
    // the last drag point, and belongs to image 0 only.
    EXPECT_FALSE(m.Release(0, {5, 4}));
    ASSERT_EQ(m.On(0).size(), 1u);
    EXPECT_EQ(m.On(0)[0].points, (std::vector<ImagePoint>{{1, 1}, {5, 4}}));
    EXPECT_TRUE(m.On(1).empty());
    // Taken, it moves whole with the drag; a miss takes nothing.
    EXPECT_FALSE(m.Take(0, {30, 30}, 1.0));
    // The line from (1, 1) to (5, 4) passes through (3, 2.5), so (3, 2.6) takes it; (30, 30) is
    // far from it.
    EXPECT_TRUE(m.Take(0, {3, 2.6}, 1.0));
    // Release at (4, 3.6) is one column and one row from the take point, so both ends shift by (1,
    // 1).
    m.Release(0, {4, 3.6});
    ASSERT_EQ(m.On(0).size(), 1u);
    EXPECT_EQ(m.On(0)[0].points, (std::vector<ImagePoint>{{2, 2}, {6, 5}}));
    // The tool's press draws, also where it starts on a measurement.
    m.Press(0, {3, 2.6}, 1.0);
    m.Release(0, {9, 2.6});
    ASSERT_EQ(m.On(0).size(), 2u);
    EXPECT_EQ(m.On(0)[1].points, (std::vector<ImagePoint>{{3, 2.6}, {9, 2.6}}));
    // DeleteSelected succeeds right after drawing, and the count below is back to 1.
    EXPECT_TRUE(m.DeleteSelected(0));
    // A click without a drag draws nothing.
    m.Press(0, {20, 20}, 1.0);
    m.Release(0, {20, 20});
    EXPECT_EQ(m.On(0).size(), 1u);
    // An angle: one arm, then the other from the vertex.
    m.SetTool(MeasureTool::Angle);
    m.Press(0, {10, 0}, 1.0);
    m.Release(0, {10, 10});
    m.Press(0, {20, 10}, 1.0);
    // This click has no drag, yet it completes the angle. The first press and release gave the arm
    // from (10, 0) to the vertex (10, 10), and this press gives the third point.
    m.Release(0, {20, 10});
    ASSERT_EQ(m.On(0).size(), 2u);
    EXPECT_EQ(m.On(0)[1].points, (std::vector<ImagePoint>{{10, 0}, {10, 10}, {20, 10}}));
    EXPECT_TRUE(m.DeleteSelected(0));
    EXPECT_EQ(m.On(0).size(), 1u);
    // With the angle gone nothing is selected, so a second delete fails.
    EXPECT_FALSE(m.DeleteSelected(0));
    // A calibration line is handed back, not kept.
    m.SetTool(MeasureTool::Calibrate);
    m.Press(0, {30, 30}, 1.0);
    const auto line = m.Release(0, {40, 30});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->points, (std::vector<ImagePoint>{{30, 30}, {40, 30}}));
    EXPECT_EQ(m.On(0).size(), 1u);
}

// --scan FILE --measure ...: the measure lines of the output.
std::string MeasureLines(const std::string& file, const std::vector<std::string>& specs,
                         int expectedStatus = 0) {
    // The specs follow --measure as separate arguments.
    std::vector<std::string> arguments{"--scan", file, "--measure"};
    arguments.insert(arguments.end(), specs.begin(), specs.end());
    std::ostringstream out, err;
    // A status other than the expected one fails the test with both streams shown.
    EXPECT_EQ(RunScanCommand(arguments, out, err), expectedStatus) << out.str() << err.str();
    std::istringstream lines(out.str());
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 is a prefix test. Only lines starting with "measure" or "error"
        // and a tab are kept, each ending in a newline.
        if (line.rfind("measure\t", 0) == 0 || line.rfind("error\t", 0) == 0) kept += line + "\n";
    }
    return kept;
}

DicomFixture WithoutSpacing() {
    DicomFixture f = DicomFixture::Basic();
    // Drops every (0028,0030) Pixel Spacing element of the basic fixture, so each test adds only
    // the calibration source it wants.
    f.elements.erase(
        std::remove_if(f.elements.begin(), f.elements.end(),
                       [](const auto& e) { return e.group == 0x0028 && e.element == 0x0030; }),
        f.elements.end());
    return f;
}

TEST(MeasureCommand, ACtInHounsfieldUnitsOnAnisotropicPixelsWithPadding) {
    // Scanners pad signed images with a negative value and unsigned ones
    // with 0 (their rescale intercept makes it -1024 HU): both are padding.
    const struct {
        const char* name;
        bool isSigned;
        std::uint16_t padding;
    } cases[] = {{"signed", true, std::uint16_t(std::int16_t(-2000))}, {"unsigned", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // 8 x 6, stored 1000 + 10 r + c (HU -24 + 10 r + c); the first pixel is padding.
        DicomFixture f = WithoutSpacing();
        f.rows = 6, f.columns = 8, f.isSigned = c.isSigned;
        std::vector<std::uint16_t> stored;
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 8; ++col) stored.push_back(std::uint16_t(1000 + 10 * r + col));
        // Pixel (0, 0) gets the padding value, which the (0028,0120) element below declares.
        stored[0] = c.padding;
        f.Samples16(stored);
        // The padding value is written as its two raw bytes in host order. Intercept -1024 and
        // slope 1 make the stored 1001 at (1, 0) read -23 HU. Spacing 0.5\0.75 gives 0.5 mm rows
        // and 0.75 mm columns.
        f.With(0x0028, 0x0120, c.isSigned ? "SS" : "US",
               std::string(reinterpret_cast<const char*>(&c.padding), 2))
            .With(0x0028, 0x1052, "DS", "-1024")
            .With(0x0028, 0x1053, "DS", "1")
            .With(0x0028, 0x0030, "DS", "0.5\\0.75");
        testing_support::WriteDicom(dir.File("ct.dcm"), f);
        // The distance, 4 x 0.75 by 3 x 0.5, is sqrt(11.25) = 3.354, and the angle's arm (0.75,
        // 0.5) gives atan(2/3) = 33.69. The rect skips the padding and averages -23, -14 and -13
        // to -16.667 over 3 pixels of 0.375 mm². The ellipse holds 8 to 12 from row 3 plus 0 and
        // 20: mean 10, deviation sqrt(30), area 7 x 0.375.
        EXPECT_EQ(MeasureLines(dir.File("ct.dcm"),
                               {"probe:1,0", "probe:0,0", "distance:0,0,4,3", "angle:1,0,0,0,1,1",
                                "rect:0,0,1,1", "ellipse:4,3,2,1"}),
                  "measure\tprobe\t-23\tHU\tmm\n"
                  "measure\tprobe\tpadding\n"
                  "measure\tdistance\t3.354\tmm\tmm\n"
                  "measure\tangle\t33.69\tdegrees\tmm\n"
                  "measure\tregion\t-16.667\t4.497\t-23\t-13\t1.125\t3\tHU\tmm²\tmm\n"
                  "measure\tregion\t10\t5.477\t0\t20\t2.625\t7\tHU\tmm²\tmm\n");
        // @1 names the first image, the same as giving no @.
        EXPECT_EQ(MeasureLines(dir.File("ct.dcm"), {"probe:1,0@1"}),
                  "measure\tprobe\t-23\tHU\tmm\n");
        // A region of padding alone says so; one off the image says that.
        EXPECT_EQ(MeasureLines(dir.File("ct.dcm"), {"rect:0,0,0,0", "rect:20,20,21,21"}),
                  "measure\tregion\tonly padding inside\n"
                  "measure\tregion\tno pixel of the image inside\n");
        // Image 2 of a one-image series exits with status 1 and an error line.
        EXPECT_EQ(MeasureLines(dir.File("ct.dcm"), {"probe:1,1@2"}, 1),
                  "error\tprobe\tThe first series has no image 2\n");
    }
}

// --series N measures the series the Nth series line names.
TEST(MeasureCommand, TheSeriesIsChosenByItsLine) {
    TempDir dir;
    for (int series = 0; series < 2; ++series) {
        DicomFixture f = WithoutSpacing();
        f.rows = f.columns = 2;
        // Each file's one nonzero pixel, 100 or 200, shows which series was read; the series
        // numbers are 1 and 2.
        f.Samples16({std::uint16_t(100 * (series + 1)), 0, 0, 0});
        f.With(0x0020, 0x0011, "IS", std::to_string(series + 1));
        testing_support::WriteDicom(dir.File("s" + std::to_string(series) + ".dcm"), f);
    }
    const struct {
        const char* series;
        int status;
        std::string line;
    } cases[] = {
        {"0", 0, "measure\tprobe\t100\tHU\tpx\n"},
        {"1", 0, "measure\tprobe\t200\tHU\tpx\n"},
        {"2", 1, "error\tprobe\tThere is no series 2\n"},
    };
    // --series counts from 0, so 0 and 1 pick the two files, and 2 is out of range with status 1.
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand({"--scan", dir.path().string(), "--measure", "probe:0,0",
                                  "--series", c.series},
                                 out, err),
                  c.status);
        // The output holds more than the probe line, so the test looks for the line rather than
        // comparing the whole text.
        EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    }
}

// A rescale past what a number holds: no inf or nan, a sentence instead;
// huge but finite values in a short form.
TEST(MeasureCommand, ValuesThatOverflowAreSaidNotPrinted) {
    const struct {
        const char* slope;
        const char* probe;
        const char* region;
    } cases[] = {
        {"1e308", "measure\tprobe\tout of range (the image's rescale or calibration overflows)",
         "measure\tregion\tout of range (the image's rescale or calibration overflows)"},
        // The value fits; its square, in the standard deviation, does not.
        {"1e300", "measure\tprobe\t1.011e+303\tHU\tmm",
         "measure\tregion\tout of range (the image's rescale or calibration overflows)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DicomFixture f = WithoutSpacing();
        f.rows = 2, f.columns = 2;
        f.Samples16({1010, 1011, 1020, 1021});
        // With intercept 0, the stored 1011 at (1, 0) times 1e300 is 1.011e303, still finite,
        // while times 1e308 it overflows.
        f.With(0x0028, 0x1052, "DS", "0").With(0x0028, 0x1053, "DS", c.slope);
        f.With(0x0028, 0x0030, "DS", "1\\1");
        testing_support::WriteDicom(dir.File("ct.dcm"), f);
        // The rect covers stored 1010 and 1011, whose squares at slope 1e300 exceed the range of a
        // double.
        EXPECT_EQ(MeasureLines(dir.File("ct.dcm"), {"probe:1,0", "rect:0,0,1,0"}),
                  std::string(c.probe) + "\n" + c.region + "\n")
            << c.slope;
    }
}

TEST(MeasureCommand, ProjectionImagesSayWhatTheirMillimetresAre) {
    const struct {
        const char* name;
        std::vector<testing_support::FixtureElement> elements;
        std::string expected;
    } cases[] = {
        {"detector", {{0x0018, 0x1164, "DS", "0.2\\0.2"}}, "1\tmm\tmm at detector"},
        // Rows 0.1 mm apart, columns 0.2: 3 columns and 4 rows make 0.6 and 0.4 mm.
        {"anisotropic detector", {{0x0018, 0x1164, "DS", "0.1\\0.2"}}, "0.721\tmm\tmm at detector"},
        {"magnified",
         {{0x0018, 0x1164, "DS", "0.2\\0.2"}, {0x0018, 0x1114, "DS", "1.25"}},
         "0.8\tmm\tmm (magnification corrected)"},
        {"patient plane wins",
         {{0x0018, 0x1164, "DS", "0.2\\0.2"}, {0x0028, 0x0030, "DS", "0.1\\0.1"}},
         "0.5\tmm\tmm"},
        {"none", {}, "5\tpx\tpx"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DicomFixture f = WithoutSpacing();
        f.rows = f.columns = 8;
        f.Samples16(testing_support::Ramp16(64));
        // A CR image whose only spacing is (0018,1164) gives millimetres at the detector.
        f.With(0x0008, 0x0060, "CS", "CR");
        for (const auto& e : c.elements) f.With(e.group, e.element, e.vr, e.value);
        testing_support::WriteDicom(dir.File("x.dcm"), f);
        // 3 columns and 4 rows are 5 px, which is 1 mm at 0.2 mm and 0.8 mm after dividing by
        // 1.25. A (0028,0030) of 0.1 gives 0.5 mm, and the anisotropic case is sqrt(0.36 + 0.16) =
        // 0.721.
        EXPECT_EQ(MeasureLines(dir.File("x.dcm"), {"distance:0,0,3,4"}),
                  "measure\tdistance\t" + c.expected + "\n")
            << c.name;
    }
}

using testing_support::Explicit;
using testing_support::Item;
using testing_support::Raw;

// A region of an ultrasound image: columns x0..x1 of every row, deltas in
// units (3: cm).
std::string UltrasoundRegion(std::uint32_t x0, std::uint32_t x1, std::uint16_t units,
                             double delta) {
    // The item holds bounds (x0, 0) to (x1, 9), one units code and one physical delta for both
    // directions, with the UL, US and FD values written as raw binary.
    return Item(
        Explicit(0x0018, 0x6018, "UL", Raw(x0)) + Explicit(0x0018, 0x601A, "UL", Raw(0u)) +
        Explicit(0x0018, 0x601C, "UL", Raw(x1)) + Explicit(0x0018, 0x601E, "UL", Raw(9u)) +
        Explicit(0x0018, 0x6024, "US", Raw(units)) + Explicit(0x0018, 0x6026, "US", Raw(units)) +
        Explicit(0x0018, 0x602C, "FD", Raw(delta)) + Explicit(0x0018, 0x602E, "FD", Raw(delta)));
}

TEST(MeasureCommand, SpacingInSequencesUltrasoundRegionsAndFunctionalGroups) {
    // Read in process and, JPEG-LS compressed, by the helper: both read the sequences.
    for (const char* syntax : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.80"}) {
        SCOPED_TRACE(syntax);
        TempDir dir;
        DicomFixture us = WithoutSpacing();
        us.rows = us.columns = 10;
        us.transferSyntax = syntax;
        us.Samples16(testing_support::Ramp16(100));
        us.With(0x0008, 0x0060, "CS", "US")
            .With(0x0018, 0x6011, "SQ",
                  UltrasoundRegion(0, 4, 3, 0.01) + UltrasoundRegion(5, 9, 0, 1.0));
        testing_support::WriteDicom(dir.File("us.dcm"), us);
        // The first region's 0.01 cm is 0.1 mm per pixel, so 5 px is 0.5 mm. The rect over values
        // 0, 1, 10 and 11 gives mean 5.5, deviation sqrt(25.25) = 5.025 and area 4 x 0.01 mm²,
        // with an empty value unit.
        EXPECT_EQ(MeasureLines(dir.File("us.dcm"),
                               {"distance:0,0,3,4", "distance:0,0,8,0", "rect:0,0,1,1"}),
                  "measure\tdistance\t0.5\tmm\tultrasound region\n"
                  "measure\tdistance\t8\tpx\tpx\n"  // across two regions: no millimetres
                  "measure\tregion\t5.5\t5.025\t0\t11\t0.04\t4\t\tmm²\tultrasound region\n");

        DicomFixture enhanced = WithoutSpacing();
        enhanced.rows = enhanced.columns = 8;
        enhanced.transferSyntax = syntax;
        enhanced.Samples16(testing_support::Ramp16(64));
        enhanced.With(0x5200, 0x9229, "SQ",
                      Item(Explicit(0x0028, 0x9110, "SQ",
                                    Item(Explicit(0x0028, 0x0030, "DS", "0.4\\0.60")))));
        testing_support::WriteDicom(dir.File("enhanced.dcm"), enhanced);
        // The spacing sits in (5200,9229) Shared Functional Groups inside (0028,9110) Pixel
        // Measures. Rows of 0.4 and columns of 0.6 mm make 1.6 and 1.8 mm, and sqrt(5.8) = 2.408.
        EXPECT_EQ(MeasureLines(dir.File("enhanced.dcm"), {"distance:0,0,3,4"}),
                  "measure\tdistance\t2.408\tmm\tmm\n");
    }
}

// A Real World Value Mapping's units: named ones are printed; UCUM's "1",
// the code of no units (as Philips MR writes it), prints nothing.
TEST(MeasureCommand, MappedUnitsAndNoUnits) {
    // Each code ends in a space that pads it to an even length, as DICOM values need, and the
    // printed unit is trimmed.
    for (const auto& [code, shown] : {std::pair{"mm2/s ", "mm2/s"}, {"1 ", ""}}) {
        SCOPED_TRACE(code);
        TempDir dir;
        DicomFixture f = WithoutSpacing();
        f.rows = f.columns = 2;
        f.Samples16({7, 7, 7, 7});
        // (0040,9096) Real World Value Mapping holds (0040,08EA) Measurement Units Code, whose
        // (0008,0100) Code Value gives the unit.
        f.With(0x0008, 0x0060, "CS", "MR")
            .With(0x0040, 0x9096, "SQ",
                  Item(Explicit(0x0040, 0x08EA, "SQ", Item(Explicit(0x0008, 0x0100, "SH", code)))));
        testing_support::WriteDicom(dir.File("mr.dcm"), f);
        EXPECT_EQ(MeasureLines(dir.File("mr.dcm"), {"probe:0,0"}),
                  "measure\tprobe\t7\t" + std::string(shown) + "\tpx\n");
    }
}

TEST(MeasureCommand, ColourRegionsGiveEachChannel) {
    TempDir dir;
    DicomFixture f = WithoutSpacing();
    f.rows = 1, f.columns = 2;
    f.Rgb8(std::string("\x10\x20\x30\x30\x20\x10", 6));
    testing_support::WriteDicom(dir.File("rgb.dcm"), f);
    // The region line lists mean, deviation, minimum and maximum for each of the three channels in
    // turn, then area and count. The probe lists the three channels of pixel (1, 0).
    EXPECT_EQ(MeasureLines(dir.File("rgb.dcm"), {"rect:0,0,1,0", "probe:1,0"}),
              "measure\tregion\t32\t16\t16\t48\t32\t0\t32\t32\t32\t16\t16\t48\t2\t2\tRGB\tpx²\tpx\n"
              "measure\tprobe\t48\t32\t16\tRGB\tpx\n");
}

// pydicom's own reading of its test files, with numpy's arithmetic, as the
// oracle: the files are uncompressed, so pydicom's numpy handler decodes
// them whatever else is installed.
std::string PydicomStats(const std::string& name, int column, int row, int rx, int ry) {
    // The script applies rescale slope and intercept and masks the ellipse with ((c - x) / rx)² +
    // ((r - y) / ry)² <= 1. It prints the file path, then the probe value, mean, numpy's
    // population deviation, minimum, maximum, area from the pixel spacing and count. Each number
    // is printed with %.3f, dropping trailing zeros and the point.
    const std::string script =
        "import warnings; warnings.simplefilter('ignore')\n"
        "import numpy as np, pydicom, pydicom.config\n"
        "from pydicom.pixel_data_handlers import numpy_handler\n"
        "pydicom.config.pixel_data_handlers = [numpy_handler]\n"
        "from pydicom.data import get_testdata_file\n"
        "d = pydicom.dcmread(get_testdata_file('" +
        name +
        "'))\n"
        "a = d.pixel_array * float(d.get('RescaleSlope', 1)) + float(d.get('RescaleIntercept', "
        "0))\n"
        "r, c = np.mgrid[0:a.shape[0], 0:a.shape[1]]\n"
        "m = ((c - " +
        std::to_string(column) + ") / " + std::to_string(rx) + ") ** 2 + ((r - " +
        std::to_string(row) + ") / " + std::to_string(ry) +
        ") ** 2 <= 1\n"
        "ps = [float(x) for x in d.PixelSpacing]\n"
        "f = lambda x: ('%.3f' % x).rstrip('0').rstrip('.')\n"
        "print(get_testdata_file('" +
        name +
        "'))\n"
        "print('\\t'.join(f(x) for x in [a[" +
        std::to_string(row) + ", " + std::to_string(column) +
        "], a[m].mean(), a[m].std(), a[m].min(), a[m].max(), m.sum() * ps[0] * ps[1], m.sum()]))\n";
    TempDir dir;
    // The script is written to a temporary file, run with /usr/bin/python3, and its output is read
    // to the end.
    FILE* file = std::fopen(dir.File("oracle.py").c_str(), "w");
    std::fputs(script.c_str(), file);
    std::fclose(file);
    std::unique_ptr<FILE, decltype(&pclose)> run(
        popen(("/usr/bin/python3 " + dir.File("oracle.py")).c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (run && std::fgets(buffer, sizeof buffer, run.get())) out += buffer;
    return out;
}

TEST(MeasureCommand, AgreesWithPydicomOnItsTestFiles) {
    for (const char* name : {"CT_small.dcm", "MR_small.dcm"}) {
        // A probe at column 30, row 40, and an ellipse there with radii 12 and 9.
        const std::string oracle = PydicomStats(name, 30, 40, 12, 9);
        const std::size_t newline = oracle.find('\n');
        ASSERT_NE(newline, std::string::npos) << name << ": " << oracle;
        // The first line is the path pydicom read, so the program measures the same file.
        const std::string file = oracle.substr(0, newline);
        std::istringstream numbers(oracle.substr(newline + 1));
        std::vector<std::string> n;
        for (std::string x; std::getline(numbers, x, '\t');) n.push_back(x);
        ASSERT_EQ(n.size(), 7u) << oracle;
        // Strips the final newline from the pixel count.
        n[6].erase(n[6].find_last_not_of('\n') + 1);
        // Only the CT file's values carry HU; the MR values print no unit.
        const std::string unit = std::string(name) == "CT_small.dcm" ? "HU" : "";
        EXPECT_EQ(MeasureLines(file, {"probe:30,40", "ellipse:30,40,12,9"}),
                  "measure\tprobe\t" + n[0] + "\t" + unit + "\tmm\n" + "measure\tregion\t" + n[1] +
                      "\t" + n[2] + "\t" + n[3] + "\t" + n[4] + "\t" + n[5] + "\t" + n[6] + "\t" +
                      unit + "\tmm²\tmm\n")
            << name;
    }
}

}  // namespace
