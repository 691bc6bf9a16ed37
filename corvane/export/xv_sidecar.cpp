/*
 * Keeps an XvSidecar beside a local database file as text: a first line naming the format, then
 * tab-separated lines whose first field is a key. Fields are escaped on write, while on read they
 * are split on raw tabs and then unescaped, so a tab inside a value never splits it. ReadLine
 * applies each line to the sidecar being built. A "place" line belongs to the latest "image" line,
 * so the writer's order of image then place must be kept.
 */
#include "corvane/export/xv_sidecar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "corvane/imaging/number_text.h"

namespace corvane {
namespace {

constexpr const char* kFirstLine = "Corvane series sidecar 1";
// As many as a series and a dictionary can have; more are not ours.
constexpr std::size_t kMaxImages = 1024;
constexpr std::size_t kMaxHeaderRows = 8192;

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept literally. After a backslash, t, n and r become
        // their control characters and any other character stands for itself, so two backslashes
        // give one.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // When no tab is left, tab is npos and tab − start wraps to a huge count, which substr
        // caps at the line's end. An empty line therefore yields one empty field, so f[0] always
        // exists.
        fields.push_back(Unescaped(line.substr(start, tab - start)));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Numbers as written, every digit kept ("%.17g").
std::string Number(double value) {
    std::ostringstream out;
    // Seventeen significant digits let any double read back through strtod as the same value.
    out.precision(17);
    out << value;
    return out.str();
}

std::optional<double> FiniteNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text and trailing characters (as in "1.5mm") give nothing. So do "nan" and "inf",
    // which strtod accepts.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

constexpr std::pair<CalibrationBasis, const char*> kBasisNames[] = {
    {CalibrationBasis::PixelSpacing, "pixelSpacing"},
    {CalibrationBasis::Detector, "detector"},
    {CalibrationBasis::Magnified, "magnified"},
    {CalibrationBasis::User, "user"},
};

const char* BasisName(CalibrationBasis basis) {
    for (const auto& [known, name] : kBasisNames)
        if (known == basis) return name;
    // Pixels and UltrasoundRegion have no entry. The writer never names them, and BasisNamed does
    // not accept "pixels".
    return "pixels";
}

std::optional<CalibrationBasis> BasisNamed(const std::string& text) {
    for (const auto& [basis, name] : kBasisNames)
        if (text == name) return basis;
    return std::nullopt;
}

std::string Joined(const std::vector<double>& numbers) {
    std::string text;
    // Values are joined with single backslashes, which Escaped doubles in the file and Unescaped
    // turns back into one.
    for (const double n : numbers) text += (text.empty() ? "" : "\\") + Number(n);
    return text;
}

const char* FunctionName(VoiFunction function) {
    switch (function) {
        case VoiFunction::LinearExact:
            return "LINEAR_EXACT";
        case VoiFunction::Sigmoid:
            return "SIGMOID";
        default:
            return "LINEAR";
    }
}

void Line(std::ostream& out, std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) out << '\t';
        out << Escaped(field);
        first = false;
    }
    out << '\n';
}

// One line of the sidecar into s; lines of unknown keys or with bad numbers
// change nothing.
void ReadLine(const std::vector<std::string>& f, XvSidecar& s) {
    const std::string& key = f[0];
    const std::pair<const char*, std::string*> named[] = {
        {"sex", &s.sex},
        {"patientId", &s.patientId},
        {"seriesNumber", &s.seriesNumber},
        {"protocolName", &s.protocolName},
        {"studyDate", &s.studyDate},
        {"studyDescription", &s.studyDescription},
        {"seriesDescription", &s.seriesDescription},
        {"valueUnits", &s.valueUnits},
        {"sequenceName", &s.sequenceName},
        {"seriesTime", &s.seriesTime},
        {"studyUid", &s.studyUid},
        {"seriesUid", &s.seriesUid},
        {"frameOfReferenceUid", &s.frameOfReferenceUid},
    };
    for (const auto& [name, field] : named) {
        // A known key without a value field leaves its text as it was.
        if (key == name && f.size() >= 2) {
            *field = f[1];
            return;
        }
    }
    if (key == "monochrome1" && f.size() >= 2) {
        // Only "1" is true; anything else, "true" included, gives false.
        s.monochrome1 = f[1] == "1";
    } else if (key == "signed" && f.size() >= 3) {
        const std::optional<double> shift = FiniteNumber(f[1]);
        // The shift must lie between 0 and 2^32, and the cast drops any fraction, so "16.9" gives
        // 16. A shift out of range leaves both the shift and the padding flag unchanged.
        if (shift && *shift >= 0 && *shift <= 4294967296.0) {
            s.sampleShift = std::int64_t(*shift);
            s.zeroIsPadding = f[2] == "1";
        }
    } else if (key == "image" && f.size() >= 3 && s.images.size() < kMaxImages) {
        XvSidecar::Image image;
        const std::optional<double> slope = FiniteNumber(f[1]), intercept = FiniteNumber(f[2]);
        // A zero or unreadable slope, or an unreadable intercept, drops the image line. An
        // unusable window instead leaves the image without one.
        if (!slope || !intercept || *slope == 0.0) return;
        image.slope = *slope;
        image.intercept = *intercept;
        if (f.size() >= 6) image.window = WindowFromTexts(f[3], f[4], f[5]);
        s.images.push_back(image);
    } else if (key == "calibration" && f.size() >= 4) {
        const std::optional<double> column = FiniteNumber(f[2]), row = FiniteNumber(f[3]);
        const std::optional<CalibrationBasis> basis = BasisNamed(f[1]);
        // Both spacings must be above zero and the basis one of the four names; otherwise the
        // defaults of Pixels, 1 and 1 stay.
        if (!basis || !column || !row || !(*column > 0) || !(*row > 0)) return;
        s.calibrationBasis = *basis;
        s.calibrationColumn = *column;
        s.calibrationRow = *row;
    } else if (key == "place" && f.size() >= 6 && !s.images.empty()) {
        // Of the image line before it.
        XvSidecar::Image& image = s.images.back();
        image.instanceNumber = f[1];
        image.sliceLocation = f[2];
        image.position = NumbersOfText(f[3], 3);
        image.orientation = NumbersOfText(f[4], 6);
        image.stack = f[5];
    } else if (key == "header" && f.size() >= 4 && s.header.size() < kMaxHeaderRows) {
        s.header.push_back({f[1], f[2], f[3]});
    }
}

}  // namespace

std::string XvSidecarPath(const std::string& xvPath) {
    return xvPath + kXvSidecarSuffix;
}

std::string WriteXvSidecar(const std::string& path, const XvSidecar& s) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Every text key is written, even when empty. On reading, the order does not matter and a
    // later line for the same key wins.
    out << kFirstLine << '\n';
    Line(out, {"sex", s.sex});
    Line(out, {"patientId", s.patientId});
    Line(out, {"seriesNumber", s.seriesNumber});
    Line(out, {"protocolName", s.protocolName});
    Line(out, {"studyDate", s.studyDate});
    Line(out, {"studyDescription", s.studyDescription});
    Line(out, {"seriesDescription", s.seriesDescription});
    Line(out, {"valueUnits", s.valueUnits});
    Line(out, {"sequenceName", s.sequenceName});
    Line(out, {"seriesTime", s.seriesTime});
    Line(out, {"studyUid", s.studyUid});
    Line(out, {"seriesUid", s.seriesUid});
    Line(out, {"frameOfReferenceUid", s.frameOfReferenceUid});
    // Pixels needs no line because the reader's default restores it. UltrasoundRegion gets none
    // because its regions are not kept.
    if (s.calibrationBasis != CalibrationBasis::Pixels &&
        s.calibrationBasis != CalibrationBasis::UltrasoundRegion) {
        Line(out, {"calibration", BasisName(s.calibrationBasis), Number(s.calibrationColumn),
                   Number(s.calibrationRow)});
    }
    Line(out, {"monochrome1", s.monochrome1 ? "1" : "0"});
    Line(out, {"signed", std::to_string(s.sampleShift), s.zeroIsPadding ? "1" : "0"});
    for (const XvSidecar::Image& image : s.images) {
        if (image.window) {
            Line(out, {"image", Number(image.slope), Number(image.intercept),
                       Number(image.window->centre), Number(image.window->width),
                       FunctionName(image.window->function)});
        } else {
            Line(out, {"image", Number(image.slope), Number(image.intercept)});
        }
        // Each place line follows its image line at once, because ReadLine attaches a place to the
        // last image read.
        Line(out, {"place", image.instanceNumber, image.sliceLocation, Joined(image.position),
                   Joined(image.orientation), image.stack});
    }
    for (const auto& row : s.header) Line(out, {"header", row[0], row[1], row[2]});
    out.flush();
    // A failed open leaves the stream failed, so every write does nothing and this single check
    // reports it.
    if (!out) return "cannot write " + path;
    return {};
}

namespace {

// A sidecar is read only where it is a plain file of its own: a link (to
// /dev/zero, say), a FIFO or a device is never opened.
bool PlainFile(const std::string& path) {
    std::error_code error;
    // symlink_status examines the link itself, so a symbolic link is rejected even when it points
    // at a regular file. A missing file gives false.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) && !error;
}

}  // namespace

std::optional<XvSidecar> ReadXvSidecar(const std::string& path) {
    if (!PlainFile(path)) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kXvSidecarMaxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) return std::nullopt;
    XvSidecar sidecar;
    while (std::getline(in, line)) {
        // Lines after the first lose a trailing carriage return, so CRLF endings read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> fields = Fields(line);
        ReadLine(fields, sidecar);
    }
    return sidecar;
}

bool IsXvSidecarName(const std::string& path) {
    const std::string suffix = std::string(".xv") + kXvSidecarSuffix;
    // The path must be longer than ".xvs" itself; "0003_128.xvs" qualifies.
    return path.size() > suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace corvane
