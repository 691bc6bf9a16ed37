/*
 * Brings a DICOM file's bytes into memory and reads what comes before and describes its data set.
 * ReadMetaHeader finds where the data set starts and its transfer syntax. EncodingOf turns that
 * syntax into an encoding and a deflate flag. A deflated data set is expanded with Inflate, and
 * TurnRound reverses fixed-width byte runs of big-endian values.
 */
#include "dcmreader/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/dicom_tags/tags.h"
#include "dcmreader/helper_protocol.h"
#include "dcmreader/vr_codes.h"

namespace dcmreader {

namespace {

// Files up to this size are read, not mapped: one read into a warm buffer
// costs less than faulting in fresh pages.
constexpr std::size_t kReadLimit = std::size_t(8) << 20;

}  // namespace

MappedFile::MappedFile(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO or device before the S_ISREG test below turns
    // it down.
    protocol::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= 0) {
        return;
    }
    const std::size_t size = std::size_t(info.st_size);
    if (size <= kReadLimit) {
        // The buffer outlives this object and is reused for the thread's next file, so data()
        // stays valid only until another MappedFile on this thread reads into it.
        thread_local std::vector<unsigned char> buffer;
        buffer.resize(size);
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::pread(fd.get(), buffer.data() + done, size - done, off_t(done));
            // A read error or an early end of file leaves data() null rather than handing out a
            // part-filled buffer.
            if (got <= 0) return;
            done += std::size_t(got);
        }
        data_ = buffer.data();
        size_ = size;
        return;
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (address == MAP_FAILED) return;
    data_ = static_cast<const unsigned char*>(address);
    size_ = size;
    mapped_ = true;
}

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

void MappedFile::Release(std::size_t begin, std::size_t end) const {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Only whole pages inside the range are dropped: begin rounds up and end rounds down. With
    // 4096-byte pages, [100, 9000) releases just [4096, 8192).
    const std::size_t first = (begin + page - 1) / page * page;
    const std::size_t last = std::min(end, size_) / page * page;
    if (mapped_ && first < last) {
        ::madvise(const_cast<unsigned char*>(data_) + first, last - first, MADV_DONTNEED);
    }
}

DataSetEncoding EncodingOf(std::string_view syntaxUid) {
    DataSetEncoding result;
    if (syntaxUid == "1.2.840.10008.1.2") result.encoding = Encoding::ImplicitLittle;
    if (syntaxUid == "1.2.840.10008.1.2.2") result.encoding = Encoding::ExplicitBig;
    result.deflated = syntaxUid == "1.2.840.10008.1.2.1.99";
    return result;
}

void TurnRound(unsigned char* bytes, std::size_t size, std::size_t width) {
    for (std::size_t i = 0; width > 1 && i + width <= size; i += width) {
        std::reverse(bytes + i, bytes + i + width);
    }
}

bool Inflate(const unsigned char* data, std::size_t size, std::size_t limit,
             std::vector<unsigned char>& out) {
    z_stream stream{};
    // Negative window bits make zlib read a raw deflate stream with no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    // Output starts at four times the input, at least 64 KiB and at most limit, and doubles each
    // time it fills.
    out.resize(std::min(std::max<std::size_t>(size * 4, 1 << 16), limit));
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = uInt(std::min<std::size_t>(size, 0x7FFFFFFF));
    int result = Z_OK;
    while (result == Z_OK || result == Z_BUF_ERROR) {
        if (stream.total_out == out.size()) {
            if (out.size() >= limit) break;
            out.resize(std::min(out.size() * 2, limit));
        }
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = uInt(std::min<std::size_t>(out.size() - stream.total_out, 0x7FFFFFFF));
        result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR with input left means only the output was full; with no input left, the
        // stream was cut short.
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

std::optional<MetaHeader> ReadMetaHeader(const unsigned char* data, std::size_t size) {
    if (size < 132 || std::memcmp(data + 128, "DICM", 4) != 0) return std::nullopt;
    MetaHeader meta;
    std::size_t pos = 132;
    // Elements are read while their group is the Transfer Syntax UID's, which is the meta group,
    // and they are always decoded as explicit little endian.
    while (pos + 8 <= size && (data[pos] | data[pos + 1] << 8) == tags::kTransferSyntaxUID.group) {
        const std::string_view vr(reinterpret_cast<const char*>(data + pos + 4), 2);
        if (!IsKnownVr(vr)) return std::nullopt;
        std::size_t length, header;
        if (HasLongLength(vr)) {
            if (pos + 12 > size) return std::nullopt;
            length = std::size_t(data[pos + 8]) | std::size_t(data[pos + 9]) << 8 |
                     std::size_t(data[pos + 10]) << 16 | std::size_t(data[pos + 11]) << 24;
            header = 12;
        } else {
            length = std::size_t(data[pos + 6]) | std::size_t(data[pos + 7]) << 8;
            header = 8;
        }
        if (length > size - pos - header) return std::nullopt;
        const int element = data[pos + 2] | data[pos + 3] << 8;
        if (element == tags::kTransferSyntaxUID.element ||
            element == tags::kMediaStorageSOPClassUID.element) {
            std::string_view uid(reinterpret_cast<const char*>(data + pos + header), length);
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.remove_suffix(1);
            (element == tags::kTransferSyntaxUID.element ? meta.syntaxUid : meta.mediaClassUid) =
                std::string(uid);
        }
        pos += header + length;
    }
    // Fewer than eight bytes left, but more than none, is a cut header. A file that ends exactly
    // after the meta group is accepted, with datasetStart at its size.
    if (pos + 8 > size && pos != size) return std::nullopt;  // a cut element header
    meta.datasetStart = pos;
    return meta;
}

}  // namespace dcmreader
