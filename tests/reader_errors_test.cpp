/*
 * Checks that the reader turns unreadable, damaged or hostile input into an error text and never
 * into a crash or a half-built image. Each input is built byte by byte with RawDicom, often on
 * ImageHeader's 16-bit monochrome module, or by writing a DicomFixture and editing its bytes.
 * Every file is written into a TempDir and read through ReadError, which also checks that a failed
 * read leaves neither frames nor a data pointer. Loops reuse one file name, so each write replaces
 * the previous case before it is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "dcmreader/ci_dcm_lib.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/raw_dicom.h"
#include "tests/support/temp_dir.h"

using testing_support::DicomFixture;
using testing_support::RawDicom;
using testing_support::TempDir;

namespace {

// Uses a fresh reader for each file and returns its error text, empty on success. On failure it
// also expects a null data pointer and zero frames, so every caller checks both the message and
// that a failed read exposes nothing.
std::string ReadError(const std::string& path) {
    CiDcmLib reader;
    reader.SetFilename(path);
    const std::string error = reader.Read();
    if (!error.empty()) {
        EXPECT_EQ(reader.GetDataPtr(), nullptr);
        EXPECT_EQ(reader.GetNumberOfFrames(), 0);
    }
    return error;
}

// Any earlier file of the same name is replaced. The full path is returned so it can go straight
// to ReadError.
std::string WriteRaw(const TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    testing_support::WriteBytes(path, bytes);
    return path;
}

// One sample per pixel, with 16 bits allocated and stored, high bit 15 and unsigned samples. An
// uncompressed frame therefore needs rows x columns x 2 bytes, for example 8192 for 64 x 64.
// Callers add the Pixel Data themselves.
RawDicom ImageHeader(const std::string& syntax, std::uint16_t rows, std::uint16_t columns) {
    RawDicom raw(syntax);
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane")
        .AddUs(0x0028, 0x0002, 1)
        .Add(0x0028, 0x0004, "CS", "MONOCHROME2")
        .AddUs(0x0028, 0x0010, rows)
        .AddUs(0x0028, 0x0011, columns)
        .AddUs(0x0028, 0x0100, 16)
        .AddUs(0x0028, 0x0101, 16)
        .AddUs(0x0028, 0x0102, 15)
        .AddUs(0x0028, 0x0103, 0);
    return raw;
}

TEST(ReaderErrors, FilesThatCannotBeOpened) {
    TempDir dir;
    EXPECT_EQ(ReadError(dir.File("missing.dcm")), "Cannot open the file: it does not exist");
    // The temporary directory exists but is not a regular file, so it gets its own message.
    EXPECT_EQ(ReadError(dir.path().string()), "Cannot open the file: it is not a regular file");
    EXPECT_EQ(ReadError(WriteRaw(dir, "empty.dcm", "")), "The file is empty");
    // An empty path gets the same text as a missing file, not a separate one.
    EXPECT_EQ(ReadError(""), "Cannot open the file: it does not exist");
}

TEST(ReaderErrors, TextFileIsNotDicom) {
    TempDir dir;
    EXPECT_EQ(ReadError(WriteRaw(dir, "notes.txt", "Hello, this is not an image.\n")),
              "Not a DICOM file");
}

TEST(ReaderErrors, DicomWithoutPixelDataHasNoImage) {
    TempDir dir;
    RawDicom raw;
    // Only the SOP class and patient name are written, with no Pixel Data element. The reader must
    // tell an object without an image apart from a damaged one.
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.88.11")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane");
    EXPECT_EQ(ReadError(WriteRaw(dir, "report.dcm", raw.Bytes())), "No image in the file");
}

TEST(ReaderErrors, UnsupportedTransferSyntaxIsNamed) {
    TempDir dir;
    // One UID is a standard syntax the reader refuses, the other is made up. Either way the error
    // text must quote the UID, so a user can see which encoding was refused.
    for (const std::string syntax : {"1.2.840.10008.1.2.4.100", "1.2.3.4.5.6"}) {
        RawDicom raw = ImageHeader(syntax, 2, 2);
        // Eight bytes fill a 2 x 2 frame of 16-bit samples, so the syntax is the only fault left.
        raw.Add(0x7FE0, 0x0010, "OB", std::string(8, '\x01'));
        const std::string error = ReadError(WriteRaw(dir, "mpeg.dcm", raw.Bytes()));
        EXPECT_NE(error, "");
        EXPECT_NE(error.find(syntax), std::string::npos) << error;
    }
}

TEST(ReaderErrors, ShortPixelDataIsReported) {
    TempDir dir;
    RawDicom raw = ImageHeader("1.2.840.10008.1.2.1", 64, 64);
    // A 64 x 64 frame of 16-bit samples needs 8192 bytes, and only 100 are given.
    raw.Add(0x7FE0, 0x0010, "OW", std::string(100, '\x01'));
    EXPECT_EQ(ReadError(WriteRaw(dir, "short.dcm", raw.Bytes())),
              "The pixel data is incomplete (the file may be truncated)");
}

// Meta elements of any long-length VR (here UR) are walked like OB or UT.
TEST(ReaderErrors, LongLengthMetaElementsOfEveryKindAreAccepted) {
    TempDir dir;
    // In explicit VR these VRs have two reserved bytes and a 4-byte length. A walker that knew
    // only OB and UT would misread UR and UC and lose its place in the meta group.
    for (const char* vr : {"UR", "UC", "OB", "UT"}) {
        RawDicom raw = ImageHeader("1.2.840.10008.1.2.1", 2, 2);
        raw.AddMeta(0x0026, vr, "http://example.invalid/x");
        raw.Add(0x7FE0, 0x0010, "OW", std::string(8, '\x01'));
        EXPECT_EQ(ReadError(WriteRaw(dir, "meta.dcm", raw.Bytes())), "") << vr;
    }
}

// A 4 x 3 JPEG lossless image, which only the helper decodes.
std::string WriteJpegLossless(const TempDir& dir, const std::string& name) {
    // The basic fixture switched to JPEG lossless. Its 12 ramp samples fill the 4 x 3 frame.
    DicomFixture jpeg = DicomFixture::Basic();
    jpeg.transferSyntax = "1.2.840.10008.1.2.4.70";
    jpeg.Samples16(testing_support::Ramp16(12));
    testing_support::WriteDicom(dir.File(name), jpeg);
    return dir.File(name);
}

// A JPEG stream whose own frame header claims 16384 x 32768 samples in a
// 4 x 3 image: the decoder would allocate and fill gigabytes; the helper
// compares the stream's header with the image's before it decodes.
TEST(ReaderErrors, AStreamClaimingAHugeImageIsRefusedBeforeItIsDecoded) {
    TempDir dir;
    std::string stream = testing_support::ReadBytes(WriteJpegLossless(dir, "jpeg.dcm"));
    // The search for the start-of-frame marker begins after the first start-of-image marker, so a
    // matching byte pair earlier in the header is not taken.
    const std::size_t frameHeader = stream.find("\xFF\xC3", stream.find("\xFF\xD8\xFF"));
    ASSERT_NE(frameHeader, std::string::npos);
    // Offset 5 skips the two marker bytes, the two-byte segment length and the precision byte. The
    // four bytes written are big-endian 0x4000 = 16384 lines and 0x8000 = 32768 columns.
    stream.replace(frameHeader + 5, 4, std::string("\x40\x00\x80\x00", 4));  // lines, columns
    EXPECT_EQ(ReadError(WriteRaw(dir, "claims.dcm", stream)),
              "The image size in the file does not match its compressed data");
}

TEST(ReaderErrors, HostileSizesAndLengthsAreRefused) {
    TempDir dir;
    // At 65535 x 65535 x 2 bytes, each of the 1000 frames claims about 8.6 GB, and only 16 bytes
    // are present. The expected text is the short-data one, not an allocation failure.
    RawDicom huge = ImageHeader("1.2.840.10008.1.2.1", 65535, 65535);
    huge.Add(0x0028, 0x0008, "IS", "1000").Add(0x7FE0, 0x0010, "OW", std::string(16, '\0'));
    EXPECT_EQ(ReadError(WriteRaw(dir, "huge.dcm", huge.Bytes())),
              "The pixel data is incomplete (the file may be truncated)");

    RawDicom lying = ImageHeader("1.2.840.10008.1.2.1", 4, 4);
    // Only the element header is written, with a length of 0xFFFFFFF0. Eight trailing zero bytes
    // follow, so the length points far past the end of the file.
    lying.AddHeaderOnly(0x7FE0, 0x0010, "OW", 0xFFFFFFF0u);
    EXPECT_EQ(ReadError(WriteRaw(dir, "lying.dcm", lying.Bytes() + std::string(8, '\0'))),
              "The DICOM file is damaged or truncated");

    // Zero rows means zero pixels. Any error text is accepted here, not one particular message.
    RawDicom zero = ImageHeader("1.2.840.10008.1.2.1", 0, 4);
    zero.Add(0x7FE0, 0x0010, "OW", std::string(16, '\0'));
    EXPECT_NE(ReadError(WriteRaw(dir, "zero.dcm", zero.Bytes())), "");
}

// Found by fuzzing: Bits Stored written as AE makes GDCM's image reader fail
// an assertion and abort. Only the helper dies; the next file gets a new one.
TEST(ReaderErrors, AFileThatAbortsTheParserCostsOnlyThatFile) {
    TempDir dir;
    std::string bytes = testing_support::ReadBytes(WriteJpegLossless(dir, "good.dcm"));
    // Bits Stored's tag (0028,0101) is found by its little-endian bytes followed by the VR "US".
    // Offset 4 is where the VR starts, and that is what gets replaced.
    const std::size_t bitsStored = bytes.find(std::string("\x28\x00\x01\x01US", 6));
    ASSERT_NE(bitsStored, std::string::npos);
    bytes.replace(bitsStored + 4, 2, "AE");
    EXPECT_EQ(ReadError(WriteRaw(dir, "aborts.dcm", bytes)),
              "The DICOM file is damaged or truncated");
    // good.dcm, written before the failing file, must still read without error afterwards.
    EXPECT_EQ(ReadError(dir.File("good.dcm")), "");
}

TEST(ReaderErrors, EveryTruncationGivesAnErrorText) {
    TempDir dir;
    // A 16 x 16 ramp of 256 samples is written twice, as explicit little endian and as JPEG-LS.
    DicomFixture fixture = DicomFixture::Basic();
    fixture.rows = fixture.columns = 16;
    fixture.Samples16(testing_support::Ramp16(256));
    for (const std::string syntax : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.80"}) {
        fixture.transferSyntax = syntax;
        const std::string full = dir.File("full.dcm");
        testing_support::WriteDicom(full, fixture);
        const std::string bytes = testing_support::ReadBytes(full);
        // The cut lengths are 1, 6, 11 and so on, up to two bytes short of the full file. Every
        // one of them must give an error text; the message names the syntax and cut point.
        for (std::size_t size = 1; size + 1 < bytes.size(); size += 5) {
            const std::string error = ReadError(WriteRaw(dir, "cut.dcm", bytes.substr(0, size)));
            EXPECT_NE(error, "") << syntax << " cut at " << size << " of " << bytes.size();
        }
    }
}

TEST(ReaderErrors, RandomBytesNeverCrash) {
    TempDir dir;
    // A fixed seed replays the same 200 inputs on every run, so a failure can be reproduced.
    std::mt19937 random(20261212);
    DicomFixture fixture = DicomFixture::Basic();
    const std::string valid = dir.File("valid.dcm");
    testing_support::WriteDicom(valid, fixture);
    const std::string validBytes = testing_support::ReadBytes(valid);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        // Even rounds use 1 to 2000 random bytes. Odd rounds start from a valid file and overwrite
        // four random positions, which may leave it readable.
        if (round % 2 == 0) {
            bytes.resize(1 + random() % 2000);
            for (char& c : bytes) c = char(random());
        } else {
            // A valid file with a few bytes flipped.
            bytes = validBytes;
            for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = char(random());
        }
        CiDcmLib reader;
        reader.SetFilename(WriteRaw(dir, "random.dcm", bytes));
        // A damaged file may still read. If it does, it must expose at least one frame and a data
        // pointer.
        if (reader.Read().empty()) {
            ASSERT_GT(reader.GetNumberOfFrames(), 0);
            ASSERT_NE(reader.GetDataPtr(), nullptr);
        }
    }
}

}  // namespace
