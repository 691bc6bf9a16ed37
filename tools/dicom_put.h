#pragma once

// Sets one attribute of a data set that the tools write, padded to an even
// length as the VR asks.
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

#include <cstdint>
#include <string>

namespace tools {

inline void Put(gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element, const char* vr,
                std::string value) {
    if (value.size() % 2) value.push_back(std::string(vr) == "UI" ? '\0' : ' ');
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(gdcm::VR::GetVRType(vr));
    de.SetByteValue(value.data(), gdcm::VL(std::uint32_t(value.size())));
    ds.Replace(de);
}

}  // namespace tools
