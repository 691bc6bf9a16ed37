#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dicom_tags/tags.h"
#include "dcmreader/dicom_content.h"
#include "dcmreader/pixel_block.h"

namespace dcmreader {

// Reads one DICOM file: its texts, spacing and every frame's pixels as one
// 32-bit value per pixel. One object per file; Read answers an empty text on
// success, otherwise a short error for the user.
class CiDcmLib {
  public:
    CiDcmLib();
    ~CiDcmLib();
    CiDcmLib(const CiDcmLib&) = delete;
    CiDcmLib& operator=(const CiDcmLib&) = delete;

    void SetFilename(const std::string& path);
    // A flag that, raised, stops a Read in progress (borrowed; may be null).
    void SetCancelFlag(const std::atomic<bool>* cancel);
    std::string Read();
    // Why the last Read gave no image; None after a successful one.
    Failure GetFailure() const;

    // Texts in UTF-8, without DICOM padding.
    std::string GetPatientName() const;
    std::string GetDob() const;
    std::string GetSex() const;
    // Value number index of the element as text; binary numbers in decimal;
    // empty when the element or the value is absent.
    std::string GetTag(tags::Tag tag, unsigned long index = 0) const;
    // Every value as text, separated by backslashes as DICOM writes them
    // ("0.15\\0.15"); past kShownValues values, "\\..." stands for the rest.
    std::string GetAllValues(tags::Tag tag) const;
    static constexpr std::size_t kShownValues = 16;

    // Column spacing, row spacing and slice thickness (else spacing between
    // slices); 1.0 for what the file lacks.
    void GetSpacing(double spacing[3]) const;
    int GetNumberOfFrames() const;
    // Pixels of frame 0, or of the given frame; null when there is no such
    // frame. Owned by this reader.
    const std::uint32_t* GetDataPtr() const;
    const std::uint32_t* GetDataPtr(int frame) const;
    std::size_t GetPixelsPerFrame() const;
    // Hands the frame's pixels over; GetDataPtr answers null for it afterwards.
    PixelBlock TakeFrame(int frame);
    // The frame's colour (0x00RRGGBB a pixel), handed over; an empty block
    // for grey images.
    PixelBlock TakeColourFrame(int frame);
    // Rescale and window texts that hold for the frame: the functional
    // groups' where the file has them, else the data set's own.
    FrameDisplayTexts GetFrameDisplay(int frame) const;
    // The Modality LUT Sequence's table; no data when the file has none.
    const ModalityLutValues& GetModalityLut() const;
    // The units a Real World Value Mapping gives the values; empty for none.
    const std::string& GetValueUnits() const;
    // Pixel Spacing of the functional groups' Pixel Measures, as the file
    // writes it; empty for none.
    const std::string& GetGroupPixelSpacing() const;
    const std::vector<UltrasoundRegion>& GetUltrasoundRegions() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dcmreader

using dcmreader::CiDcmLib;
