// Times scans of the benchmark corpus through the catalogue builder against
// their baselines measured in the same run: the uncompressed files against
// the floor of reading each file and widening its pixels in a plain loop, the
// JPEG-LS and JPEG 2000 copies against GDCM decoding them in a minimal loop;
// and the header capture of one new series. With --memory it scans once and
// reports the peak memory against the pixels held.
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/catalogue/scan_sources.h"
#include "platform/core/scripted_prompts.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPixels = 512 * 512;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> DicomFiles(const fs::path& folder) {
    std::vector<std::string> files = corvane::GatherFolder(folder.string());
    files.erase(
        std::remove_if(files.begin(), files.end(),
                       [](const std::string& f) { return fs::path(f).extension() != ".dcm"; }),
        files.end());
    std::sort(files.begin(), files.end());
    return files;
}

// Reads each file whole and widens the samples at its end into one reused
// buffer; with keep, into a fresh buffer per file that stays allocated, as a
// catalogue's must.
double Floor(const std::vector<std::string>& files, bool keep) {
    const auto start = Clock::now();
    std::vector<std::unique_ptr<std::uint32_t[]>> kept;
    std::vector<std::uint32_t> reused(kPixels);
    std::vector<char> bytes;
    std::uint64_t sum = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        bytes.resize(std::size_t(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        std::uint32_t* wide = reused.data();
        if (keep) {
            kept.emplace_back(new std::uint32_t[kPixels]);
            wide = kept.back().get();
        }
        const auto* p =
            reinterpret_cast<const std::uint16_t*>(bytes.data() + bytes.size() - kPixels * 2);
        for (std::size_t k = 0; k < kPixels; ++k) wide[k] = p[k];
        sum += wide[1000];
    }
    if (sum == 42) std::puts("");
    return SecondsSince(start);
}

// GDCM decoding every file into one reused buffer.
double GdcmLoop(const std::vector<std::string>& files) {
    const auto start = Clock::now();
    std::vector<char> buffer;
    for (const std::string& file : files) {
        gdcm::ImageReader reader;
        reader.SetFileName(file.c_str());
        if (!reader.Read()) std::exit(1);
        buffer.resize(reader.GetImage().GetBufferLength());
        if (!reader.GetImage().GetBuffer(buffer.data())) std::exit(1);
    }
    return SecondsSince(start);
}

double Scan(const std::vector<std::string>& files) {
    corvane::CTarnCatalog catalogue;
    catalogue.groupBySeriesNumber = 1;
    catalogue.files = files;
    platform::ScriptedPrompts prompts;
    const auto start = Clock::now();
    corvane::RunHeadless(catalogue, prompts);
    const double seconds = SecondsSince(start);
    if (catalogue.series.count != 3 && catalogue.series.count != 2) std::exit(1);
    return seconds;
}

double HeaderCaptureMs(const std::string& file) {
    CiDcmLib reader;
    reader.SetFilename(file);
    reader.Read();
    corvane::CTarnImages set;
    return 1e3 * bench::MedianSeconds(200, [&](int) {
               corvane::CTarnImageInfo record;
               record.dictionary = &set.dictionary;
               record.CaptureHeader(reader);
           });
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

// name: the figure printed; pixels count four bytes per pixel of every file.
int MemoryRun(const fs::path& folder, const std::string& name) {
    const std::vector<std::string> files = DicomFiles(folder);
    corvane::CTarnCatalog catalogue;
    catalogue.groupBySeriesNumber = 1;
    catalogue.files = files;
    platform::ScriptedPrompts prompts;
    const long before = StatusKb("VmRSS:");
    corvane::RunHeadless(catalogue, prompts);
    const long peak = StatusKb("VmHWM:");
    const double pixels = double(files.size()) * kPixels * 4 / 1024;
    std::printf("%s %.3f\n", name.c_str(), double(peak - before) / pixels);
    std::printf("%s_detail rss_before_kb %ld peak_kb %ld pixels_kb %.0f\n", name.c_str(), before,
                peak, pixels);
    return 0;
}

void Compare(const char* name, const std::vector<std::string>& files, int runs) {
    std::vector<double> gdcm, scans;
    for (int run = 0; run < runs; ++run) {
        gdcm.push_back(GdcmLoop(files));
        scans.push_back(Scan(files));
    }
    const double base = bench::Median(gdcm), scan = bench::Median(scans);
    std::printf("%s_vs_gdcm %.3f\n", name, scan / base);
    std::printf("%s_detail files %zu scan_s %.3f gdcm_s %.3f\n", name, files.size(), scan, base);
}

}  // namespace

int main(int argc, char** argv) {
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--memory")
        return MemoryRun(argv[2], argc == 4 ? argv[3] : "memory_vs_pixels");
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_bench CORPUS | scan_bench --memory FOLDER [FIGURE]\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::vector<std::string> files = DicomFiles(corpus / "plain");
    Floor(files, false);  // warm the file cache
    std::vector<double> floors, keeps, scans;
    for (int run = 0; run < 7; ++run) {
        floors.push_back(Floor(files, false));
        keeps.push_back(Floor(files, true));
        scans.push_back(Scan(files));
    }
    const double floor = bench::Median(floors), scan = bench::Median(scans);
    std::printf("scan_vs_floor %.3f\n", scan / floor);
    std::printf("scan_detail files %zu scan_s %.4f floor_s %.4f floor_keeping_images_s %.4f\n",
                files.size(), scan, floor, bench::Median(keeps));
    std::printf("header_capture_ms %.4f\n", HeaderCaptureMs(files.front()));
    if (fs::exists(corpus / "jpegls")) Compare("jpegls", DicomFiles(corpus / "jpegls"), 3);
    if (fs::exists(corpus / "j2k")) Compare("j2k", DicomFiles(corpus / "j2k"), 3);
    return 0;
}
