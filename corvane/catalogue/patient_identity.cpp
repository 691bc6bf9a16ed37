/*
 * Compares patient identities: two named records match on name and birth date, case aside; two
 * unnamed ones need exactly equal ID and birth date; a named and an unnamed one never match.
 */
#include "corvane/catalogue/patient_identity.h"

#include "corvane/catalogue/text_compare.h"

namespace corvane {

bool SamePatient(const PatientIdentity& a, const PatientIdentity& b) {
    if (a.name.empty() || b.name.empty()) {
        return a.name.empty() && b.name.empty() && a.id == b.id && a.dob == b.dob;
    }
    return EqualNoCase(a.name, b.name) && EqualNoCase(a.dob, b.dob);
}

std::string ShownPatientName(const std::string& name) {
    return name.empty() ? "(no name)" : name;
}

}  // namespace corvane
