#include "corvane/catalogue/series_sidecar.h"

#include <cstdlib>

#include "corvane/catalogue/text_compare.h"

namespace corvane {

XvSidecar SidecarOfSeries(const CTarnImageInfo& s, const std::string& sex) {
    XvSidecar sidecar;
    sidecar.sex = sex;
    sidecar.patientId = s.patientId;
    sidecar.seriesNumber = s.seriesNumber;
    sidecar.protocolName = s.protocolName;
    sidecar.studyDate = s.studyDate;
    sidecar.studyDescription = s.studyDescription;
    sidecar.seriesDescription = s.seriesDescription;
    sidecar.valueUnits = s.valueUnits;
    sidecar.monochrome1 = s.monochrome1;
    sidecar.sampleShift = s.sampleShift;
    sidecar.zeroIsPadding = s.zeroIsPadding;
    for (int i = 0; i < s.count; ++i) {
        const ImageDisplay& display = s.Display(i);
        sidecar.images.push_back(
            {display.modality.slope, display.modality.intercept, display.window});
    }
    for (int row = 0; row < s.header.RowCount(); ++row) {
        if (TrimBlanks(s.header.ValueAt(row)).empty()) continue;
        sidecar.header.push_back(
            {s.header.GroupAt(row), s.header.ElementAt(row), s.header.ValueAt(row)});
    }
    return sidecar;
}

void ApplySidecar(const XvSidecar& sidecar, CTarnImageInfo& s) {
    if (!sidecar.protocolName.empty()) s.protocolName = sidecar.protocolName;
    s.patientId = sidecar.patientId;
    s.seriesNumber = sidecar.seriesNumber;
    s.studyDate = sidecar.studyDate;
    s.studyDescription = sidecar.studyDescription;
    s.seriesDescription = sidecar.seriesDescription;
    s.valueUnits = sidecar.valueUnits;
    s.monochrome1 = sidecar.monochrome1;
    s.sampleShift = sidecar.sampleShift;
    s.zeroIsPadding = sidecar.zeroIsPadding;
    if (int(sidecar.images.size()) != s.count) return;
    for (int i = 0; i < s.count; ++i) {
        const XvSidecar::Image& image = sidecar.images[std::size_t(i)];
        ImageDisplay& display = s.display[std::size_t(i)];
        display.modality.slope = image.slope;
        display.modality.intercept = image.intercept;
        display.window = image.window;
        if (!s.fileWindow && image.window && image.window->Usable()) s.fileWindow = image.window;
    }
}

std::string SidecarHeaderValue(const XvSidecar& sidecar, tags::Tag tag) {
    for (const auto& row : sidecar.header) {
        const auto group = std::strtoul(row[0].c_str(), nullptr, 16);
        const auto element = std::strtoul(row[1].c_str(), nullptr, 16);
        if (group == tag.group && element == tag.element) return row[2];
    }
    return {};
}

}  // namespace corvane
