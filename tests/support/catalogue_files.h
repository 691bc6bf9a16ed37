#pragma once

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

// The attributes of one small DICOM file for the catalogue tests.
struct FileSpec {
    std::string name;
    int instance = 1;
    std::string patient = "Doe^Jane";
    std::string dob = "19700101";
    std::string seriesNumber = "1";
    std::string protocol = "Head";
    int rows = 2;
    int columns = 2;
    int frames = 1;
    std::uint16_t firstSample = 0;
    std::string patientId = {};  // none when empty
};

// Writes the file into dir under spec.name; answers its path.
std::string Write(const TempDir& dir, const FileSpec& spec);

}  // namespace testing_support
