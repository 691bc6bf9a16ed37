#pragma once

#include <memory>
#include <string>

#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// Debian's Orthanc on 127.0.0.1 with a configuration and storage of its own
// in a temporary folder, AE title ORTHANC, our AE title CORVANE known to it
// (the C-MOVE destination at movePort); stopped and removed when this goes.
class OrthancServer {
  public:
    explicit OrthancServer(int movePort = FreePort());
    int dicomPort() const { return dicomPort_; }
    int httpPort() const { return httpPort_; }
    // "ORTHANC@127.0.0.1:<port>".
    std::string Node() const;
    // Stores a DICOM file through the REST API; answers whether it was taken.
    bool Upload(const std::string& path) const;

  private:
    TempDir folder_;
    int dicomPort_;
    int httpPort_;
    std::unique_ptr<LocalServer> server_;
};

}  // namespace testing_support
