// Times scans of the benchmark corpus through the catalogue builder against
// their baselines measured in the same run, in interleaved rounds: the
// uncompressed files against the floor of reading each file and widening its
// pixels into one reused buffer, and against the floor that keeps every
// image in an arena of huge pages; how scans grow with the number of files;
// the
// JPEG-LS and JPEG 2000 copies against GDCM decoding them in a minimal loop;
// and the header capture of one new series. With --memory it scans once and
// reports the peak memory against the pixels held.
#include <gdcmImageReader.h>
#include <gdcmTrace.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/catalogue/scan_sources.h"
#include "platform/core/scripted_prompts.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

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

// The best a catalogue can do: every image widened into its own slot of
// one arena of huge pages, and kept. The arena is made once by the caller
// and filled again each round, as the scan's pool reuses the regions it
// has faulted in: neither pays for fresh memory after the first round.
class KeepArena {
  public:
    explicit KeepArena(std::size_t files) : bytes_(files * kPixels * 4) {
        arena_ =
            ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (arena_ == MAP_FAILED) std::exit(1);
        ::madvise(arena_, bytes_, MADV_HUGEPAGE);
    }
    ~KeepArena() { ::munmap(arena_, bytes_); }
    KeepArena(const KeepArena&) = delete;
    KeepArena& operator=(const KeepArena&) = delete;
    std::uint32_t* slots() const { return static_cast<std::uint32_t*>(arena_); }

  private:
    std::size_t bytes_;
    void* arena_;
};

double FloorKeepArena(const std::vector<std::string>& files, const KeepArena& arena) {
    const auto start = Clock::now();
    std::vector<char> content;
    std::uint64_t sum = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::ifstream in(files[f], std::ios::binary | std::ios::ate);
        content.resize(std::size_t(in.tellg()));
        in.seekg(0);
        in.read(content.data(), std::streamsize(content.size()));
        std::uint32_t* wide = arena.slots() + f * kPixels;
        const auto* p =
            reinterpret_cast<const std::uint16_t*>(content.data() + content.size() - kPixels * 2);
        for (std::size_t k = 0; k < kPixels; ++k) wide[k] = p[k];
        sum += wide[1000];
    }
    if (sum == 42) std::puts("");
    return SecondsSince(start);
}

// The whole-process floor: one fresh process reads a folder into a fresh
// arena, keeps every image and ends, as Corvane --scan does.
int FloorOnce(const std::string& folder) {
    const std::vector<std::string> files = DicomFiles(folder);
    const KeepArena arena(files.size());
    FloorKeepArena(files, arena);
    return 0;
}

// Page faults and transparent huge pages, from /proc/vmstat, so that a slow
// run can be told from a machine whose memory is fragmented.
struct PageCounters {
    long long faults = 0, hugeAllocated = 0, hugeFallback = 0;
    static PageCounters Now() {
        PageCounters c;
        std::ifstream vmstat("/proc/vmstat");
        std::string name;
        long long value = 0;
        while (vmstat >> name >> value) {
            if (name == "pgfault") c.faults = value;
            if (name == "thp_fault_alloc") c.hugeAllocated = value;
            if (name == "thp_fault_fallback") c.hugeFallback = value;
        }
        return c;
    }
    PageCounters operator-(const PageCounters& o) const {
        return {faults - o.faults, hugeAllocated - o.hugeAllocated, hugeFallback - o.hugeFallback};
    }
};

// GDCM decoding every file into one reused buffer.
// GDCM decoding the files one after the other on one processor: OpenJPEG
// would otherwise spread each JPEG 2000 image over all of them.
double GdcmLoop(const std::vector<std::string>& files) {
    cpu_set_t allowed, one;
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ::sched_setaffinity(0, sizeof one, &one);
    const auto start = Clock::now();
    std::vector<char> buffer;
    for (const std::string& file : files) {
        gdcm::ImageReader reader;
        reader.SetFileName(file.c_str());
        if (!reader.Read()) std::exit(1);
        buffer.resize(reader.GetImage().GetBufferLength());
        if (!reader.GetImage().GetBuffer(buffer.data())) std::exit(1);
    }
    const double seconds = SecondsSince(start);
    ::sched_setaffinity(0, sizeof allowed, &allowed);
    return seconds;
}

// decoders: files read at once, 0 as the program chooses.
double Scan(const std::vector<std::string>& files, int decoders = 0) {
    corvane::CTarnCatalog catalogue;
    catalogue.groupBySeriesNumber = 1;
    catalogue.decoders = decoders;
    catalogue.SetFiles(files);
    platform::ScriptedPrompts prompts;
    const auto start = Clock::now();
    corvane::RunHeadless(catalogue, prompts);
    const double seconds = SecondsSince(start);
    const int seriesCount = catalogue.Read()->series.Count();
    if (seriesCount < 1 || seriesCount > 3) std::exit(1);
    return seconds;
}

double HeaderCaptureMs(const std::string& file) {
    CiDcmLib reader;
    reader.SetFilename(file);
    reader.Read();
    corvane::CTarnImages set;
    return 1e3 * bench::MedianSeconds(200, [&](int) {
               corvane::CTarnImageInfo record;
               record.CaptureHeader(set.dictionary, reader);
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
    catalogue.SetFiles(files);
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

// One scan of the files listed in a file, one path a line: prints its time
// and the peak memory it added.
int ScanOnce(const std::string& list) {
    std::ifstream in(list);
    std::vector<std::string> files;
    for (std::string line; std::getline(in, line);) files.push_back(line);
    const long before = StatusKb("VmRSS:");
    const double seconds = Scan(files);
    std::printf("%.6f %ld\n", seconds, StatusKb("VmHWM:") - before);
    return 0;
}

// One scan of files in a fresh process (started anew, not forked: a forked
// child would lack the pixel pool's thread and share this process's pages):
// its time and the peak memory it added.
std::pair<double, long> ScanInChild(const std::vector<std::string>& files) {
    const fs::path list = fs::temp_directory_path() / ("scan-bench-" + std::to_string(::getpid()));
    {
        std::ofstream out(list);
        for (const std::string& file : files) out << file << '\n';
    }
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    const std::string self = fs::read_symlink("/proc/self/exe");
    std::string option = "--scan-once", listPath = list.string();
    char* argv[] = {const_cast<char*>(self.c_str()), option.data(), listPath.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    fs::remove(list);
    std::pair<double, long> result{0.0, 0};
    if (std::sscanf(answer.c_str(), "%lf %ld", &result.first, &result.second) != 2) std::exit(1);
    return result;
}

// Least squares line through (x, y); answers slope, intercept and the worst
// relative distance of a point from the line.
std::tuple<double, double, double> Line(const std::vector<double>& x,
                                        const std::vector<double>& y) {
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double fitted = slope * x[i] + intercept;
        worst = std::max(worst, std::abs(y[i] - fitted) / fitted);
    }
    return {slope, intercept, worst};
}

// Cost and peak memory of scans of 150, 300, 600 and 1200 files (the corpus
// twice), three runs each: both should grow along a line.
void Growth(const std::vector<std::string>& files) {
    std::vector<std::string> doubled = files;
    doubled.insert(doubled.end(), files.begin(), files.end());
    std::vector<double> counts, seconds, megabytes;
    for (const std::size_t count :
         {std::size_t(150), std::size_t(300), std::size_t(600), std::size_t(1200)}) {
        const std::vector<std::string> part(doubled.begin(),
                                            doubled.begin() + std::ptrdiff_t(count));
        std::vector<double> times, peaks;
        for (int run = 0; run < 5; ++run) {
            const auto [time, peakKb] = ScanInChild(part);
            times.push_back(time);
            peaks.push_back(double(peakKb) / 1024.0);
        }
        counts.push_back(double(count));
        seconds.push_back(bench::Median(times));
        megabytes.push_back(bench::Median(peaks));
        std::printf("scan_growth_detail files %zu s %.4f peak_mb %.1f\n", count, seconds.back(),
                    megabytes.back());
    }
    const auto [timeSlope, timeBase, timeWorst] = Line(counts, seconds);
    const auto [memorySlope, memoryBase, memoryWorst] = Line(counts, megabytes);
    std::printf("scan_growth %.3f\n", std::max(timeWorst, memoryWorst));
    std::printf(
        "scan_growth_line s %.4f + %.3f ms/file (worst %.1f %%), MB %.1f + %.3f MB/file "
        "(worst %.1f %%)\n",
        timeBase, 1e3 * timeSlope, 100 * timeWorst, memoryBase, memorySlope, 100 * memoryWorst);
}

// The scan as it runs (a file read ahead on each processor) and one file at
// a time, against a single-threaded GDCM loop.
void Compare(const char* name, const std::vector<std::string>& files, int runs) {
    std::vector<double> gdcm, scans, serial;
    for (int run = 0; run < runs; ++run) {
        gdcm.push_back(GdcmLoop(files));
        scans.push_back(Scan(files));
        serial.push_back(Scan(files, 1));
    }
    const double base = bench::Median(gdcm), scan = bench::Median(scans);
    std::printf("%s_vs_gdcm %.3f\n", name, scan / base);
    std::printf(
        "%s_detail files %zu scan_s %.3f (spread %.3f-%.3f) one_file_at_a_time_s %.3f gdcm_s "
        "%.3f\n",
        name, files.size(), scan, *std::min_element(scans.begin(), scans.end()),
        *std::max_element(scans.begin(), scans.end()), bench::Median(serial), base);
}

}  // namespace

int main(int argc, char** argv) {
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--memory")
        return MemoryRun(argv[2], argc == 4 ? argv[3] : "memory_vs_pixels");
    if (argc == 3 && std::string(argv[1]) == "--scan-once") return ScanOnce(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--floor-once") return FloorOnce(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--compressed") {
        // The compressed comparisons alone, for a quick look.
        const fs::path corpus = argv[2];
        Compare("jpegls", DicomFiles(corpus / "jpegls"), 3);
        Compare("j2k", DicomFiles(corpus / "j2k"), 3);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: scan_bench CORPUS | scan_bench --compressed CORPUS | "
                     "scan_bench --memory FOLDER [FIGURE]\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::vector<std::string> files = DicomFiles(corpus / "plain");
    Floor(files, false);  // warm the file cache
    const KeepArena arena(files.size());
    FloorKeepArena(files, arena);  // fault the arena in, as the scan's first round does its pool
    std::vector<double> floors, keeps, arenas, scans;
    std::vector<PageCounters> pages;
    // Interleaved rounds: a disturbance of the machine falls on every line alike.
    for (int run = 0; run < 7; ++run) {
        floors.push_back(Floor(files, false));
        keeps.push_back(Floor(files, true));
        arenas.push_back(FloorKeepArena(files, arena));
        const PageCounters before = PageCounters::Now();
        scans.push_back(Scan(files));
        pages.push_back(PageCounters::Now() - before);
    }
    const double floor = bench::Median(floors), scan = bench::Median(scans);
    const double kept = bench::Median(arenas);
    std::printf("scan_vs_floor %.3f\n", scan / floor);
    std::printf("scan_vs_floor_keep %.3f\n", scan / kept);
    std::printf(
        "scan_detail files %zu scan_s %.4f (spread %.4f-%.4f) reuse_floor_s %.4f "
        "floor_keep_arena_s %.4f floor_keep_4k_pages_s %.4f\n",
        files.size(), scan, *std::min_element(scans.begin(), scans.end()),
        *std::max_element(scans.begin(), scans.end()), floor, kept, bench::Median(keeps));
    for (std::size_t run = 0; run < pages.size(); ++run) {
        std::printf(
            "scan_pages run %zu s %.4f pgfault %lld thp_fault_alloc %lld "
            "thp_fault_fallback %lld\n",
            run, scans[run], pages[run].faults, pages[run].hugeAllocated, pages[run].hugeFallback);
    }
    Growth(files);
    std::printf("header_capture_ms %.4f\n", HeaderCaptureMs(files.front()));
    if (fs::exists(corpus / "jpegls")) Compare("jpegls", DicomFiles(corpus / "jpegls"), 3);
    if (fs::exists(corpus / "j2k")) Compare("j2k", DicomFiles(corpus / "j2k"), 3);
    return 0;
}
