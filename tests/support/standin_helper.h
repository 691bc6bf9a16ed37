#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "dcmreader/isolated_reader.h"
#include "tests/support/dicom_fixture.h"

namespace testing_support {

// While it lives, the reader's helper is the stand-in that crashes on files
// named "crash*" and hangs on files named "hang*" (until timeLimit).
class StandInHelper {
  public:
    explicit StandInHelper(std::chrono::milliseconds timeLimit) {
        const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        dcmreader::SetHelperProgram((bin / "standin-dcmread").string());
        dcmreader::SetHelperTimeLimit(timeLimit);
    }
    ~StandInHelper() {
        dcmreader::SetHelperProgram(std::string());
        dcmreader::SetHelperTimeLimit(std::chrono::seconds(120));
    }
    StandInHelper(const StandInHelper&) = delete;
    StandInHelper& operator=(const StandInHelper&) = delete;
};

// A JPEG-LS image of Doe^Jane, which only the helper decodes.
inline std::string WriteHelperOnlyFile(const std::string& path, int instance) {
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    f.transferSyntax = "1.2.840.10008.1.2.4.80";
    f.With(0x0020, 0x0013, "IS", std::to_string(instance)).With(0x0020, 0x0011, "IS", "3");
    f.Samples16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    WriteDicom(path, f);
    return path;
}

}  // namespace testing_support
