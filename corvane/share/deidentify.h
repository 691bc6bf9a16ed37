#pragma once

#include <map>
#include <string>

class DcmItem;

namespace corvane {

// De-identifies datasets by the Basic Application Level Confidentiality
// Profile: the attributes it lists are removed, emptied or replaced, private
// and curve and overlay groups are removed, and every instance UID is
// replaced, the same UID by the same replacement for the life of the
// object, so that an export's series and studies stay together. Patients
// become "Anonymous^1" (ID "ANON1"), "Anonymous^2" ... in the order they
// come.
class Deidentifier {
  public:
    // What became of one dataset: empty, or a warning a person should read
    // before handing the copy on.
    std::string Apply(DcmItem& dataset);

  private:
    void Clean(DcmItem& item);
    std::string NewUid(const std::string& old);
    std::string PatientNumber(const std::string& key);

    std::map<std::string, std::string> uids_;
    std::map<std::string, std::string> patients_;
};

constexpr const char* kBurnedInWarning =
    "May show identifying text burned into its pixels: look before handing it on";

}  // namespace corvane
