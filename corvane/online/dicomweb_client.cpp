/*
 * Speaks DICOMweb to an archive. QIDO-RS requests answer the study, series and image queries as
 * DICOM JSON, which Qido gathers in memory up to 64 MiB and the dicom_json readers parse. WADO-RS
 * requests bring the images. Each retrieve answer streams through HttpGetStream into an
 * ImageWriter, either directly for a bare application/dicom body or through a MultipartReader that
 * calls Begin, Bytes and End for each part. The writer and an ImageAdmission decide which files
 * are kept under their SOP Instance UID. The writer's problem text ends a retrieve, and the stop
 * token is checked between requests and passed into each one.
 */
#include "corvane/online/dicomweb_client.h"

#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "corvane/online/cuttable_transport.h"
#include "corvane/online/dataset_text.h"
#include "corvane/online/dicom_json.h"
#include "corvane/online/image_admission.h"
#include "corvane/online/image_sink.h"
#include "corvane/online/multipart.h"
#include "corvane/online/web_access.h"
#include "platform/net/http_client.h"

namespace corvane::online {
namespace {

namespace fs = std::filesystem;

// The longest QIDO-RS answer read: a few thousand images' worth.
constexpr std::size_t kMaxJsonAnswer = std::size_t(64) << 20;

constexpr const char* kJson = "application/dicom+json";
// Images as the archive holds them: every syntax the reader decodes is
// welcome, so nothing is transcoded.
constexpr const char* kImages = "multipart/related; type=\"application/dicom\"; transfer-syntax=*";

// A query value with only what a URL cannot carry literally escaped: the
// wildcards and the name separator stay as they are, since some archives
// (Orthanc among them) match the query text without decoding escapes.
std::string Encoded(const std::string& value) {
    // Characters in this list, besides the unreserved ones, pass through unchanged; for example, a
    // space becomes %20.
    return QByteArray::fromStdString(value).toPercentEncoding("*?^,:/@!$'()").toStdString();
}

// The sentence for a request that did not come to a usable answer.
std::string Problem(const OnlineNode& node, const platform::HttpStreamAnswer& answer,
                    const std::string& what) {
    return WebProblem(node, answer.status, answer.timedOut, answer.error, what);
}

// A QIDO-RS request: the answer's text, or an error text.
struct JsonAnswer {
    std::string body;
    std::string error;
};

JsonAnswer Qido(const OnlineNode& node, int timeoutSeconds, const std::string& pathAndQuery,
                const std::string& what, const std::atomic<bool>* cancel = nullptr) {
    JsonAnswer json;
    bool tooLong = false;
    platform::HttpBody body;
    // Chunks are appended until the total would pass 64 MiB. The callback then answers false, and
    // tooLong keeps the reason.
    body.bytes = [&](const char* data, std::size_t size) {
        if (json.body.size() + size > kMaxJsonAnswer) {
            tooLong = true;
            return false;
        }
        json.body.append(data, size);
        return true;
    };
    const platform::HttpStreamAnswer answer = platform::HttpGetStream(
        node.url + pathAndQuery, kJson, CredentialsOf(node), body, cancel, timeoutSeconds);
    // tooLong is tested first, so its sentence wins over whatever the answer reports.
    if (tooLong) {
        json.error =
            "The archive at " + node.Address() + " answered the " + what + " with more than 64 MiB";
    } else if (!answer.ok) {
        json.error = Problem(node, answer, what);
    }
    return json;
}

std::string NotJson(const OnlineNode& node, const std::string& what) {
    return "The archive at " + node.Address() + " answered the " + what +
           " with something that is not a DICOM JSON list";
}

// Writes the images of one WADO-RS answer into folder, each first as a
// .part file and then renamed after its SOP Instance UID when the admission
// lets it in, or removed. An image larger than its header declares, or one
// that would leave the disk nearly full, ends the retrieve.
class ImageWriter {
  public:
    // mostImages_ is read once from the admission, and reserve_ is fixed for the whole retrieve.
    ImageWriter(fs::path folder, std::string archive, ImageAdmission& admission,
                const std::function<void()>& onImage, const platform::StopToken& stop)
        : folder_(std::move(folder)),
          archive_(std::move(archive)),
          mostImages_(admission.MostArrivals()),
          admission_(admission),
          onImage_(onImage),
          stop_(stop),
          reserve_(DiskReserve(folder_.string())) {}
    // Removes a part left open when the writer goes away, such as an answer cut mid-image.
    ~ImageWriter() { Discard(); }

    // False once a stop was asked for: several images may come in one
    // piece of the answer, and none begins after the stop.
    bool Begin() {
        // Drops any part whose End never came before a new one starts.
        Discard();
        if (stop_.StopRequested()) return false;
        // Counts the images begun, so an answer with more parts than MostArrivals is refused
        // before the extra one is written.
        if (++begun_ > mostImages_) {
            problem_ = TooManyImagesSentence(archive_);
            return false;
        }
        // A name no other retrieve into the folder can take.
        std::string name = (folder_ / "incoming-XXXXXX.part").string();
        // The suffix length 5 keeps ".part" while mkstemps fills in the X's and creates the file
        // exclusively.
        const int fd = ::mkstemps(name.data(), 5);
        if (fd >= 0) {
            partial_ = name;
            file_.reset(::fdopen(fd, "wb"));
            // If fdopen fails, the descriptor is closed here and the Discard below removes the
            // empty file.
            if (!file_) ::close(fd);
        }
        if (!file_) {
            Discard();
            problem_ = "Cannot write in " + folder_.string();
            return false;
        }
        written_ = 0;
        // The first size and disk check comes after 8 MiB.
        nextLook_ = kLookEvery;
        return true;
    }
    bool Bytes(const char* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file_.get()) != size) {
            problem_ = "Cannot write " + partial_.string() + " (the disk may be full)";
            return false;
        }
        written_ += size;
        // Between looks only the write is done. For example, a 20 MiB image is looked at once past
        // 8 MiB and once past 16 MiB.
        if (written_ < nextLook_) return true;
        nextLook_ = written_ + kLookEvery;
        if (FreeBytes(folder_.string()) < reserve_) {
            problem_ = "The retrieve stopped: the disk is nearly full";
            return false;
        }
        // Flushing puts the header on disk, so IdentityOfFile can read the declared size from the
        // part file.
        std::fflush(file_.get());
        if (written_ > ImageByteLimit(IdentityOfFile(partial_.string()).declaredPixelBytes)) {
            problem_ = "The archive at " + archive_ +
                       " sent an image larger than its header declares; the retrieve stopped";
            return false;
        }
        return true;
    }
    bool End() {
        // The part is closed before it is read back or renamed.
        const bool flushed = std::fflush(file_.get()) == 0;
        file_.reset();
        if (!flushed) {
            problem_ = "Cannot write " + partial_.string() + " (the disk may be full)";
            return false;
        }
        // An empty part is an error, not a refusal, and it ends the retrieve.
        if (written_ == 0) {
            problem_ = "The archive at " + archive_ + " sent an empty image; the retrieve stopped";
            return false;
        }
        const FileIdentity identity = IdentityOfFile(partial_.string());
        // An image the admission turns away is removed, but End still answers true, so the
        // answer's next images go on.
        if (admission_.Judge(identity) != ImageAdmission::Verdict::Admit) {
            Discard();
            return true;
        }
        std::error_code error;
        fs::rename(partial_, folder_ / (identity.sopUid + ".dcm"), error);
        // A failed rename drops the image and the retrieve goes on; the image then shows as one
        // fewer stored.
        if (error) {
            Discard();
            return true;
        }
        // Cleared so that neither Discard nor the destructor removes the renamed file.
        partial_.clear();
        ++stored_;
        if (onImage_) onImage_();
        return true;
    }

    int stored() const { return stored_; }
    const std::string& problem() const { return problem_; }

  private:
    void Discard() {
        file_.reset();
        std::error_code error;
        if (!partial_.empty()) fs::remove(partial_, error);
        partial_.clear();
    }

    // How often, in bytes, a growing image has its size and the disk looked at.
    static constexpr std::uint64_t kLookEvery = std::uint64_t(8) << 20;

    fs::path folder_;
    std::string archive_;
    const std::size_t mostImages_;
    std::size_t begun_ = 0;
    ImageAdmission& admission_;
    // These are references, so the caller's function and token must outlive the writer, as they do
    // in Get.
    const std::function<void()>& onImage_;
    const platform::StopToken& stop_;
    const std::uint64_t reserve_;
    std::uint64_t written_ = 0;
    std::uint64_t nextLook_ = kLookEvery;
    // Closed with fclose when reset or destroyed.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file_{nullptr, std::fclose};
    fs::path partial_;
    int stored_ = 0;
    std::string problem_;
};

}  // namespace

DicomWebClient::DicomWebClient(OnlineNode node, int timeoutSeconds)
    : node_(std::move(node)), timeoutSeconds_(timeoutSeconds) {}

std::string DicomWebClient::Echo() const {
    // A one-study query serves as the echo: the archive must answer, and the body must parse as a
    // DICOM JSON list.
    const JsonAnswer answer = Qido(node_, timeoutSeconds_, "/studies?limit=1", "query");
    if (!answer.error.empty()) return answer.error;
    std::vector<StudyRow> rows;
    return ParseStudies(answer.body, rows) ? std::string() : NotJson(node_, "query");
}

QueryAnswer DicomWebClient::FindStudies(const StudyQuery& query, std::size_t limit,
                                        const platform::StopToken& stop) const {
    // Asks for one more than limit so a full answer shows there were more. For example, limit 100
    // asks for 101, and 101 rows are cut to 100 with capped set.
    std::string path = "/studies?limit=" + std::to_string(limit + 1) +
                       "&includefield=00081030&includefield=00080061"
                       "&includefield=00201206&includefield=00201208";
    const std::pair<const char*, const std::string*> keys[] = {
        {"PatientName", &query.patientName},
        {"PatientID", &query.patientId},
        {"StudyDate", &query.dateRange},
        {"ModalitiesInStudy", &query.modality},
        {"AccessionNumber", &query.accessionNumber},
    };
    // Only filled query fields enter the URL.
    for (const auto& [name, value] : keys) {
        if (!value->empty()) path += std::string("&") + name + "=" + Encoded(*value);
    }
    QueryAnswer result;
    const JsonAnswer answer = Qido(node_, timeoutSeconds_, path, "query (studies)", stop.Flag());
    // A stop wins over any error or rows the interrupted request left.
    if (stop.StopRequested()) {
        result.error = kStopped;
    } else if (!answer.error.empty()) {
        result.error = answer.error;
    } else if (!ParseStudies(answer.body, result.studies)) {
        // A body that fails to parse leaves no partial list.
        result.studies.clear();
        result.error = NotJson(node_, "query (studies)");
    } else if (result.studies.size() > limit) {
        result.studies.resize(limit);
        result.capped = true;
    }
    return result;
}

std::string DicomWebClient::FindSeries(const std::string& studyUid, std::vector<SeriesRow>& rows,
                                       const platform::StopToken& stop) const {
    if (!IsSafeUid(studyUid)) return "Not a Study Instance UID: " + studyUid;
    const JsonAnswer answer =
        Qido(node_, timeoutSeconds_,
             "/studies/" + studyUid + "/series?includefield=0008103E&includefield=00201209",
             "query (series)", stop.Flag());
    if (stop.StopRequested()) return kStopped;
    if (!answer.error.empty()) return answer.error;
    if (!ParseSeries(answer.body, rows)) return NotJson(node_, "query (series)");
    // The first kMaxSeriesInStudy rows are kept and returned along with the error.
    if (rows.size() <= kMaxSeriesInStudy) return std::string();
    rows.resize(kMaxSeriesInStudy);
    return TooManySeries(node_);
}

std::string DicomWebClient::FindImages(const std::string& studyUid, const std::string& seriesUid,
                                       std::vector<std::string>& sopUids,
                                       const platform::StopToken& stop) const {
    if (!IsSafeUid(studyUid) || !IsSafeUid(seriesUid)) return "Not a study or series UID";
    // Archives may cut long answers short, so a large series is asked for
    // page by page. The paging ends at a short page, at a page that repeats
    // a UID (an archive that ignores the offset repeats its first page), and
    // at kMaxImagesInSeries: an archive that never stops listing new UIDs
    // gets an error, not all of our memory.
    constexpr std::size_t kPage = 1000;
    std::set<std::string> seen;
    // For example, 2500 images take offsets 0, 1000 and 2000, and the last page of 500 ends the
    // loop. An archive that ignores offset sends its first page again at offset 1000; those UIDs
    // repeat, and paging ends with 1000.
    for (std::size_t offset = 0;; offset += kPage) {
        const JsonAnswer answer =
            Qido(node_, timeoutSeconds_,
                 "/studies/" + studyUid + "/series/" + seriesUid +
                     "/instances?includefield=00080018&limit=" + std::to_string(kPage) +
                     "&offset=" + std::to_string(offset),
                 "query (images)", stop.Flag());
        if (stop.StopRequested()) return kStopped;
        if (!answer.error.empty()) return answer.error;
        std::vector<std::string> page;
        if (!ParseInstances(answer.body, page)) return NotJson(node_, "query (images)");
        bool repeated = false;
        for (std::string& sop : page) {
            if (!seen.insert(sop).second) {
                repeated = true;
                continue;
            }
            // Checked before each new UID is added, so the list holds exactly kMaxImagesInSeries
            // when the error comes.
            if (sopUids.size() == kMaxImagesInSeries) return TooManyImages(node_);
            sopUids.push_back(std::move(sop));
        }
        if (page.size() < kPage || repeated) return std::string();
    }
}

GetOutcome DicomWebClient::Get(const std::string& studyUid, const std::string& seriesUid,
                               const std::vector<std::string>& sopUids,
                               const std::vector<std::string>& expected, const std::string& folder,
                               const std::function<void()>& onImage,
                               const platform::StopToken& stop) const {
    GetOutcome outcome;
    if (!IsSafeUid(studyUid) || !IsSafeUid(seriesUid)) {
        outcome.error = "Not a study or series UID";
        return outcome;
    }
    const std::string series = "/studies/" + studyUid + "/series/" + seriesUid;
    std::vector<std::string> paths;
    // With no SOP UIDs, the whole series comes in one request. Otherwise each image is its own
    // request, and a UID that fails IsSafeUid is skipped and shows as not stored.
    if (sopUids.empty()) paths.push_back(series);
    for (const std::string& sop : sopUids) {
        if (IsSafeUid(sop)) paths.push_back(series + "/instances/" + sop);
    }
    // Admission goes by expected when it is given, and otherwise by the UIDs asked for.
    ImageAdmission admission(studyUid, seriesUid, expected.empty() ? sopUids : expected);
    ImageWriter writer(folder, node_.Address(), admission, onImage, stop);
    for (const std::string& path : paths) {
        if (stop.StopRequested()) break;
        // A multipart answer is split into its images; a bare
        // application/dicom one is an image itself.
        std::unique_ptr<MultipartReader> parts;
        bool single = false;
        platform::HttpBody body;
        // Runs with the answer's Content-Type. A boundary sets up a multipart reader whose parts
        // drive the writer's Begin, Bytes and End.
        body.begins = [&](const std::string& contentType) {
            if (const std::optional<std::string> boundary = BoundaryOf(contentType)) {
                parts = std::make_unique<MultipartReader>(
                    *boundary, MultipartReader::Handlers{[&] { return writer.Begin(); },
                                                         [&](const char* data, std::size_t size) {
                                                             return writer.Bytes(data, size);
                                                         },
                                                         [&] { return writer.End(); }});
                return true;
            }
            // A type that is neither multipart nor application/dicom is refused here.
            single = contentType.rfind("application/dicom", 0) == 0;
            return single && writer.Begin();
        };
        // Without a multipart reader, the bytes go straight into the single image.
        body.bytes = [&](const char* data, std::size_t size) {
            return parts ? parts->Feed(data, size) : writer.Bytes(data, size);
        };
        const platform::HttpStreamAnswer answer = platform::HttpGetStream(
            node_.url + path, kImages, CredentialsOf(node_), body, stop.Flag(), timeoutSeconds_);
        // A stop ends the loop at once, keeping the stored images and leaving outcome.error empty.
        if (stop.StopRequested()) break;
        // A single image is ended only when its whole answer arrived. Otherwise its part is left
        // for the next Begin or the writer's destructor to remove.
        if (answer.ok && single) writer.End();
        // The writer's problem comes first, so its sentence is the one reported when a refused
        // Begin or Bytes ended the answer.
        if (!writer.problem().empty()) {
            outcome.error = writer.problem();
            break;
        }
        // An answer that was ok, but whose reader had not finished, ends the retrieve with an
        // error.
        if (answer.ok && parts && !parts->Finished()) {
            outcome.error =
                "The archive at " + node_.Address() + " ended the retrieve before its last image";
            break;
        }
        // A single image the archive does not have is passed over and only shows as not stored.
        if (answer.status == 404 && !sopUids.empty()) continue;  // told as not arrived
        // A failed answer with no transport error is reported with the reader's error or the
        // Content-Type it carried.
        if (!answer.ok && answer.error.empty()) {
            outcome.error = "The archive at " + node_.Address() +
                            " answered the retrieve with something that is not DICOM images (" +
                            (parts ? parts->error() : "Content-Type " + answer.contentType) + ")";
            break;
        }
        if (!answer.ok) {
            outcome.error = Problem(node_, answer, "retrieve");
            break;
        }
    }
    // The stored and refused counts are reported whether the loop ran to its end or broke off.
    outcome.stored = writer.stored();
    outcome.refused = admission.refused();
    return outcome;
}

}  // namespace corvane::online
