/*
 * Answers the VR that GDCM's global dictionary gives a tag, for reading implicit VR data. Entries
 * that are US or SS depending on Pixel Representation are folded into "US", and group lengths are
 * answered UL without any lookup.
 */
#include "dcmreader/dictionary_vr.h"

#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>

namespace dcmreader {
namespace {

gdcm::VR::VRType Lookup(std::uint32_t tag) {
    static const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
    return dicts.GetDictEntry(gdcm::Tag(std::uint16_t(tag >> 16), std::uint16_t(tag))).GetVR();
}

}  // namespace

std::string_view DictionaryVr(std::uint32_t tag) {
    if ((tag & 0xFFFF) == 0) return "UL";
    const gdcm::VR::VRType vr = Lookup(tag);
    if (vr == gdcm::VR::US_SS || vr == gdcm::VR::US_SS_OW) return "US";
    if (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN) return std::string_view();
    const char* code = gdcm::VR::GetVRString(vr);
    // Only a code of exactly two letters is answered; any other string the library gives comes
    // back empty.
    return code && code[0] && code[1] && !code[2] ? std::string_view(code, 2) : std::string_view();
}

bool IsUsOrSs(std::uint32_t tag) {
    const gdcm::VR::VRType vr = Lookup(tag);
    return vr == gdcm::VR::US_SS || vr == gdcm::VR::US_SS_OW;
}

}  // namespace dcmreader
