#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/app/scan_command.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/disc_sources.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/compare/prior_series.h"
#include "corvane/compare/reference_line.h"
#include "corvane/compare/slice_match.h"
#include "corvane/imaging/viewer_geometry.h"
#include "platform/core/scripted_prompts.h"
#include "tests/support/compare_study.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;

namespace {

// The comparison study scanned once for every test.
class Compare : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        testing_support::WriteCompareStudy(dir_->path());
        catalogue_ = new CTarnCatalog;
        // As the window and --scan group by default.
        catalogue_->groupBySeriesNumber = catalogue_->groupBySeriesTime = 1;
        catalogue_->groupByProtocolName = catalogue_->groupBySequenceName = 1;
        catalogue_->SetFiles(PlanTree({dir_->path().string()}, platform::StopToken()).files);
        platform::ScriptedPrompts prompts;
        RunHeadless(*catalogue_, prompts, true);
    }
    static void TearDownTestSuite() {
        delete catalogue_;
        delete dir_;
    }
    // The catalogue's index of the series with this protocol.
    static int Index(const std::string& protocol) {
        const auto records = catalogue_->Read();
        for (int i = 0; i < records->series.Count(); ++i)
            if (records->series.At(i)->protocolName == protocol) return i;
        ADD_FAILURE() << "no series " << protocol;
        return -1;
    }
    static const CTarnImageInfo& Series(const std::string& protocol) {
        const CTarnImageInfo* series = catalogue_->Read()->series.At(Index(protocol));
        if (!series) throw std::runtime_error("no series " + protocol);
        return *series;
    }
    // The --match lines of series a against b: image -> "j mm"; notes under "note".
    static std::multimap<std::string, std::string> MatchLines(const std::string& a,
                                                              const std::string& b,
                                                              std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--scan", dir_->path().string(), "--match",
                                      std::to_string(Index(a)), std::to_string(Index(b))};
        args.insert(args.end(), more.begin(), more.end());
        std::ostringstream out, err;
        EXPECT_EQ(RunScanCommand(args, out, err), 0) << out.str() << err.str();
        std::multimap<std::string, std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string kind, i, j, mm;
            std::getline(fields, kind, '\t');
            if (kind == "note") {
                std::getline(fields, i);
                lines.emplace("note", i);
            } else if (kind == "match") {
                std::getline(fields, i, '\t');
                std::getline(fields, j, '\t');
                std::getline(fields, mm);
                lines.emplace(i, j + " " + mm);
            }
        }
        return lines;
    }
    static TempDir* dir_;
    static CTarnCatalog* catalogue_;
};
TempDir* Compare::dir_ = nullptr;
CTarnCatalog* Compare::catalogue_ = nullptr;

TEST_F(Compare, TheStudiesAreScannedAsSevenSeries) {
    EXPECT_EQ(catalogue_->Read()->series.Count(), 7);
    EXPECT_EQ(Series("Axial 5").count, 10);
    EXPECT_EQ(Series("Axial 2").count, 20);
}

TEST_F(Compare, OneFrameOfReferenceMatchesByPositionWithinHalfASlice) {
    // Axial 5 lies at z = 0, 5 ... 45; Axial 2 at z = 3, 5 ... 41; half a slice is 2.5 mm.
    const auto lines = MatchLines("Axial 5", "Axial 2");
    const std::map<std::string, std::string> expected{
        {"0", "- -"},     {"1", "1 0.00"},  {"2", "3 1.00"},  {"3", "6 0.00"},  {"4", "8 1.00"},
        {"5", "11 0.00"}, {"6", "13 1.00"}, {"7", "16 0.00"}, {"8", "18 1.00"}, {"9", "- -"}};
    for (const auto& [i, want] : expected) {
        ASSERT_EQ(lines.count(i), 1u) << i;
        EXPECT_EQ(lines.find(i)->second, want) << "image " << i;
    }
    EXPECT_EQ(lines.count("note"), 0u);
    // And the other way: each image of Axial 2 shows the Axial 5 slice nearest it.
    const auto back = MatchLines("Axial 2", "Axial 5");
    EXPECT_EQ(back.find("0")->second, "1 2.00");   // z 3 -> z 5 (z 0 is 3 mm off)
    EXPECT_EQ(back.find("19")->second, "8 1.00");  // z 41 -> z 40
}

TEST_F(Compare, OtherFramesOfReferenceFollowAsLinedUp) {
    // The prior lies 37 mm higher in its own frame: its positions mean nothing
    // here, so it follows as the user lines it up (the first images by default).
    const auto byDefault = MatchLines("Axial 5", "Axial 5mm");
    EXPECT_EQ(byDefault.find("0")->second, "0 0.00");
    EXPECT_EQ(byDefault.find("9")->second, "9 0.00");
    ASSERT_EQ(byDefault.count("note"), 1u);
    EXPECT_NE(byDefault.find("note")->second.find("-37.0 mm"), std::string::npos);
    // Lined up at Axial 5's third image and the prior's first.
    const auto shifted = MatchLines("Axial 5", "Axial 5mm", {"--line-up", "2", "0"});
    EXPECT_EQ(shifted.find("1")->second, "- -");
    EXPECT_EQ(shifted.find("2")->second, "0 0.00");
    EXPECT_EQ(shifted.find("9")->second, "7 0.00");
}

TEST_F(Compare, OtherPlanesAndMissingPlacesAreSaid) {
    const auto planes = MatchLines("Axial 5", "Coronal");
    EXPECT_EQ(planes.size(), 1u);
    EXPECT_NE(planes.find("note")->second.find("other planes"), std::string::npos);
    const auto unplaced = MatchLines("Axial 5", "No place");
    EXPECT_NE(unplaced.find("note")->second.find("image number"), std::string::npos);
    EXPECT_EQ(unplaced.find("5")->second, "5 -");
    EXPECT_EQ(unplaced.find("6")->second, "- -");
}

TEST_F(Compare, WrongArgumentsAndMissingSeries) {
    std::ostringstream out, err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--scan", dir_->path().string(), "--match", "0"},
          {"--scan", dir_->path().string(), "--match", "0", "x"},
          {"--scan", dir_->path().string(), "--line-up", "0", "0"}}) {
        EXPECT_EQ(RunScanCommand(args, out, err), 2) << args.back();
    }
    EXPECT_EQ(RunScanCommand({"--scan", dir_->path().string(), "--match", "0", "9"}, out, err), 1);
    EXPECT_NE(out.str().find("There is no series 9"), std::string::npos);
}

TEST_F(Compare, ReferenceLinesLieWhereThePlanesCross) {
    const std::optional<ImagePlaneFrame> axial = PlaneOfImage(Series("Axial 5"), 2);    // z 10
    const std::optional<ImagePlaneFrame> coronal = PlaneOfImage(Series("Coronal"), 1);  // y -2
    ASSERT_TRUE(axial && coronal);
    // On the axial image: the row of y = -2 (the image starts at y = -8), across the image.
    const std::optional<ImageSegment> onAxial = ReferenceLine(*axial, *coronal);
    ASSERT_TRUE(onAxial);
    EXPECT_NEAR(onAxial->from.row, 6.0, 1e-9);
    EXPECT_NEAR(onAxial->to.row, 6.0, 1e-9);
    EXPECT_NEAR(std::min(onAxial->from.column, onAxial->to.column), -0.5, 1e-9);
    EXPECT_NEAR(std::max(onAxial->from.column, onAxial->to.column), 15.5, 1e-9);
    // On the coronal image: z = 10 is (45 - 10) / 3 rows down.
    const std::optional<ImageSegment> onCoronal = ReferenceLine(*coronal, *axial);
    ASSERT_TRUE(onCoronal);
    EXPECT_NEAR(onCoronal->from.row, 35.0 / 3, 1e-9);
    // Parallel planes cross nowhere; a slice beyond the other image's extent misses it.
    EXPECT_FALSE(ReferenceLine(*axial, *PlaneOfImage(Series("Axial 2"), 0)));
    ImagePlaneFrame above = *axial;
    above.origin[2] = 60;  // the coronal images end at z = 45 + 1.5
    EXPECT_FALSE(ReferenceLine(*coronal, above));
    EXPECT_FALSE(ReferenceLine(above, *coronal));
}

TEST_F(Compare, ThePriorIsTheLatestEarlierStudysNearestSeries) {
    const auto records = catalogue_->Read();
    // Of the 2025 study (not the closer-named 2024 one): its axial, not its localizer.
    EXPECT_EQ(PriorSeriesOf(records->series, Index("Axial 5")), Index("Axial 5mm"));
    EXPECT_EQ(PriorSeriesOf(records->series, Index("Axial 5mm")), Index("Axial-5"));
    EXPECT_EQ(PriorSeriesOf(records->series, Index("Axial-5")), -1);
    const std::vector<int> sideBySide = PatientSeriesOf(records->series, Index("Coronal"), 4);
    ASSERT_EQ(sideBySide.size(), 4u);
    EXPECT_EQ(sideBySide.front(), Index("Coronal"));
}

TEST(TiledViewers, FillTheScreenInAGridAndNeverShrinkPastTheMinimum) {
    const int frame[4] = {2, 20, 2, 2};
    struct Case {
        int count, width, columns, rows;
    };
    for (const Case& c : {Case{1, 1200, 1, 1}, Case{2, 1200, 2, 1}, Case{4, 1200, 2, 2},
                          Case{5, 1200, 3, 2}, Case{9, 600, 1, 3}}) {
        const std::vector<ScreenRect> places =
            TiledViewers({0, 30, c.width, 900}, c.count, frame, 320, 240);
        ASSERT_EQ(int(places.size()), c.count);
        std::set<int> xs, ys;
        for (const ScreenRect& r : places) {
            xs.insert(r.x), ys.insert(r.y);
            EXPECT_GE(r.width, 320);
            EXPECT_GE(r.height, 240);
            EXPECT_LE(r.x + r.width + frame[0] + frame[2], c.width) << c.count;
            EXPECT_LE(r.y + r.height + frame[1] + frame[3], 930) << c.count;
        }
        EXPECT_EQ(int(xs.size()), c.columns) << c.count;
        EXPECT_EQ(int(ys.size()), c.rows) << c.count;
    }
}

}  // namespace
