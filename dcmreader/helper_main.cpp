#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dcmreader/isolated_reader.h"

// Parses DICOM files for Corvane's reader, one request at a time on its
// standard input, so that a damaged file cannot take the program down.
int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "%s is started by Corvane; it takes no commands.\n", argv[0]);
        return 2;
    }
    // The parsing and decoding libraries write warnings, and assertion texts
    // before they abort, on standard error: none of it is for Corvane's user.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) ::dup2(quiet, 2);
    return dcmreader::ServeRequests(0);
}
