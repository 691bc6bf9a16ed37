// Writes a small synthetic study for trying Corvane out: a 16-bit CT-like
// series of a round phantom, and an 8-bit series of a moving bar.
#include <gdcmImageWriter.h>
#include <gdcmTrace.h>
#include <gdcmUIDGenerator.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/dicom_put.h"

namespace {

using tools::Put;

// One generated series: number, protocol, series time and modality as DICOM strings; edge size in
// pixels; slice count; bits per sample (16 or 8 in main); and whether samples are signed.
struct Series {
    std::string number, protocol, time, modality;
    int size, slices, bits;
    bool isSigned;
};

// Builds one square slice of the series in memory, writes it as an explicit VR little endian DICOM
// file, and answers whether the writer succeeded.
bool WriteSlice(const std::filesystem::path& path, const Series& series, int slice,
                const std::string& studyUid, const std::string& seriesUid) {
    gdcm::ImageWriter writer;
    gdcm::Image& image = writer.GetImage();
    image.SetNumberOfDimensions(2);
    image.SetDimension(0, series.size);
    image.SetDimension(1, series.size);
    const unsigned short bits = static_cast<unsigned short>(series.bits);
    // One sample per pixel, allocated and stored bits equal, high bit one below, signed as the
    // series asks.
    image.SetPixelFormat(gdcm::PixelFormat(1, bits, bits, bits - 1, series.isSigned ? 1 : 0));
    image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
    image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);

    const int n = series.size;
    // n*n samples of bits/8 bytes each: 256*256*2 = 131072 bytes for the CT series.
    std::vector<char> bytes(std::size_t(n) * n * (bits / 8));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = x - n / 2.0, dy = y - n / 2.0;
            // r is the distance from the centre in half-image units, so r = 1 touches the middle
            // of each edge.
            const double r = std::sqrt(dx * dx + dy * dy) / (n / 2.0);
            const std::size_t i = std::size_t(y) * n + x;
            if (bits == 16) {
                // Air outside, water in the body, a bright insert that moves with the slice.
                const double ix = x - n * (0.35 + 0.02 * slice), iy = y - n * 0.45;
                std::int16_t hu = r > 0.8 ? -1000 : 0;
                if (std::sqrt(ix * ix + iy * iy) < n * 0.08) hu = 1000;
                if (r > 0.95) hu = -2000;
                // The sample is copied in host byte order.
                std::memcpy(&bytes[i * 2], &hu, 2);
            } else {
                // Where bar < n/4, a bright band a quarter of the width moves 8 pixels left per
                // slice. Elsewhere the grey rises with y, from 40 up to 188 at y = 127 for n =
                // 128.
                const int bar = (x + slice * 8) % n;
                bytes[i] = char(bar < n / 4 ? 230 : std::uint8_t(40 + y * 150 / n));
            }
        }
    }
    gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
    pixels.SetByteValue(bytes.data(), gdcm::VL(std::uint32_t(bytes.size())));
    image.SetDataElement(pixels);

    // Attributes go into the file's data set through Put, which pads odd-length values.
    gdcm::DataSet& ds = writer.GetFile().GetDataSet();
    gdcm::UIDGenerator uid;
    Put(ds, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    // Each slice gets a fresh instance UID, while main supplies the study and series UIDs that the
    // slices share.
    Put(ds, 0x0008, 0x0018, "UI", uid.Generate());
    Put(ds, 0x0008, 0x0060, "CS", series.modality);
    Put(ds, 0x0008, 0x0070, "LO", "Corvane Sample Generator");
    Put(ds, 0x0008, 0x0080, "LO", "Corvane Demo Hospital");
    Put(ds, 0x0008, 0x0031, "TM", series.time);
    Put(ds, 0x0010, 0x0010, "PN", "Sample^Patient");
    Put(ds, 0x0010, 0x0030, "DA", "19800214");
    Put(ds, 0x0010, 0x0040, "CS", "O");
    Put(ds, 0x0018, 0x1030, "LO", series.protocol);
    Put(ds, 0x0018, 0x0024, "SH", "sample");
    Put(ds, 0x0018, 0x0050, "DS", "5");
    Put(ds, 0x0020, 0x000D, "UI", studyUid);
    Put(ds, 0x0020, 0x000E, "UI", seriesUid);
    Put(ds, 0x0020, 0x0011, "IS", series.number);
    // Instance numbers count from 1 and slice locations step by 5, matching the slice thickness of
    // 5.
    Put(ds, 0x0020, 0x0013, "IS", std::to_string(slice + 1));
    Put(ds, 0x0020, 0x1041, "DS", std::to_string(slice * 5));
    Put(ds, 0x0028, 0x0030, "DS", "0.9765625\\0.9765625");
    writer.SetFileName(path.string().c_str());
    return writer.Write();
}

}  // namespace

// Takes one folder argument and writes both series into it, exiting with status 1 at the first
// slice that fails to write, or 2 on wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    gdcm::Trace::SetWarning(false);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    gdcm::UIDGenerator uid;
    const std::string study = uid.Generate();
    // CT: 256 pixels, 12 signed 16-bit slices; scout: 128 pixels, 6 unsigned 8-bit slices; 18
    // files in all.
    const Series series[] = {{"1", "Head", "101500", "CT", 256, 12, 16, true},
                             {"2", "Scout", "102000", "OT", 128, 6, 8, false}};
    int written = 0;
    for (const Series& s : series) {
        const std::string seriesUid = uid.Generate();
        for (int slice = 0; slice < s.slices; ++slice) {
            char name[32];
            // Names such as s1_001.dcm: the series number, then the one-based slice number in
            // three digits.
            std::snprintf(name, sizeof name, "s%s_%03d.dcm", s.number.c_str(), slice + 1);
            if (!WriteSlice(folder / name, s, slice, study, seriesUid)) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).string().c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("wrote %d files to %s\n", written, folder.string().c_str());
    return 0;
}
