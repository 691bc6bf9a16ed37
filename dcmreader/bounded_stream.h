#pragma once

#include <istream>
#include <streambuf>
#include <string>

#include "dcmreader/file_bytes.h"

namespace dcmreader {

// The first bytes of a file as a seekable input stream: a file padded with
// zeros after its data set reads as if it ended where the data set does
// (GDCM, given the whole file, tries every way of reading the padding
// first, a second a few megabytes).
class BoundedFileStream : public std::istream {
  public:
    BoundedFileStream(const std::string& path, std::size_t size);
    // False when the file could not be opened or is shorter than size.
    bool Opened() const { return opened_; }

  private:
    class Buffer : public std::streambuf {
      public:
        void Set(const unsigned char* data, std::size_t size);

      protected:
        pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                         std::ios_base::openmode which) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    };

    MappedFile file_;
    Buffer buffer_;
    bool opened_ = false;
};

}  // namespace dcmreader
