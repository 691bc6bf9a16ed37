#pragma once

#include <string>

namespace corvane {

// What tells one patient from another: name and birth date, letter case
// aside. Files without a name (anonymised research data, many exports) are
// one patient only when their Patient ID and birth date agree, so that
// anonymised subjects stay apart.
struct PatientIdentity {
    std::string name, dob, id;
};

bool SamePatient(const PatientIdentity& a, const PatientIdentity& b);

// The text a list shows for a patient's name: "(no name)" for none.
std::string ShownPatientName(const std::string& name);

}  // namespace corvane
