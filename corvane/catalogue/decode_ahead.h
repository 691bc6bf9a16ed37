#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dcmreader/ci_dcm_lib.h"
#include "platform/core/job.h"

namespace corvane {

// Reads a scan's files ahead of the builder on several threads (each file
// once, compressed ones in helpers of their own) and hands them over
// strictly in file order, so that the builder stores, asks and reports
// exactly as when it reads one file at a time. At most a few files, and a
// bounded amount of pixels, wait to be taken.
class DecodeAhead {
  public:
    struct FileRead {
        std::unique_ptr<CiDcmLib> reader;  // null: the builder reads the file in turn
        std::string error;                 // what the read answered
    };

    // files is borrowed and must not change while this lives; decoders is
    // how many files are read at once. Throws std::system_error when no
    // thread can be started.
    DecodeAhead(const std::vector<std::string>& files, int decoders,
                const platform::StopToken& stop);
    // Stops the reads in progress (their helpers too) and waits for them.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The read of files[index], once it is done; files before it can no
    // longer be taken. An empty read for a file taken before or not read
    // ahead (a DICOMDIR, a version file, a local database file); nothing
    // when the scan was stopped meanwhile.
    std::optional<FileRead> Take(std::size_t index);

    // The most pixel bytes that may wait to be taken, beyond the file the
    // builder waits for.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t(256) << 20;

  private:
    struct Slot {
        bool done = false;
        FileRead read;
        std::size_t bytes = 0;
    };

    void Work();
    bool MayStart() const;  // with mutex_ held
    void StopThreads();

    const std::vector<std::string>& files_;
    const platform::StopToken stop_;
    const std::size_t window_;
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;   // the next file a thread starts on
    std::size_t taken_ = 0;  // files before this were handed over
    std::size_t waitingBytes_ = 0;
    std::map<std::size_t, Slot> slots_;
    std::vector<std::thread> threads_;
};

// An index file the scan passes over: a DICOMDIR, the programs' version
// file met in a scanned program folder, or a local database file's sidecar.
bool IsIndexFile(const std::string& path);
// Files the builder handles otherwise than by reading them as DICOM: index
// files and local database files.
bool IsReadInTurn(const std::string& path);

// Reads a file as DICOM ahead of its turn (cancel borrowed, may be null):
// an empty read for a file the builder handles in turn, or whose read threw
// (it is read again in turn, where the failure is reported).
DecodeAhead::FileRead ReadOutOfTurn(const std::string& path,
                                    const std::atomic<bool>* cancel = nullptr);

// How many files a scan reads at once when the catalogue leaves it open:
// one per processor, bounded by the memory the machine has.
int DefaultDecoders();

}  // namespace corvane
