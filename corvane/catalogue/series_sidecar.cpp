/*
 * Copies a series' texts, display values and header into an XvSidecar and back, and looks a tag up
 * in a sidecar's header. SidecarOfSeries writes one image entry per image, in series order.
 * ApplySidecar always restores the series-wide texts and flags, but restores those image entries
 * only when their count equals the series' image count. A sidecar of another length therefore
 * leaves display values and places as they were.
 */
#include "corvane/catalogue/series_sidecar.h"

#include <cstdlib>

#include "corvane/catalogue/text_compare.h"

namespace corvane {

XvSidecar SidecarOfSeries(const CTarnImageInfo& s, const std::string& sex) {
    XvSidecar sidecar;
    // Sex comes from the caller rather than the series, and ApplySidecar does not write it back.
    sidecar.sex = sex;
    sidecar.patientId = s.patientId;
    sidecar.seriesNumber = s.seriesNumber;
    sidecar.protocolName = s.protocolName;
    sidecar.studyDate = s.studyDate;
    sidecar.studyDescription = s.studyDescription;
    sidecar.seriesDescription = s.seriesDescription;
    sidecar.valueUnits = s.valueUnits;
    sidecar.sequenceName = s.sequenceName;
    sidecar.seriesTime = s.seriesTime;
    sidecar.studyUid = s.studyUid;
    sidecar.seriesUid = s.seriesUid;
    sidecar.frameOfReferenceUid = s.frameOfReferenceUid;
    sidecar.calibrationBasis = s.calibration.basis;
    sidecar.calibrationColumn = s.calibration.column;
    sidecar.calibrationRow = s.calibration.row;
    sidecar.monochrome1 = s.monochrome1;
    sidecar.sampleShift = s.sampleShift;
    sidecar.zeroIsPadding = s.zeroIsPadding;
    for (int i = 0; i < s.count; ++i) {
        const ImageDisplay& display = s.Display(i);
        const ImagePlace& place = s.Place(i);
        // The entry is filled positionally: slope, intercept, window, instance number, slice
        // location, stack, position, orientation.
        sidecar.images.push_back({display.modality.slope, display.modality.intercept,
                                  display.window, place.instanceNumber, place.sliceLocation,
                                  place.stack, place.position, place.orientation});
    }
    for (int row = 0; row < s.header.RowCount(); ++row) {
        // Rows whose value is only blanks are left out; the kept values are stored untrimmed.
        if (TrimBlanks(s.header.ValueAt(row)).empty()) continue;
        sidecar.header.push_back(
            {s.header.GroupAt(row), s.header.ElementAt(row), s.header.ValueAt(row)});
    }
    return sidecar;
}

void ApplySidecar(const XvSidecar& sidecar, CTarnImageInfo& s) {
    s.protocolName = sidecar.protocolName;
    s.sequenceName = sidecar.sequenceName;
    s.seriesTime = sidecar.seriesTime;
    s.studyUid = sidecar.studyUid;
    s.seriesUid = sidecar.seriesUid;
    s.frameOfReferenceUid = sidecar.frameOfReferenceUid;
    // A Pixels basis in the sidecar leaves the series' calibration untouched; any other basis
    // replaces basis, column and row together.
    if (sidecar.calibrationBasis != CalibrationBasis::Pixels) {
        s.calibration.basis = sidecar.calibrationBasis;
        s.calibration.column = sidecar.calibrationColumn;
        s.calibration.row = sidecar.calibrationRow;
    }
    s.patientId = sidecar.patientId;
    s.seriesNumber = sidecar.seriesNumber;
    s.studyDate = sidecar.studyDate;
    s.studyDescription = sidecar.studyDescription;
    s.seriesDescription = sidecar.seriesDescription;
    s.valueUnits = sidecar.valueUnits;
    s.monochrome1 = sidecar.monochrome1;
    s.sampleShift = sidecar.sampleShift;
    s.zeroIsPadding = sidecar.zeroIsPadding;
    // Everything above is applied even when the image count differs; only the per-image values
    // depend on the count.
    if (int(sidecar.images.size()) != s.count) return;
    for (int i = 0; i < s.count; ++i) {
        const XvSidecar::Image& image = sidecar.images[std::size_t(i)];
        ImageDisplay& display = s.display[std::size_t(i)];
        display.modality.slope = image.slope;
        display.modality.intercept = image.intercept;
        display.window = image.window;
        // ImagePlace is built in its own field order, with stack last, unlike the sidecar entry.
        s.places[std::size_t(i)] = ImagePlace{image.instanceNumber, image.sliceLocation,
                                              image.position, image.orientation, image.stack};
        // The first usable stored window becomes the series' file window, and only when the series
        // has none yet.
        if (!s.fileWindow && image.window && image.window->Usable()) s.fileWindow = image.window;
    }
}

std::string SidecarHeaderValue(const XvSidecar& sidecar, tags::Tag tag) {
    for (const auto& row : sidecar.header) {
        // Group and element are read as hex, and text that does not parse reads as 0. The first
        // matching row wins.
        const auto group = std::strtoul(row[0].c_str(), nullptr, 16);
        const auto element = std::strtoul(row[1].c_str(), nullptr, 16);
        if (group == tag.group && element == tag.element) return row[2];
    }
    return {};
}

}  // namespace corvane
