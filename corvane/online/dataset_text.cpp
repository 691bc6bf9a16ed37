/*
 * Reads element text and the identity of DICOM files through DCMTK. Only small values are loaded,
 * so a file's UIDs and pixel-size declaration come without its pixel data.
 */
#include "corvane/online/dataset_text.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>

#include "corvane/online/dimse_basics.h"

namespace corvane::online {

std::string TextOf(DcmItem& item, const DcmTagKey& key) {
    OFString value;
    if (item.findAndGetOFStringArray(key, value).bad()) return std::string();
    // The loop below drops DICOM's even-length padding: a trailing space, or a NUL after UIDs.
    std::string text = value.c_str();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

FileIdentity IdentityOfFile(const std::string& path) {
    // Whatever an archive sent, DCMTK's complaints about it never reach stderr.
    QuietDcmtkLog();
    DcmFileFormat file;
    // Values longer than this stay on disk: pixels are never read here.
    constexpr Uint32 kMaxValueRead = 4096;
    const bool whole = file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, kMaxValueRead).good();
    DcmDataset& dataset = *file.getDataset();
    // A failed load still counts when it got as far as Rows, as with a file still being written;
    // otherwise the identity stays empty.
    if (!whole && !dataset.tagExists(DCM_Rows)) return {};
    FileIdentity identity{TextOf(dataset, DCM_SOPInstanceUID),
                          TextOf(dataset, DCM_StudyInstanceUID),
                          TextOf(dataset, DCM_SeriesInstanceUID)};
    Uint16 rows = 0, columns = 0, samples = 1, bits = 0;
    Sint32 frames = 1;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    dataset.findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset.findAndGetUint16(DCM_BitsAllocated, bits);
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    identity.complete = whole;
    // Bits are rounded up to whole bytes. For example, 512 by 512, one frame, one sample of 12
    // bits gives 524288 bytes.
    identity.declaredPixelBytes = std::uint64_t(rows) * columns * std::uint64_t(frames) *
                                  std::max<Uint16>(samples, 1) * ((bits + 7u) / 8u);
    return identity;
}

}  // namespace corvane::online
