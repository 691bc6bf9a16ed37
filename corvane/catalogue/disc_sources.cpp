#include "corvane/catalogue/disc_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "corvane/messages/user_messages.h"
#include "dcmreader/file_bytes.h"
#include "dcmreader/isolated_reader.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string WithoutVersion(const std::string& name) {
    return name.size() > 2 && name.compare(name.size() - 2, 2, ";1") == 0
               ? name.substr(0, name.size() - 2)
               : name;
}

std::string Stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The names in a folder, sorted, and which of them are symbolic links;
// empty when it cannot be read. Beside them, the names by their letters in
// upper case, and the names with an extension by their upper-case stem, so
// that a reference is matched in log time however large the folder.
struct Listing {
    std::vector<std::string> names;
    std::set<std::string> links;
    std::multimap<std::string, std::string> byUpper, byStem;
};

Listing ListFolder(const fs::path& folder) {
    Listing listing;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        listing.names.push_back(it->path().filename().string());
        std::error_code kind;
        if (it->is_symlink(kind)) listing.links.insert(listing.names.back());
    }
    std::sort(listing.names.begin(), listing.names.end());
    for (const std::string& name : listing.names) {
        listing.byUpper.emplace(Upper(name), name);
        if (name.find('.') != std::string::npos) listing.byStem.emplace(Upper(Stem(name)), name);
    }
    return listing;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    return ListFolder(folder).names;
}

bool Within(const fs::path& root, const fs::path& path) {
    const std::string r = root.string(), p = path.string();
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
                      (r.back() == '/' || p[r.size()] == '/'));
}

// Each folder's listing, read once: optical discs are slow to seek.
class FolderListings {
  public:
    const Listing& Of(const fs::path& folder) {
        auto found = listings_.find(folder.string());
        if (found == listings_.end())
            found = listings_.emplace(folder.string(), ListFolder(folder)).first;
        return found->second;
    }

  private:
    std::map<std::string, Listing> listings_;
};

// The entry of names a Referenced File ID component names: exactly, then
// without regard to letter case, then with a ";1" version removed or added,
// then (for the file itself) a unique entry of that name with an extension.
std::optional<std::string> MatchEntry(const Listing& listing, const std::string& component,
                                      bool file) {
    if (std::binary_search(listing.names.begin(), listing.names.end(), component)) return component;
    const std::string bare = WithoutVersion(component);
    for (const std::string& candidate : {component, bare, bare + ";1"}) {
        // The first in name order, as names are entered sorted.
        const auto found = listing.byUpper.find(Upper(candidate));
        if (found != listing.byUpper.end()) return found->second;
    }
    if (!file) return std::nullopt;
    const auto [first, last] = listing.byStem.equal_range(Upper(bare));
    if (first == last || std::next(first) != last) return std::nullopt;  // none, or not unique
    return first->second;
}

enum class Resolution { Found, Missing, Refused, NotAFile };

// A reference's folder and file names: "./" and empty names ("IMAGES//IM0")
// are dropped, as a file system reads them; "/" separates too.
std::optional<std::vector<std::string>> Normalised(const std::vector<std::string>& components) {
    std::vector<std::string> names;
    for (const std::string& component : components) {
        for (std::size_t start = 0; start <= component.size();) {
            const std::size_t end = std::min(component.find('/', start), component.size());
            const std::string name = component.substr(start, end - start);
            if (name == "..") return std::nullopt;
            if (!name.empty() && name != ".") names.push_back(name);
            start = end + 1;
        }
    }
    return names;
}

// Where a Referenced File ID leads from the DICOMDIR's folder (root, a
// canonical path).
std::pair<Resolution, fs::path> Resolve(const fs::path& root,
                                        const std::vector<std::string>& referenced,
                                        FolderListings& listings) {
    const std::optional<std::vector<std::string>> names = Normalised(referenced);
    if (!names) return {Resolution::Refused, {}};
    const std::vector<std::string>& components = *names;
    if (components.empty()) return {Resolution::Missing, {}};
    fs::path at = root;
    bool linked = false;  // a symbolic link on the way: where it leads is looked at
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Listing& listing = listings.Of(at);
        const std::optional<std::string> name =
            MatchEntry(listing, components[i], i + 1 == components.size());
        if (!name) return {Resolution::Missing, {}};
        linked = linked || listing.links.count(*name) != 0;
        at /= *name;
    }
    std::error_code error;
    if (linked) {
        const fs::path real = fs::canonical(at, error);
        if (error) return {Resolution::Missing, {}};
        if (!Within(root, real)) return {Resolution::Refused, {}};
    }
    // There, but a FIFO, a device or a folder: named for what it is, never opened.
    const fs::file_status status = fs::status(at, error);
    if (error || !fs::exists(status)) return {Resolution::Missing, {}};
    if (!fs::is_regular_file(status)) return {Resolution::NotAFile, {}};
    return {Resolution::Found, at};
}

std::string Joined(const std::vector<std::string>& components) {
    std::string text;
    for (const std::string& c : components) text += (text.empty() ? "" : "/") + c;
    return text;
}

// Walks a folder tree depth-first in name order into plan.
class TreeWalk {
  public:
    TreeWalk(TreePlan& plan, const platform::StopToken& stop, const TreeProgress& progress)
        : plan_(plan), stop_(stop), progress_(progress) {}

    void Walk(const fs::path& folder) {
        std::error_code error;
        root_ = fs::canonical(folder, error);
        if (error) {
            plan_.notes.push_back("The folder " + folder.string() + " cannot be read");
            return;
        }
        struct stat info {};
        if (::stat(root_.c_str(), &info) == 0) visited_.insert({info.st_dev, info.st_ino});
        Enter(folder, 1);
        if (tooDeep_) {
            plan_.notes.push_back("Folders more than " + std::to_string(kMaxTreeDepth) +
                                  " levels deep were not read");
        }
    }

  private:
    void Enter(const fs::path& folder, int depth) {
        for (const std::string& name : NamesIn(folder)) {
            if (stop_.StopRequested()) {
                plan_.stopped = true;
                return;
            }
            const fs::path path = folder / name;
            std::error_code error;
            // A symbolic link is followed only where it stays in the tree.
            if (fs::is_symlink(path, error) && !Within(root_, fs::canonical(path, error))) continue;
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                if (depth >= kMaxTreeDepth) {
                    tooDeep_ = true;
                } else if (visited_.insert({info.st_dev, info.st_ino}).second) {
                    Enter(path, depth + 1);
                }
            } else if (S_ISREG(info.st_mode)) {
                plan_.files.push_back(path.string());
                if (progress_ && plan_.files.size() % 64 == 0) progress_(plan_.files.size());
            }
        }
    }

    TreePlan& plan_;
    const platform::StopToken& stop_;
    const TreeProgress& progress_;
    fs::path root_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    bool tooDeep_ = false;
};

// Directory files a DICOMDIR may lead to (vendors write one a series, named
// DIRFILE, under a DICOMDIR that names them): how deep, and how many.
constexpr int kMostNestedIndexes = 3;
constexpr std::size_t kMostIndexes = 1024;
constexpr const char* kDirectoryClass = "1.2.840.10008.1.3.10";  // Media Storage Directory

// Whether a file is itself a directory of the disc: its meta header names the
// Media Storage Directory class.
bool IsDirectoryFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(8192);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
    const std::optional<dcmreader::MetaHeader> meta =
        dcmreader::ReadMetaHeader(head.data(), head.size());
    return meta && meta->mediaClassUid == kDirectoryClass;
}

// A record that may name a directory file rather than an image: looked into.
bool MayNameADirectory(const dcmreader::DirectoryRecord& record) {
    if (record.type != "IMAGE") return true;
    const std::string name = record.fileId.empty() ? "" : Upper(record.fileId.back());
    return IsDicomdirName(name) || WithoutVersion(name) == "DIRFILE";
}

// The files a DICOMDIR names, and those its nested directory files name,
// each reference resolved on the disc (under the disc's root, never outside).
class IndexReading {
  public:
    IndexReading(TreePlan& plan, const platform::StopToken& stop, const TreeProgress& progress,
                 fs::path folder, fs::path root)
        : plan_(plan),
          stop_(stop),
          progress_(progress),
          folder_(std::move(folder)),
          root_(std::move(root)) {}

    // Takes the records of the index that lies in base (a canonical folder on
    // the disc), depth directory files below the disc's own DICOMDIR.
    void Take(const std::vector<dcmreader::DirectoryRecord>& records, const fs::path& base,
              int depth) {
        for (const dcmreader::DirectoryRecord& record : records) {
            if (!record.inUse) continue;
            if (stop_.StopRequested()) {
                plan_.stopped = true;
                return;
            }
            // A nested file's references start at its own folder or at the disc's.
            auto [resolution, path] = Resolve(base, record.fileId, listings_);
            if (resolution == Resolution::Missing && base != root_)
                std::tie(resolution, path) = Resolve(root_, record.fileId, listings_);
            if (resolution != Resolution::Found) {
                (resolution == Resolution::Missing    ? plan_.missing
                 : resolution == Resolution::NotAFile ? plan_.notFiles
                                                      : plan_.refused)
                    .push_back(Joined(record.fileId));
                if (!record.seriesUid.empty())
                    plan_.seriesMissingImages.push_back(record.seriesUid);
            } else if (MayNameADirectory(record) && IsDirectoryFile(path)) {
                Nested(path, depth + 1);
            } else {
                found.push_back((folder_ / path.lexically_relative(root_)).string());
                if (progress_ && found.size() % 64 == 0)
                    progress_(plan_.files.size() + found.size());
            }
        }
    }

    std::vector<std::string> found;

  private:
    void Nested(const fs::path& index, int depth) {
        std::error_code error;
        const fs::path canonical = fs::canonical(index, error);
        if (error || !seen_.insert(canonical.string()).second) return;  // each file once
        if (depth > kMostNestedIndexes || seen_.size() > kMostIndexes) {
            if (!tooMany_) {
                plan_.notes.push_back("Directory files nested more than " +
                                      std::to_string(kMostNestedIndexes) + " deep or more than " +
                                      std::to_string(kMostIndexes) + " in all were not read");
            }
            tooMany_ = true;
            return;
        }
        const dcmreader::DicomdirContent content =
            dcmreader::ReadDicomdirIsolated(index, stop_.Flag());
        if (!content.error.empty()) {
            plan_.notes.push_back("The directory file " + index.lexically_relative(root_).string() +
                                  " could not be used (" + content.error + ")");
            return;
        }
        Take(content.records, canonical.parent_path(), depth);
    }

    TreePlan& plan_;
    const platform::StopToken& stop_;
    const TreeProgress& progress_;
    const fs::path folder_, root_;
    FolderListings listings_;
    std::set<std::string> seen_;
    bool tooMany_ = false;
};

// The files a DICOMDIR names, or the folder's tree when the index cannot
// be used or names no file.
void PlanIndex(const fs::path& index, TreePlan& plan, const platform::StopToken& stop,
               const TreeProgress& progress) {
    const fs::path folder = index.parent_path();
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    const dcmreader::DicomdirContent content = dcmreader::ReadDicomdirIsolated(index, stop.Flag());
    if (stop.StopRequested()) {
        plan.stopped = true;
        return;
    }
    const bool usable = !error && content.error.empty() &&
                        std::any_of(content.records.begin(), content.records.end(),
                                    [](const dcmreader::DirectoryRecord& r) { return r.inUse; });
    if (!usable) {
        const std::string why = !content.error.empty() ? content.error : "it lists no files";
        plan.notes.push_back("The DICOMDIR of " + folder.string() + " could not be used (" + why +
                             "); the folder tree was read instead");
        TreeWalk(plan, stop, progress).Walk(folder);
        return;
    }
    IndexReading reading(plan, stop, progress, folder, root);
    reading.Take(content.records, root, 0);
    if (plan.stopped) return;
    std::vector<std::string>& found = reading.found;
    if (found.empty()) {
        plan.notes.push_back("The DICOMDIR of " + folder.string() +
                             " names no file that could be read; the folder tree was read instead");
        TreeWalk(plan, stop, progress).Walk(folder);
        return;
    }
    // Discs are slow to seek: their files are read in path order, once each.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    plan.files.insert(plan.files.end(), found.begin(), found.end());
}

}  // namespace

bool IsDicomdirName(const std::string& name) {
    const std::string upper = Upper(name);
    return upper == "DICOMDIR" || upper == "DICOMDIR." || upper == "DICOMDIR;1";
}

std::optional<std::string> FindDicomdir(const std::string& folder) {
    for (const std::string& name : NamesIn(folder)) {
        std::error_code error;
        if (IsDicomdirName(name) && fs::is_regular_file(fs::path(folder) / name, error))
            return (fs::path(folder) / name).string();
    }
    return std::nullopt;
}

bool HoldsMoreThanItsFiles(const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_directory(kind)) return true;
    }
    return FindDicomdir(folder).has_value();
}

std::unique_ptr<platform::Job> StartTreePlanJob(std::vector<std::string> paths,
                                                std::shared_ptr<TreePlan> plan,
                                                platform::WindowHandle window,
                                                platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [paths = std::move(paths), plan, window](const platform::StopToken& stop) {
            *plan = PlanTree(paths, stop, [window](std::size_t found) {
                platform::PostUserMessage(window, kMsgTreeFilesFound, found);
            });
            return true;
        },
        {window, kMsgTreePlanned}, notify);
}

TreePlan PlanTree(const std::vector<std::string>& paths, const platform::StopToken& stop,
                  const TreeProgress& progress) {
    TreePlan plan;
    for (const std::string& item : paths) {
        if (stop.StopRequested()) {
            plan.stopped = true;
            break;
        }
        const fs::path path(item);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            if (const std::optional<std::string> index = FindDicomdir(item)) {
                PlanIndex(*index, plan, stop, progress);
            } else {
                TreeWalk(plan, stop, progress).Walk(path);
            }
        } else if (IsDicomdirName(path.filename().string())) {
            PlanIndex(path, plan, stop, progress);
        } else if (fs::exists(path, error)) {
            plan.files.push_back(item);
        } else {
            plan.notes.push_back(item + " does not exist");
        }
    }
    if (progress) progress(plan.files.size());
    return plan;
}

}  // namespace corvane
