#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dcmreader/element_walker.h"

namespace dcmreader {

// A file's bytes for reading: small files are read into a buffer the
// thread keeps between files, larger ones mapped. Only regular files are
// opened, and without waiting on devices or pipes; data() is null
// otherwise. One object per thread at a time.
class MappedFile {
  public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Lets the pages of [begin, end) go from this process's memory once
    // they have been read; the file's bytes stay readable.
    void Release(std::size_t begin, std::size_t end) const;

  private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// A deflated data set may not inflate beyond this.
constexpr std::size_t kMaxInflatedBytes = std::size_t(1) << 30;

// How a transfer syntax stores its data set: explicit VR little endian
// unless it names implicit VR, big endian or deflate.
struct DataSetEncoding {
    Encoding encoding = Encoding::ExplicitLittle;
    bool deflated = false;
};
DataSetEncoding EncodingOf(std::string_view syntaxUid);

// Turns every width-byte run of bytes round (big endian to little).
void TurnRound(unsigned char* bytes, std::size_t size, std::size_t width);

// Inflates a deflated data set into out; false when it is damaged or would
// grow beyond limit bytes.
bool Inflate(const unsigned char* data, std::size_t size, std::size_t limit,
             std::vector<unsigned char>& out);

// The file meta group after "DICM": where the data set starts, its
// transfer syntax and its Media Storage SOP Class (trimmed). Nothing when
// the file has no "DICM" or the group's structure does not hold.
struct MetaHeader {
    std::size_t datasetStart = 0;
    std::string syntaxUid;
    std::string mediaClassUid;
};
std::optional<MetaHeader> ReadMetaHeader(const unsigned char* data, std::size_t size);

}  // namespace dcmreader
