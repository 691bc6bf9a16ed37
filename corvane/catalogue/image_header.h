#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "corvane/catalogue/catalogue.h"
#include "corvane/dictionary/tag_table.h"
#include "platform/core/job.h"

namespace corvane {

// A file's header captured by the dictionary's rows, or why it could not be
// read (header null).
struct ImageHeader {
    std::string path;
    std::shared_ptr<const TagTable> header;
    std::string error;
};

// Reads the file at path and captures its header. stop, when raised, ends
// the read early with an error.
ImageHeader ReadImageHeader(const std::string& path, const TagTable& dictionary,
                            const platform::StopToken& stop = {});

// Which file's header shows image `image` of a series: the snapshot's own
// file needs no read; series that did not come from DICOM files have only
// their snapshot. Empty when the snapshot is the answer.
std::string HeaderFileToRead(const CTarnImageInfo& series, int image);

// The headers read last, the newest first; the oldest goes once capacity
// are kept. Failed reads are kept too, so a file is not read again and again.
class HeaderCache {
  public:
    explicit HeaderCache(std::size_t capacity = 64) : capacity_(capacity) {}
    // Null when the file's header was not read (or was let go).
    const ImageHeader* Find(const std::string& path);
    void Store(ImageHeader header);
    void Clear() { entries_.clear(); }

  private:
    std::size_t capacity_;
    std::list<ImageHeader> entries_;
};

// Reads one header on a job of its own; the job's end message carries
// nothing, the header is in *result once it has come.
std::unique_ptr<platform::Job> StartHeaderReadJob(std::string path,
                                                  std::shared_ptr<const TagTable> dictionary,
                                                  std::shared_ptr<ImageHeader> result,
                                                  platform::Job::End end,
                                                  platform::UiCallQueue* notify = nullptr);

}  // namespace corvane
