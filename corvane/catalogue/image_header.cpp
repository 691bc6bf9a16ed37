/*
 * Reads one file's header into a TagTable, either at once or on a job whose lambda writes into a
 * shared result, and keeps recent results in a list with the most recently used first.
 * HeaderFileToRead decides first whether a read is needed at all.
 */
#include "corvane/catalogue/image_header.h"

#include "dcmreader/ci_dcm_lib.h"

namespace corvane {

ImageHeader ReadImageHeader(const std::string& path, const TagTable& dictionary,
                            const platform::StopToken& stop) {
    // Both outcomes start unset: a failure fills error and leaves header null, a success fills
    // header and leaves error empty.
    ImageHeader read{path, nullptr, {}};
    CiDcmLib reader;
    reader.SetFilename(path);
    reader.SetCancelFlag(stop.Flag());
    const std::string error = reader.Read();
    // A file without an image still has a header worth showing.
    if (!error.empty() && reader.GetFailure() != dcmreader::Failure::NoImage) {
        read.error = error;
        return read;
    }
    read.header = std::make_shared<const TagTable>(
        CapturedHeader(dictionary, [&reader](tags::Tag tag) { return reader.GetAllValues(tag); }));
    return read;
}

std::string HeaderFileToRead(const CTarnImageInfo& series, int image) {
    // No header path, or an image index outside 0 .. count - 1, gives the same empty answer as the
    // snapshot's own file.
    if (series.headerPath.empty() || image < 0 || image >= series.count) return {};
    const std::string& path = series.filePaths[std::size_t(image)];
    return path == series.headerPath ? std::string() : path;
}

const ImageHeader* HeaderCache::Find(const std::string& path) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path != path) continue;
        // splice moves the node to the front without copying, so the returned pointer stays valid
        // until Store or Clear drops that entry.
        entries_.splice(entries_.begin(), entries_, it);  // the newest again
        return &entries_.front();
    }
    return nullptr;
}

void HeaderCache::Store(ImageHeader header) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path == header.path) {
            // Any older entry for the same path goes first, so each path is held at most once.
            entries_.erase(it);
            break;
        }
    }
    entries_.push_front(std::move(header));
    while (entries_.size() > capacity_) entries_.pop_back();
}

std::unique_ptr<platform::Job> StartHeaderReadJob(std::string path,
                                                  std::shared_ptr<const TagTable> dictionary,
                                                  std::shared_ptr<ImageHeader> result,
                                                  platform::Job::End end,
                                                  platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [path = std::move(path), dictionary, result](const platform::StopToken& stop) {
            *result = ReadImageHeader(path, *dictionary, stop);
            // The job reports success only when it was not stopped, but *result is written either
            // way.
            return !stop.StopRequested();
        },
        end, notify);
}

}  // namespace corvane
