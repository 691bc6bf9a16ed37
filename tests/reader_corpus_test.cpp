// pydicom's bundled test files, read by our reader and by a fixed set of
// decoders (pydicom's numpy and RLE handlers, dcmtk's for the JPEG family,
// OpenJPEG's for JPEG 2000, whatever else is installed): every file they
// decode must give the same size, frames, values and colours; every object
// without pixel data says so, and every other file gives an error text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"

namespace {

const char* const kCorpus = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

struct Reference {
    std::string status;
    int rows = 0, columns = 0, frames = 0;
    std::uint64_t hash = 0;
    std::string colour;  // hash of the colours, "-" for grey images
};

// Files pydicom reads only in part, where our answer is the closer one.
const std::map<std::string, std::string> kOurAnswer = {
    {"no_meta.dcm", "Not a DICOM file"},  // a stray byte before the data set
    {"rtplan_truncated.dcm", "The DICOM file is damaged or truncated"},
    // Four bytes of the codestream's size marker are overwritten: OpenJPEG
    // and Pillow refuse it (GDCM's pydicom handler hands back stale memory).
    {"JPEG2000-embedded-sequence-delimiter.dcm",
     "The image cannot be decoded (transfer syntax 1.2.840.10008.1.2.4.91)"},
};

// Files the reference must decode, so that a missing decoder cannot turn a
// comparison into a pass.
const char* const kMustCompare[] = {
    "693_J2KI.dcm",         "GDCMJ2K_TextGBR.dcm",         "J2K_pixelrep_mismatch.dcm",
    "JPEG2000.dcm",         "MR_small_jp2klossless.dcm",   "MR_small_jpeg_ls_lossless.dcm",
    "SC_rgb_jpeg_gdcm.dcm", "SC_rgb_rle_32bit_2frame.dcm", "rtdose_rle.dcm",
};

std::string SourceFolder() {
    return std::filesystem::path(__FILE__).parent_path().string();
}

std::map<std::string, Reference> PydicomReference() {
    const std::string command =
        "/usr/bin/python3 -W ignore " + SourceFolder() + "/support/pydicom_reference.py " + kCorpus;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<std::string, Reference> references;
    if (!pipe) return references;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string name;
        Reference r;
        std::getline(fields, name, '\t');
        std::int64_t first = 0, last = 0;
        fields >> r.status >> r.rows >> r.columns >> r.frames >> r.hash >> first >> last >>
            r.colour;
        references[name] = r;
    }
    return references;
}

std::uint64_t Fnv(const CiDcmLib& reader, std::size_t pixels) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (int f = 0; f < reader.GetNumberOfFrames(); ++f) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(reader.GetDataPtr(f));
        for (std::size_t i = 0; i < pixels * 4; ++i) {
            h ^= bytes[i];
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

// The same hash over the colour the reader keeps; "-" when it keeps none.
std::string ColourHash(CiDcmLib& reader, std::size_t pixels) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (int f = 0; f < reader.GetNumberOfFrames(); ++f) {
        const dcmreader::PixelBlock colour = reader.TakeColourFrame(f);
        if (!colour.get()) return "-";
        const auto* bytes = reinterpret_cast<const unsigned char*>(colour.get());
        for (std::size_t i = 0; i < pixels * 4; ++i) {
            h ^= bytes[i];
            h *= 0x100000001B3ull;
        }
    }
    return std::to_string(h);
}

TEST(ReaderCorpus, AgreesWithPydicomOnItsTestFiles) {
    ASSERT_TRUE(std::filesystem::is_directory(kCorpus)) << "python3-pydicom is not installed";
    const std::map<std::string, Reference> references = PydicomReference();
    ASSERT_GT(references.size(), 50u) << "the pydicom reference did not run";
    for (const char* name : kMustCompare) {
        ASSERT_TRUE(references.count(name)) << name;
        EXPECT_EQ(references.at(name).status, "image") << name;
    }
    int compared = 0, colourCompared = 0;
    for (const auto& [name, expected] : references) {
        SCOPED_TRACE(name + " (pydicom: " + expected.status + ")");
        CiDcmLib reader;
        reader.SetFilename(std::string(kCorpus) + "/" + name);
        const std::string error = reader.Read();
        if (expected.status == "image" || expected.status == "lossy") {
            ASSERT_EQ(error, "");
            const int rows = std::stoi(reader.GetTag(tags::kRows));
            const int columns = std::stoi(reader.GetTag(tags::kColumns));
            EXPECT_EQ(rows, expected.rows);
            EXPECT_EQ(columns, expected.columns);
            EXPECT_EQ(reader.GetNumberOfFrames(), expected.frames);
            if (expected.status == "image") {
                const std::size_t pixels = std::size_t(rows) * std::size_t(columns);
                EXPECT_EQ(Fnv(reader, pixels), expected.hash);
                EXPECT_EQ(ColourHash(reader, pixels), expected.colour);
                colourCompared += expected.colour != "-" ? 1 : 0;
                ++compared;
            }
        } else if (kOurAnswer.count(name)) {
            EXPECT_EQ(error, kOurAnswer.at(name));
        } else if (expected.status == "none") {
            EXPECT_EQ(error, "No image in the file");
        } else if (expected.status != "codec") {
            EXPECT_NE(error, "");
        }
    }
    EXPECT_GT(compared, 25);
    EXPECT_GT(colourCompared, 10);
}

}  // namespace
