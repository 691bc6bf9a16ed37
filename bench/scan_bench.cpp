// Times a scan of a generated folder through the catalogue builder against
// the floor of reading the same files and widening their pixels in a plain
// loop, and the header capture of one new series. Prints ratios measured in
// the same run.
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>
#include <gdcmUIDGenerator.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "catalogue/catalogue.h"
#include "catalogue/headless_scan.h"
#include "catalogue/scan_sources.h"
#include "core/scripted_prompts.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 500;
constexpr int kSize = 512;

void Put(gdcm::DataSet& ds, std::uint16_t g, std::uint16_t e, const char* vr, std::string v) {
    if (v.size() % 2) v.push_back(std::string(vr) == "UI" ? '\0' : ' ');
    gdcm::DataElement de(gdcm::Tag(g, e));
    de.SetVR(gdcm::VR::GetVRType(vr));
    de.SetByteValue(v.data(), gdcm::VL(std::uint32_t(v.size())));
    ds.Replace(de);
}

void MakeCorpus(const fs::path& folder) {
    if (fs::exists(folder / "done")) return;
    fs::create_directories(folder);
    gdcm::UIDGenerator uid;
    std::vector<std::uint16_t> samples(kSize * kSize);
    for (int i = 0; i < kFiles; ++i) {
        for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = std::uint16_t((k + i) % 4096);
        gdcm::ImageWriter writer;
        gdcm::Image& image = writer.GetImage();
        image.SetNumberOfDimensions(2);
        image.SetDimension(0, kSize);
        image.SetDimension(1, kSize);
        image.SetPixelFormat(gdcm::PixelFormat(1, 16, 12, 11, 0));
        image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
        image.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
        gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
        pixels.SetByteValue(reinterpret_cast<const char*>(samples.data()),
                            gdcm::VL(std::uint32_t(samples.size() * 2)));
        image.SetDataElement(pixels);
        gdcm::DataSet& ds = writer.GetFile().GetDataSet();
        Put(ds, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
        Put(ds, 0x0008, 0x0018, "UI", uid.Generate());
        Put(ds, 0x0010, 0x0010, "PN", "Bench^Patient");
        Put(ds, 0x0020, 0x0011, "IS", std::to_string(i % 2 + 1));
        Put(ds, 0x0020, 0x0013, "IS", std::to_string(i + 1));
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.dcm", i);
        writer.SetFileName((folder / name).string().c_str());
        if (!writer.Write()) std::exit(1);
    }
    std::ofstream(folder / "done") << "ok";
}

double Floor(const std::vector<std::string>& files) {
    const auto start = Clock::now();
    std::vector<std::uint32_t> wide(kSize * kSize);
    std::uint64_t sum = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(std::size_t(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        const std::size_t offset = bytes.size() - wide.size() * 2;
        const auto* p = reinterpret_cast<const std::uint16_t*>(bytes.data() + offset);
        for (std::size_t k = 0; k < wide.size(); ++k) wide[k] = p[k];
        sum += wide[1000];
    }
    if (sum == 42) std::puts("");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Scan(const std::vector<std::string>& files, double* captureMicros) {
    corvane::CTarnCatalog catalogue;
    catalogue.groupBySeriesNumber = 1;
    catalogue.files = files;
    platform::ScriptedPrompts prompts;
    const auto start = Clock::now();
    corvane::RunHeadless(catalogue, prompts);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Header capture of a new series, against the same reader.
    CiDcmLib reader;
    reader.SetFilename(files.front());
    reader.Read();
    const int rounds = 50;
    const auto captureStart = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        corvane::CTarnImageInfo record;
        record.dictionary = &catalogue.series.dictionary;
        record.CaptureHeader(reader);
    }
    *captureMicros =
        std::chrono::duration<double, std::micro>(Clock::now() - captureStart).count() / rounds;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    gdcm::Trace::SetWarning(false);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("bench-corpus");
    MakeCorpus(folder);
    std::vector<std::string> files = corvane::GatherFolder(folder.string());
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string& f) {
                                   return f.size() < 4 || f.substr(f.size() - 4) != ".dcm";
                               }),
                files.end());
    Floor(files);  // warm the file cache
    std::vector<double> floors, scans, captures;
    for (int run = 0; run < 5; ++run) {
        floors.push_back(Floor(files));
        double capture = 0;
        scans.push_back(Scan(files, &capture));
        captures.push_back(capture);
    }
    const double floor = bench::Median(floors), scan = bench::Median(scans);
    std::printf("files %zu of %dx%d 16-bit\n", files.size(), kSize, kSize);
    std::printf("floor_s %.3f\n", floor);
    std::printf("scan_s %.3f\n", scan);
    std::printf("scan_vs_floor %.2f\n", scan / floor);
    std::printf("header_capture_us %.1f\n", bench::Median(captures));
    return 0;
}
