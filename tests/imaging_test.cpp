/*
 * Tests turning sample images into eight-bit grey bitmaps, placing a preview inside a frame,
 * saving single BMP files and exporting a whole series on a worker thread. The conversion cases
 * trace the float-rounded maximum rule, and the BMP tests check header fields and read a saved
 * file back through QImage. The SequenceExport fixture builds a three-image series and starts an
 * export job. The job reports through a message queue and a scripted prompt recorder, and the
 * fixture drains the queue until the worker says it has finished.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "corvane/app/sequence_export.h"
#include "corvane/catalogue/builder.h"
#include "corvane/export/bmp_export.h"
#include "corvane/imaging/grey_bitmap.h"
#include "corvane/imaging/preview_geometry.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"
#include "platform/core/worker_thread.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::TempDir;

namespace {

// One conversion example: the samples of a single row and the grey bytes expected for them.
struct ConversionCase {
    const char* name;
    std::vector<std::uint32_t> samples;
    std::vector<std::uint8_t> grey;
};

// Lets gtest print a failing case by its name instead of dumping its vectors.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, MapsTheMaximumTo255) {
    const ConversionCase& c = GetParam();
    // A single row, so only the first samples.size() bytes of Row(0) are compared and any padding
    // is ignored.
    const GreyBitmap bitmap = MakeGreyBitmap(c.samples.data(), 1, int(c.samples.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.Row(0), bitmap.Row(0) + c.samples.size()), c.grey);
}

std::vector<std::uint32_t> Identity() {
    std::vector<std::uint32_t> v(256);
    for (std::uint32_t i = 0; i < 256; ++i) v[i] = i;
    return v;
}

std::vector<std::uint8_t> IdentityGrey() {
    std::vector<std::uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[i] = std::uint8_t(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ConversionTest,
    ::testing::Values(ConversionCase{"Twelve", {4095, 2048, 17, 16, 0}, {255, 127, 1, 0, 0}},
                      ConversionCase{"Identity", Identity(), IdentityGrey()},
                      ConversionCase{"TopBitSamples", {0xFFFFFFFFu, 0x80000000u}, {254, 127}},
                      ConversionCase{"MaximumRoundsUp", {16777219u, 0}, {254, 0}},
                      ConversionCase{"MaximumExact", {16777217u, 0}, {255, 0}},
                      ConversionCase{"AllZero", {0, 0, 0}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GreyBitmap, HeaderPaletteStrideAndRowOrder) {
    // Three rows of 511 columns, one sample of 100 and all others zero, so only the first pixel
    // becomes 255.
    std::vector<std::uint32_t> samples(3 * 511, 0);
    samples[0] = 100;  // first row, first column: the maximum
    const GreyBitmap bitmap = MakeGreyBitmap(samples.data(), 3, 511);
    EXPECT_EQ(bitmap.headerSize, 40u);
    EXPECT_EQ(bitmap.width, 511);
    EXPECT_EQ(bitmap.height, 3);  // positive: bottom-up
    EXPECT_EQ(bitmap.planes, 1);
    EXPECT_EQ(bitmap.bitsPerPixel, 8);
    EXPECT_EQ(bitmap.compression, 0u);
    EXPECT_EQ(bitmap.imageSize, 3u * 511u);
    EXPECT_EQ(bitmap.coloursUsed, 256u);
    // Palette entries are grey: entry v holds v in each of its three low bytes.
    EXPECT_EQ(bitmap.palette[200], 200u | 200u << 8 | 200u << 16);
    // 511 columns pad to a stride of 512, the next multiple of four, and pixels holds stride times
    // rows.
    EXPECT_EQ(bitmap.stride, 512);
    EXPECT_EQ(bitmap.pixels.size(), 3u * 512u);
    EXPECT_EQ(bitmap.Row(0)[0], 255);  // stored row 0 is image row 0
    EXPECT_EQ(bitmap.Row(0)[511], 0);
    // 1064 bytes: the 40-byte header plus 256 four-byte palette entries.
    EXPECT_EQ(bitmap.InfoBytes().size(), 1064u);
}

TEST(GreyBitmap, MissingSamplesGiveAnEmptyPicture) {
    const GreyBitmap none = MakeGreyBitmap(nullptr, 2, 2);
    // Without samples the bitmap is still allocated: 2 rows with a stride of 4 give eight zero
    // bytes, and no rows and no columns give no bytes.
    EXPECT_EQ(none.pixels, std::vector<std::uint8_t>(8, 0));
    EXPECT_TRUE(MakeGreyBitmap(nullptr, 0, 0).pixels.empty());
}

TEST(PreviewGeometry, FitsIntoTheFrameLessItsMargin) {
    // The frame is 540 by 324. Taking 24 pixels from the top and from the bottom leaves 276, which
    // bounds the square image. (540 - 276) / 2 = 132 centres it, and the scale is image pixels per
    // drawn pixel, 512 / 276.
    const PreviewPlacement p = PlacePreview(540, 324, 512, 512);
    EXPECT_FLOAT_EQ(p.scale, float(512.0 / 276.0));
    EXPECT_EQ(p.drawWidth, 276);
    EXPECT_EQ(p.drawHeight, 276);
    EXPECT_EQ(p.xOffset, 132);
    EXPECT_EQ(p.yOffset, 24);
    // 5.12 is 512 / 100, the larger of the two ratios, so the side that overflows most decides the
    // fit.
    EXPECT_DOUBLE_EQ(FitScale(512, 256, 100, 100), 5.12);
}

TEST(BmpExport, FileReadsBackUprightWithAGreyPalette) {
    TempDir dir;
    const int rows = 3, columns = 250;
    std::vector<std::uint32_t> samples(rows * columns, 0);
    for (int c = 0; c < columns; ++c) samples[c] = 1000;  // a white first row
    const std::string path = dir.File("a.bmp");
    ASSERT_TRUE(SaveGreyBmp(rows, columns, path, samples.data()));
    // The 14-byte file header, the 1064 bytes of header and palette, then 3 rows padded from 250
    // to 252 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 14u + 1064u + 3u * 252u);
    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(columns, rows));
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorTable().size(), 256);
    EXPECT_EQ(image.colorTable()[77], qRgb(77, 77, 77));
    // QImage's row 0 is the top, so white at y 0 and black at y 2 show that the rows come back in
    // image order.
    EXPECT_EQ(qGray(image.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(image.pixel(0, 2)), 0);
    // Rows padded with zero bytes to 252.
    const std::string bytes = testing_support::ReadBytes(path);
    // Bytes 250 and 251 after the palette end the first stored row.
    EXPECT_EQ(bytes[14 + 1064 + 250], '\0');
    EXPECT_EQ(bytes[14 + 1064 + 251], '\0');
}

TEST(BmpExport, FailuresAreReported) {
    std::uint32_t sample = 5;
    // An unwritable path and missing samples both make SaveGreyBmp return false.
    EXPECT_FALSE(SaveGreyBmp(1, 1, "/nonexistent-folder/x.bmp", &sample));
    EXPECT_FALSE(SaveGreyBmp(1, 1, "/tmp/never.bmp", nullptr));
    // .bmp is appended unless the name already ends in it in any letter case; a .bmp in the middle
    // of the name does not count.
    EXPECT_EQ(WithBmpExtension("/out/a"), "/out/a.bmp");
    EXPECT_EQ(WithBmpExtension("/out/a.BMP"), "/out/a.BMP");
    EXPECT_EQ(WithBmpExtension("/out/a.bmp.x"), "/out/a.bmp.x.bmp");
}

class SequenceExport : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three 2 by 2 images: image i has i + 1 in its first pixel and its own file name.
        auto s = std::make_shared<CTarnImageInfo>();
        s->rows = s->columns = 2;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t pixels[4] = {std::uint32_t(i + 1), 0, 0, 0};
            s->AddImage(i, "f" + std::to_string(i), pixels);
        }
        series_ = SharedSeries::Alone(s);
    }

    // Runs the export and answers the number of 1124 messages.
    int Export(const std::string& base) {
        // Drains the queue until the finished message, counting progress steps along the way, then
        // waits so the worker has ended before the count is returned.
        auto worker = StartExportJob(ExportRequest{series_, base, {}, window_.handle(), &prompts_});
        int steps = 0;
        for (;;) {
            const platform::UserMessage m = window_.Take();
            if (m.number == kMsgProgressStep) ++steps;
            if (m.number == kMsgWorkerFinished) break;
        }
        worker->Wait();
        return steps;
    }

    TempDir dir_;
    SharedSeries series_;
    platform::MessageQueue window_;
    platform::ScriptedPrompts prompts_;
};

TEST_F(SequenceExport, WritesOneFilePerImageNamedAfterTheBase) {
    // One file per image, named base_index.bmp, and no prompt on success.
    EXPECT_EQ(Export(dir_.File("a")), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::exists(dir_.File("a_" + std::to_string(i) + ".bmp")));
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(SequenceExport, CancelStopsBeforeTheNextImage) {
    // Called directly on this thread with a stop already requested: no message is posted and not
    // even the first image is written.
    ExportSeriesThread(ExportRequest{series_, dir_.File("a"), {}, window_.handle(), &prompts_},
                       platform::StopToken::Requested());
    EXPECT_FALSE(window_.TakeFor(std::chrono::milliseconds(0)));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("a_0.bmp")));
}

TEST_F(SequenceExport, UnwritableImagesAreCountedOnce) {
    // Every image still counts as a progress step, but the failures are reported once, in one
    // message naming the file pattern.
    EXPECT_EQ(Export("/nonexistent-folder/a"), 3);
    EXPECT_EQ(
        prompts_.Messages(),
        std::vector<std::string>{"3 images could not be written to /nonexistent-folder/a_*.bmp"});
}

}  // namespace
