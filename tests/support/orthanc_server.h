#pragma once

#include <memory>
#include <string>

#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// Debian's Orthanc on 127.0.0.1 with a configuration and storage of its own
// in a temporary folder, stopped and removed when this goes. DIMSE: AE
// title ORTHANC; CORVANE is known to it and may C-GET, MOVER is known at
// movePort and may not (so it must C-MOVE). DICOMweb under /dicom-web for
// the user alice, password secret.
class OrthancServer {
  public:
    explicit OrthancServer(int movePort = FreePort());
    int dicomPort() const { return dicomPort_; }
    int httpPort() const { return httpPort_; }
    int movePort() const { return movePort_; }
    // "ORTHANC@127.0.0.1:<port>".
    std::string Node() const;
    // "http://127.0.0.1:<port>/dicom-web".
    std::string WebUrl() const;
    // Stores a DICOM file through the REST API; answers whether it was taken.
    bool Upload(const std::string& path) const;

    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "secret";

  private:
    TempDir folder_;
    int dicomPort_;
    int httpPort_;
    int movePort_;
    std::unique_ptr<LocalServer> server_;
};

}  // namespace testing_support
