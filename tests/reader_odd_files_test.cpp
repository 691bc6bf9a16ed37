// Real files that are valid DICOM but odd: padded, lower-precision
// codestreams, retired syntaxes, float images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/temp_dir.h"

using testing_support::DicomFixture;
using testing_support::TempDir;

namespace {

std::vector<std::uint32_t> Samples(const CiDcmLib& reader) {
    std::vector<std::uint32_t> all;
    for (int f = 0; f < reader.GetNumberOfFrames(); ++f) {
        const std::uint32_t* frame = reader.GetDataPtr(f);
        all.insert(all.end(), frame, frame + reader.GetPixelsPerFrame());
    }
    return all;
}

struct Read {
    std::string error;
    std::vector<std::uint32_t> samples;
};

Read ReadFile(const std::string& path) {
    CiDcmLib reader;
    reader.SetFilename(path);
    Read read{reader.Read(), {}};
    if (read.error.empty()) read.samples = Samples(reader);
    return read;
}

struct PaddedCase {
    const char* name;
    const char* syntax;
    int frames;
};

class PaddedFileTest : public ::testing::TestWithParam<PaddedCase> {};

// Scanners and media pad files with zero bytes after the data set; any
// other byte there is still damage.
TEST_P(PaddedFileTest, ZerosAfterTheDataSetEndItAndAnythingElseIsDamage) {
    TempDir dir;
    DicomFixture f = DicomFixture::Basic();
    f.transferSyntax = GetParam().syntax;
    f.frames = GetParam().frames;
    f.rows = 9;  // GDCM's JPEG 2000 encoder fails on the smallest images
    f.columns = 7;
    if (f.frames > 1) f.With(0x0028, 0x0008, "IS", std::to_string(f.frames));
    f.Samples16(testing_support::Ramp16(std::size_t(f.rows * f.columns * f.frames), 100, 7));
    const std::string plain = dir.File("plain.dcm");
    testing_support::WriteDicom(plain, f);
    const Read expected = ReadFile(plain);
    ASSERT_EQ(expected.error, "");
    const std::string bytes = testing_support::ReadBytes(plain);
    for (const std::size_t zeros : {std::size_t(2), std::size_t(2500000)}) {
        const std::string padded = dir.File("padded" + std::to_string(zeros) + ".dcm");
        testing_support::WriteBytes(padded, bytes + std::string(zeros, '\0'));
        const Read read = ReadFile(padded);
        EXPECT_EQ(read.error, "") << zeros << " zero bytes";
        EXPECT_EQ(read.samples, expected.samples) << zeros << " zero bytes";
    }
    const std::string junk = dir.File("junk.dcm");
    testing_support::WriteBytes(junk, bytes + std::string(64, '\0') + "junk after the data set");
    EXPECT_NE(ReadFile(junk).error, "");
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, PaddedFileTest,
                         ::testing::Values(PaddedCase{"ImplicitLittle", "1.2.840.10008.1.2", 1},
                                           PaddedCase{"ExplicitLittle", "1.2.840.10008.1.2.1", 1},
                                           PaddedCase{"ExplicitBig", "1.2.840.10008.1.2.2", 1},
                                           PaddedCase{"Rle", "1.2.840.10008.1.2.5", 2},
                                           PaddedCase{"JpegLossless", "1.2.840.10008.1.2.4.70", 1},
                                           PaddedCase{"JpegLs", "1.2.840.10008.1.2.4.80", 3},
                                           PaddedCase{"Jpeg2000", "1.2.840.10008.1.2.4.90", 3}),
                         [](const ::testing::TestParamInfo<PaddedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
