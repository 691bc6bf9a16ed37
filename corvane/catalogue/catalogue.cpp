/*
 * Implements the series record, the series set and the catalogue's locking. A series keeps keys,
 * paths and pixel buffers in fixed arrays sorted by key, and AddImage keeps its display, place and
 * colour vectors parallel to them. The catalogue guards its records with one shared recursive
 * mutex: Read and Edit hold it while their view lives, and ShareSeries hands the same mutex to
 * SharedSeries, so a viewer reading a series waits for the builder's edits. A separate busy flag
 * lets the builder pause until the window has taken a change over: TakeOverChange clears it and
 * WaitWhileBusy waits on it.
 */
#include "corvane/catalogue/catalogue.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "corvane/catalogue/text_compare.h"

namespace corvane {

// Copies rows x columns 32-bit samples, so rows and columns must be set first; a 512 x 512 image
// copies 262144 samples (1 MiB), then goes in with default extras.
void CTarnImageInfo::AddImage(int key, const std::string& path, const std::uint32_t* source) {
    const std::size_t samples = std::size_t(rows) * std::size_t(columns);
    dcmreader::PixelBlock buffer(samples);
    std::memcpy(buffer.get(), source, samples * 4);
    AddImage(key, path, std::move(buffer));
}

void CTarnImageInfo::AddImage(int key, const std::string& path, dcmreader::PixelBlock buffer,
                              ImageExtras extras) {
    const int n = count;
    // Slot n appends, which covers an empty series and any key at or above the last one.
    int slot = n;
    if (n > 0 && key < keys[0]) {
        slot = 0;
    } else if (n > 0 && key < keys[n - 1]) {
        // Takes the first gap the key fits: keys 1, 3, 5 with key 4 give slot 2, and key 3 goes
        // before the stored 3 at slot 1, while a key equal to the last is appended.
        for (int p = 0; p + 1 < n; ++p) {
            if (keys[p] <= key && key <= keys[p + 1]) {
                slot = p + 1;
                break;
            }
        }
    }
    // Key, path and pixels move together; buffers move, never shared.
    for (int i = n; i > slot; --i) {
        keys[i] = keys[i - 1];
        filePaths[i] = std::move(filePaths[i - 1]);
        pixels[i] = std::move(pixels[i - 1]);
    }
    keys[slot] = key;
    filePaths[slot] = path;
    pixels[slot] = std::move(buffer);
    // Trims or pads display to the images held before this one, so the insert lands at the same
    // index as the key.
    display.resize(std::size_t(n));
    display.insert(display.begin() + slot, std::move(extras.display));
    places.resize(std::size_t(n));
    places.insert(places.begin() + slot, std::move(extras.place));
    // Colour is kept only once a colour image arrives; the resize then pads earlier grey images
    // with empty blocks so the indices stay parallel.
    if (extras.colour.get() || !colour.empty()) {
        colour.resize(std::size_t(n));
        colour.insert(colour.begin() + slot, std::move(extras.colour));
    }
    // The first window any image gave stays the series' window; later images do not replace it.
    if (!fileWindow) fileWindow = display[std::size_t(slot)].window;
    ++count;
}

void CTarnImageInfo::CaptureHeader(const TagTable& dictionary, const CiDcmLib& reader) {
    header =
        CapturedHeader(dictionary, [&reader](tags::Tag tag) { return reader.GetAllValues(tag); });
}

void CTarnImageInfo::CaptureHeader(const TagTable& dictionary, const HeaderValues& valueOf) {
    header = CapturedHeader(dictionary, valueOf);
}

TagTable CapturedHeader(const TagTable& dictionary, const HeaderValues& valueOf) {
    TagTable header;
    const int rows = dictionary.RowCount();
    header.Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const std::string& group = dictionary.GroupAt(i);
        const std::string& element = dictionary.ElementAt(i);
        // Base 0 parses "0x0010" as hex; the header gets one row per dictionary row, in the same
        // order.
        const auto tag = tags::Tag{std::uint16_t(std::strtoul(group.c_str(), nullptr, 0)),
                                   std::uint16_t(std::strtoul(element.c_str(), nullptr, 0))};
        header.AppendRow({group, element, dictionary.NameAt(i), dictionary.VrAt(i)}, valueOf(tag));
    }
    return header;
}

// Leaves images, keys, rows, columns, part, display values and header as they are.
void CTarnImageInfo::CopyAttributes(const CTarnImageInfo& other) {
    sliceLocation = other.sliceLocation;
    protocolName = other.protocolName;
    seriesNumber = other.seriesNumber;
    sequenceName = other.sequenceName;
    patientName = other.patientName;
    patientDob = other.patientDob;
    patientId = other.patientId;
    seriesTime = other.seriesTime;
    studyUid = other.studyUid;
    studyDate = other.studyDate;
    studyDescription = other.studyDescription;
    seriesDescription = other.seriesDescription;
    for (int i = 0; i < 3; ++i) spacing[i] = other.spacing[i];
    calibration = other.calibration;
    monochrome1 = other.monochrome1;
    valueUnits = other.valueUnits;
    fileWindow = other.fileWindow;
    sampleShift = other.sampleShift;
    lowestSample = other.lowestSample;
    zeroIsPadding = other.zeroIsPadding;
    seriesUid = other.seriesUid;
    frameOfReferenceUid = other.frameOfReferenceUid;
    incomplete = other.incomplete;
}

std::string ShownImageCount(const CTarnImageInfo& series) {
    return std::to_string(series.count) + (series.incomplete ? " (incomplete)" : "");
}

std::string ShownSeriesNumber(const CTarnImageInfo& series) {
    // Part 3 of series "12" shows "12 (3)".
    if (series.part <= 1) return series.seriesNumber;
    return series.seriesNumber + " (" + std::to_string(series.part) + ")";
}

std::string ShownSeriesName(const CTarnImageInfo& series) {
    return series.protocolName.empty() ? series.seriesDescription : series.protocolName;
}

std::string SeriesModality(const CTarnImageInfo& series) {
    return TrimBlanks(series.header.ValueOf(TagTexts(tags::kModality)));
}

std::optional<int> FrameInFile(const CTarnImageInfo& series, int image) {
    const std::string file = series.FilePath(image);
    // Counts the images sharing the image's path, and frame is the image's rank among them from 1:
    // paths A, B, B, B and image 2 give fromFile 3 and frame 2. An image outside the series gets
    // path "Err", matches nothing and gives 0.
    int frame = 0, fromFile = 0;
    for (int i = 0; i < series.count; ++i) {
        if (series.filePaths[i] != file) continue;
        ++fromFile;
        if (i == image) frame = fromFile;
    }
    if (fromFile <= 1) return 0;
    if (series.part > 1) return std::nullopt;
    return frame;
}

std::string CTarnImageInfo::FilePath(int image) const {
    if (image < 0 || image >= kMaxImages || filePaths[image].empty()) return "Err";
    return filePaths[image];
}

const std::uint32_t* CTarnImageInfo::Pixels(int image) const {
    // Inside the range the pointer is null for a slot that holds no image.
    if (image < 0 || image >= kMaxImages) return nullptr;
    return pixels[image].get();
}

const std::uint32_t* CTarnImageInfo::Colour(int image) const {
    if (image < 0 || std::size_t(image) >= colour.size()) return nullptr;
    return colour[std::size_t(image)].get();
}

const ImageDisplay& CTarnImageInfo::Display(int image) const {
    // at() throws std::out_of_range outside the display vector.
    return display.at(std::size_t(image));
}

const ImagePlace& CTarnImageInfo::Place(int image) const {
    // A shared empty place answers out-of-range images, so callers need no check.
    static const ImagePlace kUnknown;
    return image >= 0 && std::size_t(image) < places.size() ? places[std::size_t(image)] : kUnknown;
}

bool CTarnImageInfo::HoldsKey(int key) const {
    for (int i = 0; i < count; ++i) {
        if (keys[i] == key) return true;
    }
    return false;
}

CTarnImages::CTarnImages() {
    BuildTagDictionary(dictionary);
}

const CTarnImageInfo* CTarnImages::At(int index) const {
    return index >= 0 && index < Count() ? items_[std::size_t(index)].get() : nullptr;
}

CTarnImageInfo* CTarnImages::At(int index) {
    return index >= 0 && index < Count() ? items_[std::size_t(index)].get() : nullptr;
}

std::shared_ptr<const CTarnImageInfo> CTarnImages::Share(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[std::size_t(index)];
}

void CTarnImages::Append(std::shared_ptr<CTarnImageInfo> record) {
    items_.push_back(std::move(record));
}

SharedSeries::SharedSeries(std::shared_ptr<std::recursive_mutex> lock,
                           std::shared_ptr<const CTarnImageInfo> series)
    : lock_(std::move(lock)), series_(std::move(series)) {}

SharedSeries SharedSeries::Alone(std::shared_ptr<const CTarnImageInfo> series) {
    return {std::make_shared<std::recursive_mutex>(), std::move(series)};
}

Locked<const CTarnImageInfo> SharedSeries::Read() const {
    static std::recursive_mutex noLock;
    static const CTarnImageInfo noSeries;
    // An empty handle locks a static mutex and reads a static empty series, so callers never see
    // null; because the mutex is recursive, nested reads on one thread do not deadlock.
    if (!series_) return {std::unique_lock<std::recursive_mutex>(noLock), noSeries};
    return {std::unique_lock<std::recursive_mutex>(*lock_), *series_};
}

// The mutex is shared so that SharedSeries handles keep it alive after the catalogue is gone.
CTarnCatalog::CTarnCatalog() : recordsMutex_(std::make_shared<std::recursive_mutex>()) {}

void CTarnCatalog::Reset() {
    // Leaves the scan counts, the last file's results, the grouping settings and the dictionary as
    // they were.
    std::lock_guard<std::recursive_mutex> lock(*recordsMutex_);
    busy_ = 0;
    files_.clear();
    records_.outcomes.clear();
    records_.imagesNotLoaded = 0;
    records_.sopInstanceUids.clear();
    records_.patients.clear();
    records_.series.Clear();
    current = 0;
}

const std::string& CTarnCatalog::CurrentFilePath() const {
    if (current < 0 || current >= int(files_.size())) {
        throw std::invalid_argument("no file at the current index");
    }
    return files_[current];
}

Locked<const CatalogueRecords> CTarnCatalog::Read() const {
    return {std::unique_lock<std::recursive_mutex>(*recordsMutex_), records_};
}

Locked<CatalogueRecords> CTarnCatalog::Edit() {
    return {std::unique_lock<std::recursive_mutex>(*recordsMutex_), records_};
}

SharedSeries CTarnCatalog::ShareSeries(int index) const {
    // The Read view is a temporary, so the lock is held only while the record is looked up; the
    // handle then locks the same mutex on each of its reads.
    std::shared_ptr<const CTarnImageInfo> series = Read()->series.Share(index);
    if (!series) return {};
    return {recordsMutex_, std::move(series)};
}

void CTarnCatalog::TakeOverChange(const std::function<void()>& takeOver) {
    // Release's destructor clears busy even when takeOver throws, so a failed take-over cannot
    // leave the builder waiting.
    struct Release {
        CTarnCatalog& catalogue;
        ~Release() { catalogue.ReleaseBusy(); }
    } release{*this};
    if (takeOver) takeOver();
}

void CTarnCatalog::ReleaseBusy() {
    {
        // Clearing under busyMutex_ keeps a waiter that sits between its predicate check and its
        // wait from missing the notify.
        std::lock_guard<std::mutex> lock(busyMutex_);
        busy_ = 0;
    }
    busyCleared_.notify_all();
}

void CTarnCatalog::WaitWhileBusy(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(busyMutex_);
    // Returns on a clear flag or on the timeout without telling which; the caller must look at
    // Busy() again.
    busyCleared_.wait_for(lock, timeout, [this] { return busy_.load() == 0; });
}

}  // namespace corvane
