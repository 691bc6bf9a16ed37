#include "corvane/catalogue/catalogue.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace corvane {

void CTarnImageInfo::AddImage(int key, const std::string& path, const std::uint32_t* source) {
    const std::size_t samples = std::size_t(rows) * std::size_t(columns);
    dcmreader::PixelBlock buffer(samples);
    std::memcpy(buffer.get(), source, samples * 4);
    AddImage(key, path, std::move(buffer));
}

void CTarnImageInfo::AddImage(int key, const std::string& path, dcmreader::PixelBlock buffer,
                              ImageExtras extras) {
    const int n = count;
    int slot = n;
    if (n > 0 && key < keys[0]) {
        slot = 0;
    } else if (n > 0 && key < keys[n - 1]) {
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
    display.resize(std::size_t(n));
    display.insert(display.begin() + slot, std::move(extras.display));
    if (extras.colour.get() || !colour.empty()) {
        colour.resize(std::size_t(n));
        colour.insert(colour.begin() + slot, std::move(extras.colour));
    }
    if (!fileWindow) fileWindow = display[std::size_t(slot)].window;
    ++count;
}

void CTarnImageInfo::CaptureHeader(const CiDcmLib& reader) {
    CaptureHeader([&reader](unsigned group, unsigned element) {
        return reader.GetTag(group, 0, element, 0);
    });
}

void CTarnImageInfo::CaptureHeader(const std::function<std::string(unsigned, unsigned)>& valueOf) {
    TagTable& dict = *dictionary;
    const int rowsInDictionary = dict.RowCount();
    header.Reserve(rowsInDictionary);
    dict.SetCursor(0);
    Texts row;
    row.reserve(4);
    for (int i = 0; i < rowsInDictionary; ++i) {
        row.clear();
        dict.NextRow(row);
        const unsigned group = unsigned(std::strtoul(row[0].c_str(), nullptr, 0));
        const unsigned element = unsigned(std::strtoul(row[1].c_str(), nullptr, 0));
        header.AppendRow(row, valueOf(group, element));
    }
}

std::string CTarnImageInfo::FilePath(int image) const {
    if (image < 0 || image >= kMaxImages || filePaths[image].empty()) return "Err";
    return filePaths[image];
}

const std::uint32_t* CTarnImageInfo::Pixels(int image) const {
    if (image < 0 || image >= kMaxImages) return nullptr;
    return pixels[image].get();
}

const std::uint32_t* CTarnImageInfo::Colour(int image) const {
    if (image < 0 || std::size_t(image) >= colour.size()) return nullptr;
    return colour[std::size_t(image)].get();
}

const ImageDisplay& CTarnImageInfo::Display(int image) const {
    return display.at(std::size_t(image));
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

void CTarnImages::Allocate() {
    count = 0;
    items.reset();
    items = std::make_unique<std::array<CTarnImageInfo, kMaxSeries>>();
    for (CTarnImageInfo& record : *items) record.dictionary = &dictionary;
}

void CTarnImages::Clear() {
    count = 0;
    items.reset();
}

CTarnCatalog::CTarnCatalog() = default;

void CTarnCatalog::Reset() {
    std::lock_guard<std::mutex> lock(recordsMutex);
    busy = 0;
    files.clear();
    skipped.clear();
    passedOver.clear();
    patients.clear();
    series.Clear();
    current = 0;
}

const std::string& CTarnCatalog::CurrentFilePath() const {
    if (current < 0 || current >= int(files.size())) {
        throw std::invalid_argument("no file at the current index");
    }
    return files[current];
}

void CTarnCatalog::TakeOverChange(const std::function<void()>& takeOver) {
    struct Release {
        CTarnCatalog& catalogue;
        ~Release() { catalogue.ReleaseBusy(); }
    } release{*this};
    if (takeOver) takeOver();
}

void CTarnCatalog::ReleaseBusy() {
    {
        std::lock_guard<std::mutex> lock(busyMutex_);
        busy = 0;
    }
    busyCleared_.notify_all();
}

void CTarnCatalog::WaitWhileBusy(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(busyMutex_);
    busyCleared_.wait_for(lock, timeout, [this] { return busy.load() == 0; });
}

}  // namespace corvane
