// Writes the benchmark corpus: 600 single-frame 512 x 512 16-bit files in
// three series (two of 200 unsigned 12-bit images, one of 200 signed images),
// CT-like phantoms with a little deterministic noise so that the compressed
// copies made from them behave like real images.
#include <gdcmImageWriter.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/dicom_put.h"

namespace fs = std::filesystem;

namespace {

// Side of each image and number of slices per series; three series make 600 files.
constexpr int kSize = 512;
constexpr int kPerSeries = 200;

using tools::Put;

// Hounsfield-like value of the phantom at (x, y) on the given slice.
int Phantom(int x, int y, int slice, std::uint32_t& noise) {
    const double dx = x - kSize / 2.0, dy = y - kSize / 2.0;
    // Radius from the centre, equal to 1 at the middle of an edge. Beyond 0.85 the value is air at
    // -1000; inside, 60 * cos(9 r) swings it from -20 to 100.
    const double r = std::sqrt(dx * dx + dy * dy) / (kSize / 2.0);
    const double ix = x - kSize * (0.35 + 0.001 * slice), iy = y - kSize * 0.45;
    int value = r > 0.85 ? -1000 : 40 + int(60 * std::cos(r * 9));
    // A disc of radius about 41 pixels with value 1200, whose centre moves 0.512 pixels to the
    // right per slice.
    if (std::sqrt(ix * ix + iy * iy) < kSize * 0.08) value = 1200;
    noise = noise * 1664525u + 1013904223u;
    // noise >> 28 is 0 to 15, so the noise added runs from -8 to 7.
    return value + int(noise >> 28) - 8;
}

bool WriteFile(const fs::path& path, int series, int slice) {
    const bool isSigned = series == 3;
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    image.SetNumberOfDimensions(2);
    image.SetDimension(0, kSize);
    image.SetDimension(1, kSize);
    // GDCM pixel format of one sample with 16 bits allocated: signed with 16 bits stored for
    // series 3, unsigned with 12 bits stored otherwise.
    image.SetPixelFormat(isSigned ? gdcm::PixelFormat(1, 16, 16, 15, 1)
                                  : gdcm::PixelFormat(1, 16, 12, 11, 0));
    image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);

    std::vector<std::uint16_t> samples(std::size_t(kSize) * kSize);
    // The seed comes from series and slice, so every file is reproducible and differs from the
    // others; series 2 slice 5 seeds 200011.
    std::uint32_t noise = std::uint32_t(series * 100003 + slice);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int hu = Phantom(x, y, slice, noise);
            // Unsigned samples hold hu + 1024 clamped to 0..4095, so -1000 becomes 24; signed
            // samples keep hu as a 16-bit two's complement value.
            samples[std::size_t(y) * kSize + x] =
                isSigned ? std::uint16_t(std::int16_t(hu))
                         : std::uint16_t(std::clamp(hu + 1024, 0, 4095));
        }
    }
    gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
    // Two bytes per sample, so 524288 bytes of pixel data.
    pixels.SetByteValue(reinterpret_cast<const char*>(samples.data()),
                        gdcm::VL(std::uint32_t(samples.size() * 2)));
    image.SetDataElement(pixels);

    // The series UID is the root plus the series number and instance UIDs append slice + 1, while
    // the study UID is shared, so the three series form one study.
    const std::string root = "1.2.826.0.1.3680043.10.1011." + std::to_string(series);
    gdcm::DataSet& ds = writer.GetFile().GetDataSet();
    Put(ds, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    Put(ds, 0x0008, 0x0018, "UI", root + "." + std::to_string(slice + 1));
    Put(ds, 0x0008, 0x0060, "CS", "CT");
    Put(ds, 0x0008, 0x0031, "TM", "1015" + std::to_string(10 + series));
    Put(ds, 0x0010, 0x0010, "PN", "Bench^Patient");
    Put(ds, 0x0010, 0x0030, "DA", "19700101");
    Put(ds, 0x0010, 0x0040, "CS", "O");
    Put(ds, 0x0018, 0x0050, "DS", "1.25");
    Put(ds, 0x0018, 0x1030, "LO", "Bench protocol " + std::to_string(series));
    Put(ds, 0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.10.1011.0");
    Put(ds, 0x0020, 0x000E, "UI", root);
    Put(ds, 0x0020, 0x0011, "IS", std::to_string(series));
    Put(ds, 0x0020, 0x0013, "IS", std::to_string(slice + 1));
    // Slice location steps by the 1.25 slice thickness; std::to_string writes six decimals, giving
    // 6.250000 for slice 5.
    Put(ds, 0x0020, 0x1041, "DS", std::to_string(slice * 1.25));
    Put(ds, 0x0028, 0x0030, "DS", "0.7\\0.7");
    writer.SetFileName(path.string().c_str());
    return writer.Write();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    gdcm::Trace::SetWarning(false);
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    for (int series = 1; series <= 3; ++series) {
        for (int slice = 0; slice < kPerSeries; ++slice) {
            char name[32];
            // File names sort by series, then by slice, for example s2_0017.dcm.
            std::snprintf(name, sizeof name, "s%d_%04d.dcm", series, slice);
            if (!WriteFile(folder / name, series, slice)) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
