/*
 * Presents the first size bytes of a file as a seekable istream whose get area points straight at
 * file_'s bytes. The constructor checks the file against size, aims Buffer at that prefix and
 * installs it. Buffer's seek overrides allow any position within the prefix and refuse one outside
 * it.
 */
#include "dcmreader/bounded_stream.h"

namespace dcmreader {

void BoundedFileStream::Buffer::Set(const unsigned char* data, std::size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
}

BoundedFileStream::Buffer::pos_type BoundedFileStream::Buffer::seekoff(off_type offset,
                                                                       std::ios_base::seekdir from,
                                                                       std::ios_base::openmode) {
    // Positions count from eback(). For example, with size 100 and the position at 90, a seek of
    // +20 from cur aims at 110 and answers -1, leaving the position where it was.
    const off_type size = egptr() - eback();
    const off_type base = from == std::ios_base::beg   ? 0
                          : from == std::ios_base::cur ? gptr() - eback()
                                                       : size;
    const off_type target = base + offset;
    if (target < 0 || target > size) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

BoundedFileStream::Buffer::pos_type BoundedFileStream::Buffer::seekpos(
    pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

BoundedFileStream::BoundedFileStream(const std::string& path, std::size_t size)
    : std::istream(nullptr), file_(path) {
    opened_ = file_.data() && file_.size() >= size;
    if (opened_) buffer_.Set(file_.data(), size);
    // setstate follows rdbuf because rdbuf clears the stream state, which would drop badbit. The
    // buffer is installed even on failure, so the stream never holds a null buffer.
    rdbuf(&buffer_);
    if (!opened_) setstate(std::ios_base::badbit);
}

}  // namespace dcmreader
