/*
 * Applies a de-identification profile to a DICOM dataset in place and keeps the maps that make it
 * consistent across files. Apply first reads what it needs from the untouched dataset (the patient
 * key and whether the pixels may carry text). Clean then walks every element, nested sequences
 * included, removing, emptying or rewriting it by the rule table, the removed groups and its value
 * representation. Because uids_ and patients_ live as long as the Deidentifier, calls on one
 * object give each original UID and each patient the same replacement in every file.
 */
#include "corvane/share/deidentify.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "corvane/share/dcmtk_access.h"

namespace corvane {

namespace {

// What the profile does with an attribute: remove it, keep it with an empty
// value (a type 2 attribute readers expect), or replace it (UIDs, whatever
// the table says, are replaced by their value representation below).
enum class Action : char { Remove = 'X', Empty = 'Z', Uid = 'U' };

struct Rule {
    std::uint16_t group, element;
    Action action;
};

constexpr Action X = Action::Remove, Z = Action::Empty, U = Action::Uid;

// The profile's table (PS3.15 Table E.1-1, Basic Profile column), where a
// choice is offered the stricter one. Patient Name and Patient ID are
// emptied here and then given their pseudonyms.
constexpr Rule kRules[] = {
    {0x0008, 0x0012, X}, {0x0008, 0x0013, X}, {0x0008, 0x0014, U}, {0x0008, 0x0015, X},
    {0x0008, 0x0018, U}, {0x0008, 0x0020, Z}, {0x0008, 0x0021, X}, {0x0008, 0x0022, X},
    {0x0008, 0x0023, Z}, {0x0008, 0x002A, X}, {0x0008, 0x0030, Z}, {0x0008, 0x0031, X},
    {0x0008, 0x0032, X}, {0x0008, 0x0033, Z}, {0x0008, 0x0050, Z}, {0x0008, 0x0058, U},
    {0x0008, 0x0080, X}, {0x0008, 0x0081, X}, {0x0008, 0x0082, X}, {0x0008, 0x0090, Z},
    {0x0008, 0x0092, X}, {0x0008, 0x0094, X}, {0x0008, 0x0096, X}, {0x0008, 0x009C, X},
    {0x0008, 0x009D, X}, {0x0008, 0x0201, X}, {0x0008, 0x1010, X}, {0x0008, 0x1030, X},
    {0x0008, 0x103E, X}, {0x0008, 0x1040, X}, {0x0008, 0x1041, X}, {0x0008, 0x1048, X},
    {0x0008, 0x1049, X}, {0x0008, 0x1050, X}, {0x0008, 0x1052, X}, {0x0008, 0x1060, X},
    {0x0008, 0x1062, X}, {0x0008, 0x1070, X}, {0x0008, 0x1072, X}, {0x0008, 0x1080, X},
    {0x0008, 0x1084, X}, {0x0008, 0x1110, X}, {0x0008, 0x1111, X}, {0x0008, 0x1120, X},
    {0x0008, 0x1155, U}, {0x0008, 0x1195, U}, {0x0008, 0x2111, X}, {0x0008, 0x3010, U},
    {0x0008, 0x4000, X}, {0x0010, 0x0010, Z}, {0x0010, 0x0020, Z}, {0x0010, 0x0021, X},
    {0x0010, 0x0022, X}, {0x0010, 0x0024, X}, {0x0010, 0x0026, X}, {0x0010, 0x0027, X},
    {0x0010, 0x0028, X}, {0x0010, 0x0030, Z}, {0x0010, 0x0032, X}, {0x0010, 0x0033, X},
    {0x0010, 0x0034, X}, {0x0010, 0x0035, X}, {0x0010, 0x0040, Z}, {0x0010, 0x0050, X},
    {0x0010, 0x0101, X}, {0x0010, 0x0102, X}, {0x0010, 0x1000, X}, {0x0010, 0x1001, X},
    {0x0010, 0x1002, X}, {0x0010, 0x1005, X}, {0x0010, 0x1010, X}, {0x0010, 0x1020, X},
    {0x0010, 0x1030, X}, {0x0010, 0x1040, X}, {0x0010, 0x1050, X}, {0x0010, 0x1060, X},
    {0x0010, 0x1080, X}, {0x0010, 0x1081, X}, {0x0010, 0x1090, X}, {0x0010, 0x1100, X},
    {0x0010, 0x2000, X}, {0x0010, 0x2110, X}, {0x0010, 0x2150, X}, {0x0010, 0x2152, X},
    {0x0010, 0x2154, X}, {0x0010, 0x2155, X}, {0x0010, 0x2160, X}, {0x0010, 0x2180, X},
    {0x0010, 0x21A0, X}, {0x0010, 0x21B0, X}, {0x0010, 0x21C0, X}, {0x0010, 0x21D0, X},
    {0x0010, 0x21F0, X}, {0x0010, 0x2203, X}, {0x0010, 0x2297, X}, {0x0010, 0x2298, X},
    {0x0010, 0x2299, X}, {0x0010, 0x4000, X}, {0x0018, 0x1000, X}, {0x0018, 0x1002, U},
    {0x0018, 0x1004, X}, {0x0018, 0x1005, X}, {0x0018, 0x1007, X}, {0x0018, 0x1008, X},
    {0x0018, 0x1030, X}, {0x0018, 0x1200, X}, {0x0018, 0x1201, X}, {0x0018, 0x1400, X},
    {0x0018, 0x4000, X}, {0x0018, 0x700A, X}, {0x0018, 0x9074, X}, {0x0018, 0x9151, X},
    {0x0018, 0x9424, X}, {0x0018, 0x9516, X}, {0x0018, 0x9517, X}, {0x0018, 0xA002, X},
    {0x0018, 0xA003, X}, {0x0020, 0x000D, U}, {0x0020, 0x000E, U}, {0x0020, 0x0010, Z},
    {0x0020, 0x0052, U}, {0x0020, 0x0200, U}, {0x0020, 0x3401, X}, {0x0020, 0x3406, X},
    {0x0020, 0x4000, X}, {0x0020, 0x9158, X}, {0x0020, 0x9161, U}, {0x0020, 0x9164, U},
    {0x0028, 0x1199, U}, {0x0028, 0x4000, X}, {0x0032, 0x000A, X}, {0x0032, 0x000C, X},
    {0x0032, 0x0012, X}, {0x0032, 0x0032, X}, {0x0032, 0x0033, X}, {0x0032, 0x0034, X},
    {0x0032, 0x0035, X}, {0x0032, 0x1000, X}, {0x0032, 0x1001, X}, {0x0032, 0x1010, X},
    {0x0032, 0x1011, X}, {0x0032, 0x1020, X}, {0x0032, 0x1021, X}, {0x0032, 0x1030, X},
    {0x0032, 0x1032, X}, {0x0032, 0x1033, X}, {0x0032, 0x1040, X}, {0x0032, 0x1041, X},
    {0x0032, 0x1050, X}, {0x0032, 0x1051, X}, {0x0032, 0x1055, X}, {0x0032, 0x1060, X},
    {0x0032, 0x1064, X}, {0x0032, 0x1066, X}, {0x0032, 0x1067, X}, {0x0032, 0x1070, X},
    {0x0032, 0x4000, X}, {0x0038, 0x0004, X}, {0x0038, 0x0010, X}, {0x0038, 0x0011, X},
    {0x0038, 0x0014, X}, {0x0038, 0x001E, X}, {0x0038, 0x0020, X}, {0x0038, 0x0021, X},
    {0x0038, 0x0030, X}, {0x0038, 0x0032, X}, {0x0038, 0x0040, X}, {0x0038, 0x0050, X},
    {0x0038, 0x0060, X}, {0x0038, 0x0061, X}, {0x0038, 0x0062, X}, {0x0038, 0x0300, X},
    {0x0038, 0x0400, X}, {0x0038, 0x0500, X}, {0x0038, 0x4000, X}, {0x0040, 0x0001, X},
    {0x0040, 0x0002, X}, {0x0040, 0x0003, X}, {0x0040, 0x0004, X}, {0x0040, 0x0005, X},
    {0x0040, 0x0006, X}, {0x0040, 0x0007, X}, {0x0040, 0x000B, X}, {0x0040, 0x0010, X},
    {0x0040, 0x0011, X}, {0x0040, 0x0241, X}, {0x0040, 0x0242, X}, {0x0040, 0x0243, X},
    {0x0040, 0x0244, X}, {0x0040, 0x0245, X}, {0x0040, 0x0250, X}, {0x0040, 0x0251, X},
    {0x0040, 0x0253, X}, {0x0040, 0x0254, X}, {0x0040, 0x0275, X}, {0x0040, 0x0280, X},
    {0x0040, 0x0555, X}, {0x0040, 0x1001, X}, {0x0040, 0x1004, X}, {0x0040, 0x1005, X},
    {0x0040, 0x1010, X}, {0x0040, 0x1011, X}, {0x0040, 0x1101, X}, {0x0040, 0x1102, X},
    {0x0040, 0x1103, X}, {0x0040, 0x1104, X}, {0x0040, 0x1400, X}, {0x0040, 0x2001, X},
    {0x0040, 0x2008, X}, {0x0040, 0x2009, X}, {0x0040, 0x2010, X}, {0x0040, 0x2011, X},
    {0x0040, 0x2016, X}, {0x0040, 0x2017, X}, {0x0040, 0x2400, X}, {0x0040, 0x3001, X},
    {0x0040, 0xA027, X}, {0x0040, 0xA073, X}, {0x0040, 0xA075, X}, {0x0040, 0xA078, X},
    {0x0040, 0xA07A, X}, {0x0040, 0xA07C, X}, {0x0040, 0xA124, U}, {0x0040, 0xA730, X},
    {0x0040, 0xDB0C, U}, {0x0040, 0xDB0D, U}, {0x0064, 0x0003, U}, {0x0070, 0x0084, Z},
    {0x0070, 0x0086, X}, {0x0088, 0x0140, U}, {0x0400, 0x0100, X}, {0x0400, 0x0402, X},
    {0x0400, 0x0403, X}, {0x0400, 0x0404, X}, {0x0400, 0x0500, X}, {0x0400, 0x0550, X},
    {0x0400, 0x0561, X}, {0x3006, 0x0024, U}, {0x3006, 0x00C2, U}, {0x4000, 0x0010, X},
    {0x4000, 0x4000, X}, {0xFFFA, 0xFFFA, X},
};

// A linear scan of kRules, so the table needs no order; the first match wins, and nullptr means
// the profile says nothing of the tag.
const Rule* RuleOf(const DcmTagKey& tag) {
    const Rule* found = std::find_if(std::begin(kRules), std::end(kRules), [&](const Rule& r) {
        return r.group == tag.getGroup() && r.element == tag.getElement();
    });
    return found == std::end(kRules) ? nullptr : found;
}

// Groups removed whole: private ones, curves, overlays (whose data the
// profile removes, so what would be left of them describes nothing), and
// interpretations.
bool RemovedGroup(std::uint16_t group) {
    // group & 1 catches every odd group, the private ones: 0x0029 is removed whole, 0x0028 is not.
    return (group & 1) != 0 || (group >= 0x5000 && group <= 0x50FF) ||
           (group >= 0x6000 && group <= 0x60FF) || group == 0x4008;
}

// Classes, transfer syntaxes and codes the standard defines name no one.
bool StandardUid(const std::string& uid) {
    return uid.rfind("1.2.840.10008.", 0) == 0;
}

// Whether the pictures may carry text a person put there: the file says so,
// or does not say and is of a kind that often does (screen captures,
// ultrasound, angiography, endoscopy).
bool MayShowBurnedInText(DcmItem& dataset) {
    // A non-empty value decides alone: anything but exactly "YES" means no, and only an absent or
    // empty attribute falls through to the modality.
    const std::string burnedIn = TextOf(dataset, DCM_BurnedInAnnotation);
    if (!burnedIn.empty()) return burnedIn == "YES";
    const std::string modality = TextOf(dataset, DCM_Modality);
    // The modality must equal one of these codes exactly; a missing modality gives an empty string
    // and so false.
    for (const char* kind : {"US", "SC", "XA", "RF", "ES", "XC", "OT", "DOC"})
        if (modality == kind) return true;
    return false;
}

}  // namespace

std::string Deidentifier::NewUid(const std::string& old) {
    // try_emplace inserts an empty string the first time old is seen, so the UID is generated once
    // and every later call with the same old value returns the same new one.
    auto [at, added] = uids_.try_emplace(old);
    if (added) {
        char uid[100];
        // The generator fills the buffer under DCMTK's site root and returns it; the std::string
        // copy keeps the value after uid goes out of scope.
        at->second = dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
    }
    return at->second;
}

std::string Deidentifier::PatientNumber(const std::string& key) {
    // Numbers follow first appearance, as the map's size after the insert: keys A, B, A give "1",
    // "2", "1".
    auto [at, added] = patients_.try_emplace(key);
    if (added) at->second = std::to_string(patients_.size());
    return at->second;
}

void Deidentifier::Clean(DcmItem& item) {
    // Walking from the last element down means removing element i never shifts an index still to
    // be visited; i-- > 0 stops after index 0 without wrapping the unsigned counter.
    for (unsigned long i = item.card(); i-- > 0;) {
        DcmElement* element = item.getElement(i);
        const DcmTagKey tag = element->getTag();
        const Rule* rule = RuleOf(tag);
        // Removal is checked first, so a sequence the profile removes is dropped whole without
        // being walked, and nothing in a removed group is emptied or rewritten.
        if (RemovedGroup(tag.getGroup()) || (rule && rule->action == Action::Remove)) {
            delete item.remove(i);
            continue;
        }
        if (rule && rule->action == Action::Empty) {
            element->clear();
            continue;
        }
        if (element->ident() == EVR_UI) {
            OFString text;
            element->getOFStringArray(text);
            const std::string values = text.c_str();
            std::string replaced;
            // Each backslash-separated value is handled on its own and the separators are put
            // back: "A\B", with A a study UID and B a standard one, becomes A's new UID, a
            // backslash and B unchanged. When find returns npos, substr takes the rest of the
            // string.
            for (std::size_t start = 0;;) {
                const std::size_t end = values.find('\\', start);
                const std::string value = values.substr(start, end - start);
                replaced += value.empty() || StandardUid(value) ? value : NewUid(value);
                if (end == std::string::npos) break;
                replaced += '\\';
                start = end + 1;
            }
            element->putOFStringArray(replaced.c_str());
        } else if (element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            // Every item of a sequence is cleaned the same way, to any depth, by Clean calling
            // itself.
            for (unsigned long k = 0; k < sequence->card(); ++k) Clean(*sequence->getItem(k));
        }
    }
}

std::string Deidentifier::Apply(DcmItem& dataset) {
    // The key is read before Clean empties name and ID; joining with backslashes keeps ID, name
    // and birth date apart, so the same patient seen in several files gets one number.
    const std::string patient =
        PatientNumber(TextOf(dataset, DCM_PatientID) + '\\' + TextOf(dataset, DCM_PatientName) +
                      '\\' + TextOf(dataset, DCM_PatientBirthDate));
    // Read before Clean so it sees the attributes as the file came.
    const bool burnedIn = MayShowBurnedInText(dataset);
    Clean(dataset);
    // Cleaning emptied these, and putAndInsertString replaces the value or adds the element:
    // patient number 3 becomes "Anonymous^3" and "ANON3".
    dataset.putAndInsertString(DCM_PatientName, ("Anonymous^" + patient).c_str());
    dataset.putAndInsertString(DCM_PatientID, ("ANON" + patient).c_str());
    dataset.putAndInsertString(DCM_PatientIdentityRemoved, "YES");
    dataset.putAndInsertString(DCM_DeidentificationMethod,
                               "Basic Application Level Confidentiality Profile");
    DcmItem* code = nullptr;
    // Item 0 is created when the sequence or its first item is missing; if that fails, the code
    // item is left out while the rest of the marking stays.
    if (dataset.findOrCreateSequenceItem(DCM_DeidentificationMethodCodeSequence, code, 0).good()) {
        code->putAndInsertString(DCM_CodeValue, "113100");
        code->putAndInsertString(DCM_CodingSchemeDesignator, "DCM");
        code->putAndInsertString(DCM_CodeMeaning, "Basic Application Confidentiality Profile");
    }
    // The flag is written as YES even when only the modality suggested text, so the output states
    // it.
    if (burnedIn) dataset.putAndInsertString(DCM_BurnedInAnnotation, "YES");
    // The caller gets kBurnedInWarning to pass on, or an empty string when no text is expected.
    return burnedIn ? kBurnedInWarning : "";
}

}  // namespace corvane
