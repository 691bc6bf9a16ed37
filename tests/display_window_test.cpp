/*
 * Checks how stored samples become display greys. Each WindowCase goes through a GreyTable and is
 * compared with levels worked out by hand, once through Apply and once sample by sample through
 * Level on a table built with 0 in place of 4095. A sample is shifted by the stored values, mapped
 * by the modality slope and intercept or the modality LUT, windowed by the VOI function, and then
 * inverted if asked. The other tests read windows from header and typed texts, fit a window to a
 * value range and check the CT presets.
 */
#include "corvane/imaging/display_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

// Expected levels worked out by hand from the standard's formulas.
struct WindowCase {
    const char* name;
    ModalityTransform modality;
    VoiWindow window;
    bool inverted;
    StoredValues stored;
    // samples and grey run in step: grey[i] is the expected level of samples[i].
    std::vector<std::uint32_t> samples;
    std::vector<std::uint8_t> grey;
};

// Lets gtest name a failing case by its name rather than printing the struct's bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DisplayWindowTest, MapsStoredValuesToTheStandardsGrey) {
    const WindowCase& c = GetParam();
    // Apply writes one level per sample into out, which is sized to match samples.
    const GreyTable table(c.modality, c.window, c.inverted, c.stored, 4095);
    std::vector<std::uint8_t> out(c.samples.size());
    table.Apply(c.samples.data(), c.samples.size(), out.data());
    EXPECT_EQ(out, c.grey);
    // Beyond the table each sample is worked out on its own, the same way.
    const GreyTable small(c.modality, c.window, c.inverted, c.stored, 0);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        EXPECT_EQ(small.Level(c.samples[i]), c.grey[i]) << "sample " << c.samples[i];
    }
}

// Slope 1 and intercept -1024, so stored 1064 is 40 HU, the centre of the 40/80 cases.
const ModalityTransform kCt{1.0, -1024.0, nullptr};
// Stored 21 gives 0.5*21-10.5 = 0, the Linear window's bottom. Stored 100 gives 39.5, its middle,
// so 128. Stored 180 gives 79.5, above 79, so 255.
const ModalityTransform kDecimal{0.5, -10.5, nullptr};

std::shared_ptr<const ModalityLut> Lut() {
    // Input 10 maps to 100, 11 to 200 and 12 to 300. In ModalityLutTable, 5 takes the first entry
    // and 50 the last, and the LUT replaces the 5/5 slope and intercept.
    return std::make_shared<const ModalityLut>(ModalityLut{10, {100, 200, 300}});
}

// Linear uses c-0.5 and w-1: 1 HU gives ((1-39.5)/79+0.5)*255 = 3.2, so 3. LinearExact uses
// (x-c)/w+0.5: 20 HU gives 63.75, rounded to 64. Sigmoid at 0 HU gives 255/(1+e^2) = 30.4, so 30.
// In PaddingIsBlack, sample 0 stays black despite the inversion, while the centre gives 255-128 =
// 127.
INSTANTIATE_TEST_SUITE_P(Pipeline, DisplayWindowTest,
                         ::testing::Values(
                             // c 40, w 80: 0 HU and below black, 79 HU and above white.
                             WindowCase{"Linear",
                                        kCt,
                                        {40, 80, VoiFunction::Linear},
                                        false,
                                        {},
                                        {1023, 1024, 1025, 1064, 1103, 2000},
                                        {0, 0, 3, 129, 255, 255}},
                             WindowCase{"LinearExact",
                                        kCt,
                                        {40, 80, VoiFunction::LinearExact},
                                        false,
                                        {},
                                        {1024, 1025, 1044, 1064, 1104, 1105},
                                        {0, 3, 64, 128, 255, 255}},
                             WindowCase{"Sigmoid",
                                        kCt,
                                        {40, 80, VoiFunction::Sigmoid},
                                        false,
                                        {},
                                        {1024, 1064, 1104},
                                        {30, 128, 225}},
                             WindowCase{"DecimalSlopeAndIntercept",
                                        kDecimal,
                                        {40, 80, VoiFunction::Linear},
                                        false,
                                        {},
                                        {21, 100, 180},
                                        {0, 128, 255}},
                             WindowCase{"Monochrome1",
                                        kCt,
                                        {40, 80, VoiFunction::LinearExact},
                                        true,
                                        {},
                                        {1024, 1044, 1104},
                                        {255, 191, 0}},
                             // Signed samples shifted up by 1024: catalogue 1024 is stored 0.
                             WindowCase{"SignedShift",
                                        ModalityTransform{},
                                        {40, 80, VoiFunction::LinearExact},
                                        false,
                                        {1024, false},
                                        {1024, 1064, 1104},
                                        {0, 128, 255}},
                             WindowCase{"PaddingIsBlack",
                                        ModalityTransform{},
                                        {-500, 1000, VoiFunction::LinearExact},
                                        true,
                                        {1000, true},
                                        {0, 1, 500},
                                        {0, 255, 127}},
                             WindowCase{"ModalityLutTable",
                                        ModalityTransform{5.0, 5.0, Lut()},
                                        {200, 200, VoiFunction::LinearExact},
                                        false,
                                        {},
                                        {5, 10, 11, 12, 50},
                                        {0, 0, 128, 255, 255}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Backslash-separated values give their first centre and width. Spaces are trimmed, an empty
// function text means Linear, and any text that is missing or not a number gives no window.
TEST(WindowTexts, TakeTheFirstUsableWindow) {
    const std::optional<VoiWindow> first = WindowFromTexts("40\\60", "80\\100", "");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (VoiWindow{40, 80, VoiFunction::Linear}));
    EXPECT_EQ(WindowFromTexts(" -600", "1500 ", "SIGMOID")->function, VoiFunction::Sigmoid);
    EXPECT_EQ(WindowFromTexts("1", "0.5", "LINEAR_EXACT")->width, 0.5);
    // LINEAR needs a width of at least 1.
    EXPECT_FALSE(WindowFromTexts("1", "0.5", "LINEAR"));
    EXPECT_FALSE(WindowFromTexts("", "80", ""));
    EXPECT_FALSE(WindowFromTexts("abc", "80", ""));
    EXPECT_FALSE(WindowFromTexts("40", "nan", ""));
}

// The text must be exactly centre/width. A missing side, a zero width, trailing characters or a
// third part all give nothing.
TEST(WindowTexts, CentreAndWidthAsTyped) {
    EXPECT_EQ(*WindowFromCentreWidth("-600/1500"), (VoiWindow{-600, 1500, VoiFunction::Linear}));
    EXPECT_EQ(*WindowFromCentreWidth("40.5/80"), (VoiWindow{40.5, 80, VoiFunction::Linear}));
    for (const char* bad : {"40", "40/", "/80", "40/0", "40/80x", "a/b", "40/80/2", ""}) {
        EXPECT_FALSE(WindowFromCentreWidth(bad)) << bad;
    }
}

// The window's lowest value shows black and its highest white. A range of one value still gives a
// usable window, with that value black.
TEST(WindowOfRange, ShowsTheWholeRange) {
    const VoiWindow w = WindowOfRange(-1024, 3071);
    EXPECT_EQ(DisplayGrey(w, -1024, false), 0);
    EXPECT_EQ(DisplayGrey(w, 3071, false), 255);
    const VoiWindow flat = WindowOfRange(7, 7);
    EXPECT_TRUE(flat.Usable());
    EXPECT_EQ(DisplayGrey(flat, 7, false), 0);
}

TEST(CtPresets, AreTheUsualOnes) {
    const auto& presets = CtPresets();
    EXPECT_EQ(presets[0].centre, 40);
    EXPECT_EQ(presets[0].width, 80);
    EXPECT_EQ(presets[2].centre, -600);
    EXPECT_EQ(presets[2].width, 1500);
    EXPECT_EQ(presets[4].width, 400);
}

}  // namespace
