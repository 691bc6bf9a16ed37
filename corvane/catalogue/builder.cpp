#include "corvane/catalogue/builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "corvane/catalogue/decode_ahead.h"
#include "corvane/catalogue/sample_shift.h"
#include "corvane/catalogue/series_sidecar.h"
#include "corvane/catalogue/series_time.h"
#include "corvane/catalogue/text_compare.h"
#include "corvane/export/xv_file.h"
#include "corvane/imaging/number_text.h"
#include "corvane/messages/user_messages.h"

namespace corvane {

// The catalogue's one writer: its records, and the hand-over of each change.
class CatalogueBuilder {
  public:
    static Locked<CatalogueRecords> Edit(CTarnCatalog& c) { return c.Edit(); }
    static bool ClaimBusy(CTarnCatalog& c) {
        int idle = 0;
        return c.busy_.compare_exchange_strong(idle, 1);
    }
    static void ReleaseBusy(CTarnCatalog& c) { c.ReleaseBusy(); }
    static void WaitWhileBusy(CTarnCatalog& c, std::chrono::milliseconds timeout) {
        c.WaitWhileBusy(timeout);
    }
};

namespace {

using Builder = CatalogueBuilder;

// A file the scan worker read while the window took the previous one over.
struct ReadAhead {
    std::string path;
    std::unique_ptr<CiDcmLib> reader;
    std::string error;
};

// The values a file contributes, read once after a successful Read.
struct FileValues {
    std::string patientName, dob, sex, patientId;
    std::string sliceLocation, protocolName, seriesNumber, sequenceName, seriesTime;
    std::string instanceNumber;
    std::string studyUid, studyDate, studyDescription, seriesDescription, sopInstanceUid;
    std::string seriesUid, frameOfReferenceUid;
    int key = 0;
    int rows = 0;
    int columns = 0;
    double spacing[3] = {1.0, 1.0, 1.0};
    std::vector<double> position, orientation;
};

// Which stack of an enhanced file a frame's texts place it in.
std::string StackOf(const dcmreader::FrameDisplayTexts& texts) {
    std::string stack;
    const auto add = [&stack](const char* name, const std::string& value) {
        if (!value.empty()) stack += (stack.empty() ? "" : ", ") + std::string(name) + " " + value;
    };
    add("stack", texts.stackId);
    add("time", texts.temporalIndex);
    add("b", texts.bValue);
    return stack;
}

// count numbers of tag, all finite; empty when any is missing.
std::vector<double> NumbersOf(const CiDcmLib& reader, tags::Tag tag, int count) {
    std::vector<double> numbers;
    for (int i = 0; i < count; ++i) {
        const std::optional<double> value =
            NumberOf(reader.GetTag(tag, static_cast<unsigned long>(i)));
        if (!value) return {};
        numbers.push_back(*value);
    }
    return numbers;
}

FileValues ReadValues(const CiDcmLib& reader) {
    FileValues v;
    v.patientName = reader.GetPatientName();
    v.dob = reader.GetDob();
    v.sex = reader.GetSex();
    v.patientId = reader.GetTag(tags::kPatientID);
    v.sliceLocation = reader.GetTag(tags::kSliceLocation);
    v.protocolName = reader.GetTag(tags::kProtocolName);
    v.seriesNumber = reader.GetTag(tags::kSeriesNumber);
    v.sequenceName = reader.GetTag(tags::kSequenceName);
    v.seriesTime = reader.GetTag(tags::kSeriesTime);
    v.instanceNumber = reader.GetTag(tags::kInstanceNumber);
    if (reader.GetNumberOfFrames() <= 1) {
        v.position = NumbersOf(reader, tags::kImagePositionPatient, 3);
        v.orientation = NumbersOf(reader, tags::kImageOrientationPatient, 6);
    }
    v.studyUid = reader.GetTag(tags::kStudyInstanceUID);
    v.studyDate = reader.GetTag(tags::kStudyDate);
    v.studyDescription = reader.GetTag(tags::kStudyDescription);
    v.seriesDescription = reader.GetTag(tags::kSeriesDescription);
    v.sopInstanceUid = reader.GetTag(tags::kSOPInstanceUID);
    v.seriesUid = reader.GetTag(tags::kSeriesInstanceUID);
    v.frameOfReferenceUid = reader.GetTag(tags::kFrameOfReferenceUID);
    v.key = std::atoi(v.instanceNumber.c_str());
    v.rows = std::atoi(reader.GetTag(tags::kRows).c_str());
    v.columns = std::atoi(reader.GetTag(tags::kColumns).c_str());
    reader.GetSpacing(v.spacing);
    return v;
}

bool Matches(const CTarnCatalog& c, const CTarnImageInfo& s, const FileValues& v) {
    // A series never mixes patients or studies, whatever the group-by keys say.
    if (!SamePatient(s.Patient(), {v.patientName, v.dob, v.patientId})) return false;
    if (s.studyUid != v.studyUid) return false;
    if (c.groupBySliceLocation && !EqualNoCase(s.sliceLocation, v.sliceLocation)) return false;
    if (c.groupBySeriesNumber && !EqualNoCase(s.seriesNumber, v.seriesNumber)) return false;
    // Images of one Series Instance UID stamped milliseconds apart stay one series.
    const bool oneSeries = !v.seriesUid.empty() && s.seriesUid == v.seriesUid;
    if (c.groupBySeriesTime && !(oneSeries ? SameSeriesTime(s.seriesTime, v.seriesTime)
                                           : EqualNoCase(s.seriesTime, v.seriesTime)))
        return false;
    if (c.groupByProtocolName && !EqualNoCase(s.protocolName, v.protocolName)) return false;
    if (c.groupBySequenceName && !EqualNoCase(s.sequenceName, v.sequenceName)) return false;
    // Instance Number: a series never holds two images with the same number,
    // so repeated acquisitions under one series number part.
    if (c.groupByInstanceNumber && s.HoldsKey(v.key)) return false;
    return s.rows == v.rows && s.columns == v.columns;
}

// Index of the series the file joins, or count for a new one.
int FindSeries(const CTarnCatalog& c, const CTarnImages& set, const FileValues& v) {
    int found = -1;
    for (int i = 0; i < set.Count(); ++i) {
        if (Matches(c, *set.At(i), v)) found = i;
    }
    return found >= 0 ? found : set.Count();
}

void AddPatient(CatalogueRecords& records, const CTarnPatient& patient) {
    for (const CTarnPatient& p : records.patients) {
        if (SamePatient(p.Identity(), patient.Identity())) return;
    }
    records.patients.push_back(patient);
    records.patientResult = -1;
}

CTarnPatient PatientOf(const FileValues& v) {
    CTarnPatient patient;
    patient.name = v.patientName;
    patient.dob = v.dob;
    patient.sex = v.sex;
    patient.id = v.patientId;
    return patient;
}

constexpr const char* kSidecarUnreadable = "Its sidecar is unreadable: names and calibration lost";

constexpr const char* kCatalogueFull =
    "The catalogue already holds 256 series; this file starts another";

// The file's Pixel Padding Value (and Range Limit), when it gives one.
std::optional<PixelPadding> PaddingOf(const CiDcmLib& reader) {
    const std::string value = reader.GetTag(tags::kPixelPaddingValue);
    if (value.empty()) return std::nullopt;
    const std::string limit = reader.GetTag(tags::kPixelPaddingRangeLimit);
    const auto first = std::int32_t(std::strtol(value.c_str(), nullptr, 10));
    const auto second =
        limit.empty() ? first : std::int32_t(std::strtol(limit.c_str(), nullptr, 10));
    return PixelPadding{std::min(first, second), std::max(first, second)};
}

double NumberOr(const std::string& text, double otherwise) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() || !std::isfinite(value) ? otherwise : value;
}

// The frame's rescale and window; a Modality LUT, when the file has one,
// takes the rescale's place.
ImageDisplay DisplayOf(const CiDcmLib& reader, int frame,
                       const std::shared_ptr<const ModalityLut>& lut) {
    const dcmreader::FrameDisplayTexts texts = reader.GetFrameDisplay(frame);
    ImageDisplay display;
    const double slope = NumberOr(texts.slope, 1.0);
    display.modality.slope = slope == 0.0 ? 1.0 : slope;
    display.modality.intercept = NumberOr(texts.intercept, 0.0);
    display.modality.lut = lut;
    display.window = WindowFromTexts(texts.centre, texts.width, texts.function);
    return display;
}

std::shared_ptr<const ModalityLut> ModalityLutOf(const CiDcmLib& reader) {
    const dcmreader::ModalityLutValues& values = reader.GetModalityLut();
    if (values.data.empty()) return nullptr;
    return std::make_shared<const ModalityLut>(ModalityLut{values.firstMapped, values.data});
}

// Hands a file's frames, one by one, to the series they join.
class FrameSource {
  public:
    FrameSource(CiDcmLib& reader, const FileValues& values, const std::string& path)
        : reader_(reader),
          values_(values),
          path_(path),
          signed_(reader.GetTag(tags::kPixelRepresentation) == "1"),
          narrow_(std::atoi(reader.GetTag(tags::kBitsAllocated).c_str()) <= 16),
          padding_(signed_ || narrow_ ? PaddingOf(reader) : std::nullopt),
          lut_(ModalityLutOf(reader)) {}

    void Store(int frame, CTarnImageInfo& s) {
        dcmreader::PixelBlock samples = reader_.TakeFrame(frame);
        // Unsigned frames are mapped once the series has padding or a shift,
        // so that theirs lands where the signed or padded files' does.
        if (signed_ || (narrow_ && (padding_ || s.zeroIsPadding || s.sampleShift != 0)))
            MapFrameSamples(s, samples.get(), reader_.GetPixelsPerFrame(), padding_);
        s.AddImage(values_.key, path_, std::move(samples),
                   ImageExtras{DisplayOf(reader_, frame, lut_), reader_.TakeColourFrame(frame),
                               PlaceOf(frame)});
    }

    // The order an enhanced file's frames are stored in: stack by stack (in
    // the order the file first names them), each along its normal, so that
    // a viewer steps through one stack from one end to the other. The
    // file's order where a frame does not say where it lies.
    std::vector<int> Order(int frames) const {
        std::vector<int> order(std::size_t(std::max(frames, 0)));
        std::iota(order.begin(), order.end(), 0);
        std::vector<std::string> stacks;
        std::vector<std::pair<std::size_t, double>> keys;
        for (int frame : order) {
            const ImagePlace place = PlaceOf(frame);
            if (frames < 2 || place.position.size() != 3 || place.orientation.size() != 6)
                return order;
            const std::vector<double>& o = place.orientation;
            const double normal[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                                      o[0] * o[4] - o[1] * o[3]};
            const std::size_t stack =
                std::size_t(std::find(stacks.begin(), stacks.end(), place.stack) - stacks.begin());
            if (stack == stacks.size()) stacks.push_back(place.stack);
            keys.emplace_back(stack, normal[0] * place.position[0] + normal[1] * place.position[1] +
                                         normal[2] * place.position[2]);
        }
        std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
            return keys[std::size_t(a)] < keys[std::size_t(b)];
        });
        return order;
    }

  private:
    // Where a frame lies: an enhanced file's frames where their functional
    // groups say, other frames where the file does.
    ImagePlace PlaceOf(int frame) const {
        const dcmreader::FrameDisplayTexts texts = reader_.GetFrameDisplay(frame);
        ImagePlace place{values_.instanceNumber, values_.sliceLocation, values_.position,
                         values_.orientation, StackOf(texts)};
        if (std::vector<double> p = NumbersOfText(texts.position, 3); !p.empty()) {
            place.position = std::move(p);
            place.orientation = NumbersOfText(texts.orientation, 6);
            if (place.orientation.empty())
                place.orientation = NumbersOf(reader_, tags::kImageOrientationPatient, 6);
        }
        return place;
    }

    CiDcmLib& reader_;
    const FileValues& values_;
    const std::string& path_;
    const bool signed_;
    const bool narrow_;  // samples of 16 bits or fewer
    const std::optional<PixelPadding> padding_;
    const std::shared_ptr<const ModalityLut> lut_;
};

// The units of the file's modality values: a Real World Value Mapping's,
// else Rescale Type or Units where the file names them; a CT's rescale
// gives Hounsfield units.
std::string ValueUnitsOf(const CiDcmLib& reader) {
    // UCUM's "1" is the code of no units: nothing is said.
    if (reader.GetValueUnits() == "1") return std::string();
    if (!reader.GetValueUnits().empty()) return reader.GetValueUnits();
    const std::string type = reader.GetTag(tags::kRescaleType);
    if (!type.empty() && type != "US") return type;  // US: unspecified
    const std::string units = reader.GetTag(tags::kUnits);
    if (!units.empty()) return units;
    return reader.GetTag(tags::kModality) == "CT" ? "HU" : std::string();
}

// What a millimetre of the file's pixels is: its Pixel Spacing (or the
// functional groups'), Imager Pixel Spacing and magnification, and its
// ultrasound regions.
Calibration CalibrationOfFile(const CiDcmLib& reader) {
    std::string row = reader.GetTag(tags::kPixelSpacing, 0);
    std::string column = reader.GetTag(tags::kPixelSpacing, 1);
    if (row.empty() && column.empty()) {
        const std::string& group = reader.GetGroupPixelSpacing();
        const std::size_t split = group.find('\\');
        if (split != std::string::npos) {
            row = group.substr(0, split);
            column = group.substr(split + 1);
        }
    }
    Calibration calibration =
        CalibrationOf({row, column, reader.GetTag(tags::kImagerPixelSpacing, 0),
                       reader.GetTag(tags::kImagerPixelSpacing, 1),
                       reader.GetTag(tags::kEstimatedRadiographicMagnificationFactor)});
    std::vector<UltrasoundRegionValues> regions;
    for (const dcmreader::UltrasoundRegion& r : reader.GetUltrasoundRegions()) {
        regions.push_back({double(r.x0), double(r.y0), double(r.x1), double(r.y1), r.unitsX,
                           r.unitsY, r.deltaX, r.deltaY});
    }
    calibration.ultrasound = UltrasoundAreas(regions);
    return calibration;
}

// A new series record for the file: a series of its own, or, after full,
// the next part of that series, whose attributes it takes over so that the
// files that follow find it.
std::shared_ptr<CTarnImageInfo> NewSeries(const FileValues& v, const CiDcmLib& reader,
                                          const std::string& path, const TagTable& dictionary,
                                          const CTarnImageInfo* full) {
    auto s = std::make_shared<CTarnImageInfo>();
    s->rows = v.rows;
    s->columns = v.columns;
    s->CaptureHeader(dictionary, reader);
    s->headerPath = path;
    if (full) {
        s->CopyAttributes(*full);
        s->part = full->part + 1;
        return s;
    }
    s->monochrome1 = reader.GetTag(tags::kPhotometricInterpretation) == "MONOCHROME1";
    s->valueUnits = ValueUnitsOf(reader);
    s->sliceLocation = v.sliceLocation;
    s->protocolName = v.protocolName;
    s->seriesNumber = v.seriesNumber;
    s->sequenceName = v.sequenceName;
    s->patientName = v.patientName;
    s->patientDob = v.dob;
    s->patientId = v.patientId;
    s->seriesTime = v.seriesTime;
    s->studyUid = v.studyUid;
    s->studyDate = v.studyDate;
    s->studyDescription = v.studyDescription;
    s->seriesDescription = v.seriesDescription;
    s->seriesUid = v.seriesUid;
    s->frameOfReferenceUid = v.frameOfReferenceUid;
    for (int i = 0; i < 3; ++i) s->spacing[i] = v.spacing[i];
    s->calibration = CalibrationOfFile(reader);
    return s;
}

FileOutcome Stored(const std::string& path) {
    return FileOutcome{path, FileOutcome::Kind::Stored, {}, {}, false};
}

FileOutcome Skipped(const std::string& path, SkipReason reason, int images = 0) {
    FileOutcome outcome{path, FileOutcome::Kind::Skipped, reason, {}, false};
    outcome.images = images;
    return outcome;
}

FileOutcome Failed(const std::string& path, const std::string& message) {
    return FileOutcome{path, FileOutcome::Kind::Failed, {}, message, false};
}

// readError is what reading the file answered; reader is dropped on return,
// its frames handed to the catalogue.
FileOutcome StoreFile(CTarnCatalog& c, const std::string& path, std::unique_ptr<CiDcmLib> held,
                      const std::string& readError) {
    CiDcmLib& reader = *held;
    const std::string error = TrimBlanks(readError);
    if (!error.empty()) {
        // Reports, structure sets and waveforms are valid DICOM without an
        // image; on a disc or in a tree, a viewer's own files are expected.
        if (reader.GetFailure() == dcmreader::Failure::NoImage)
            return Skipped(path, SkipReason::NoImage);
        if (reader.GetFailure() == dcmreader::Failure::NotDicom && c.passOverNonDicom)
            return Skipped(path, SkipReason::NotDicom);
        return Failed(path, error);
    }

    const FileValues v = ReadValues(reader);
    if (v.rows <= 0 || v.columns <= 0 ||
        std::uint64_t(v.rows) * std::uint64_t(v.columns) * 4u > 0xFFFFFFFFull) {
        return Failed(path, "The image size of the file is not supported");
    }
    const int frames = reader.GetNumberOfFrames();
    const std::size_t pixels = std::size_t(v.rows) * std::size_t(v.columns);
    for (int f = 0; f < frames; ++f) {
        // Frames are handed to the series whole, so each must hold exactly one image.
        if (!reader.GetDataPtr(f) || reader.GetPixelsPerFrame() != pixels) {
            return Failed(path, "The image data of the file cannot be read");
        }
    }
    if (frames <= 0) return Failed(path, "The image data of the file cannot be read");

    {
        const Locked<CatalogueRecords> records = Builder::Edit(c);
        // The same image in another file or encoding adds nothing.
        if (!v.sopInstanceUid.empty() && records->sopInstanceUids.count(v.sopInstanceUid))
            return Skipped(path, SkipReason::AlreadyLoaded, frames);
        CTarnImages& set = records->series;
        const int joined = FindSeries(c, set, v);
        CTarnImageInfo* target = set.At(joined);
        // New series join the set only once they are whole.
        std::vector<std::shared_ptr<CTarnImageInfo>> created;
        FrameSource source(reader, v, path);
        const std::vector<int> order = source.Order(frames);
        int stored = 0;
        for (; stored < frames; ++stored) {
            if (!target || target->count >= kMaxImages) {
                if (set.Count() + int(created.size()) >= kMaxSeries) break;
                created.push_back(NewSeries(v, reader, path, set.dictionary, target));
                target = created.back().get();
                if (c.incompleteSeriesUids.count(v.seriesUid)) target->incomplete = true;
            }
            source.Store(order[std::size_t(stored)], *target);
        }
        records->imagesNotLoaded += frames - stored;
        if (stored == 0) return Skipped(path, SkipReason::NoRoom);
        if (!v.sopInstanceUid.empty()) records->sopInstanceUids.insert(v.sopInstanceUid);
        for (std::shared_ptr<CTarnImageInfo>& s : created) set.Append(std::move(s));
        if (!created.empty()) AddPatient(*records, PatientOf(v));
        records->seriesResult = created.empty() ? joined : -1;
    }
    platform::PostUserMessage(c.notifyWindow, kMsgCatalogueChanged);
    return Stored(path);
}

// A local database file becomes a series of its own.
FileOutcome StoreLocalFile(CTarnCatalog& c, const std::string& path) {
    XvContent xv;
    const std::string error = ReadXvFile(path, xv);
    if (!error.empty()) return Failed(path, error);
    auto s = std::make_shared<CTarnImageInfo>();
    s->rows = xv.rows;
    s->columns = xv.columns;
    for (int i = 0; i < xv.images; ++i) s->AddImage(i, path, std::move(xv.blocks[i]));
    s->protocolName = std::filesystem::path(path).filename().string();
    s->patientName = xv.patientName;
    s->patientDob = xv.patientDob;
    for (int i = 0; i < 3; ++i) s->spacing[i] = xv.spacing[i];
    // What the .xv cannot hold comes from its sidecar, where there is one;
    // one that is there but cannot be read is said.
    const std::string sidecarPath = XvSidecarPath(path);
    const std::optional<XvSidecar> read = ReadXvSidecar(sidecarPath);
    std::error_code status;
    const bool lost = !read && std::filesystem::symlink_status(sidecarPath, status).type() !=
                                   std::filesystem::file_type::not_found;
    const XvSidecar sidecar = read.value_or(XvSidecar{});
    if (read) ApplySidecar(sidecar, *s);
    const std::string rows = std::to_string(xv.rows), columns = std::to_string(xv.columns);
    const std::string spacing =
        std::to_string(xv.spacing[1]) + "\\" + std::to_string(xv.spacing[0]);
    const std::string added = AddSeries(c, std::move(s), [&](tags::Tag tag) {
        if (tag == tags::kPatientSex) return sidecar.sex;
        if (const std::string kept = SidecarHeaderValue(sidecar, tag); !kept.empty()) return kept;
        if (tag == tags::kPatientName) return xv.patientName;
        if (tag == tags::kPatientBirthDate) return xv.patientDob;
        if (tag == tags::kRows) return rows;
        if (tag == tags::kColumns) return columns;
        if (tag == tags::kPixelSpacing) return spacing;
        return std::string();
    });
    if (!added.empty()) return Failed(path, added);
    platform::PostUserMessage(c.notifyWindow, kMsgCatalogueChanged);
    FileOutcome stored = Stored(path);
    if (lost) stored.message = kSidecarUnreadable;
    return stored;
}

void ReadAheadOf(ReadAhead& ahead, const std::string& path) {
    if (ahead.path == path) return;  // read ahead already, or left for its turn
    DecodeAhead::FileRead read = ReadOutOfTurn(path);
    ahead = {path, std::move(read.reader), std::move(read.error)};
}

FileOutcome ReadClaimed(CTarnCatalog& c, const std::string& path, ReadAhead* ahead) {
    if (ahead && ahead->reader && ahead->path == path) {
        ReadAhead taken = std::exchange(*ahead, {});
        return StoreFile(c, path, std::move(taken.reader), taken.error);
    }
    if (IsIndexFile(path)) return Skipped(path, SkipReason::IndexFile);
    if (HasXvSignature(path)) return StoreLocalFile(c, path);
    auto reader = std::make_unique<CiDcmLib>();
    reader->SetFilename(path);
    const std::string error = reader->Read();
    return StoreFile(c, path, std::move(reader), error);
}

// Reads the current file and records what became of it; nothing while the
// previous file's change is not taken over. A stored file leaves busy to the
// window's hand-over; every other outcome clears it here.
std::optional<FileOutcome> ReadFile(CTarnCatalog& c, ReadAhead* ahead) {
    if (!Builder::ClaimBusy(c)) return std::nullopt;
    {
        const Locked<CatalogueRecords> records = Builder::Edit(c);
        records->patientResult = -999;
        records->seriesResult = -999;
    }
    std::string path;
    FileOutcome outcome;
    try {
        path = c.CurrentFilePath();
        outcome = ReadClaimed(c, path, ahead);
    } catch (const std::bad_alloc&) {
        outcome = Failed(path, "Not enough memory to store the images of the file");
    } catch (const std::exception& e) {
        outcome = Failed(path, std::string("The file could not be stored: ") + e.what());
    } catch (...) {
        outcome = Failed(path, "The file could not be stored: an unexpected error");
    }
    Builder::Edit(c)->outcomes.push_back(outcome);
    if (outcome.kind != FileOutcome::Kind::Stored) Builder::ReleaseBusy(c);
    return outcome;
}

// The text answer opening one file gives for its outcome.
std::string AnswerOf(const std::optional<FileOutcome>& outcome) {
    if (!outcome) return kAnswerLocked;
    if (outcome->kind == FileOutcome::Kind::Failed) return outcome->message;
    if (outcome->kind == FileOutcome::Kind::Skipped && outcome->reason == SkipReason::IndexFile)
        return kAnswerDicomdir;
    return std::string();
}

// Marks the last recorded outcome as passed over without a question.
void MarkAsked(CTarnCatalog& c, bool asked) {
    const Locked<CatalogueRecords> records = Builder::Edit(c);
    if (!records->outcomes.empty()) records->outcomes.back().asked = asked;
}

}  // namespace

std::string AddSeries(CTarnCatalog& c, std::shared_ptr<CTarnImageInfo> series,
                      const HeaderValues& headerValueOf) {
    const Locked<CatalogueRecords> records = Builder::Edit(c);
    if (records->series.Count() >= kMaxSeries) return kCatalogueFull;
    series->CaptureHeader(records->series.dictionary, headerValueOf);
    CTarnPatient patient;
    patient.name = series->patientName;
    patient.dob = series->patientDob;
    patient.id = series->patientId;
    patient.sex = headerValueOf(tags::kPatientSex);
    AddPatient(*records, patient);
    records->series.Append(std::move(series));
    records->seriesResult = -1;
    return std::string();
}

namespace {
constexpr const char* kQuestionBreak = "\n\n";
constexpr const char* kContinue = ", continue?";
}  // namespace

std::string ContinueQuestion(const std::string& path, const std::string& answer) {
    return path + kQuestionBreak + answer + kContinue;
}

namespace {

// The scan's loop over its files; may throw what the read-ahead or a
// question throws.
// handled counts the files gone through, so that a scan that ends early,
// even by an exception, tells how far it came.
void ScanFiles(CTarnCatalog& c, const platform::StopToken& stop, std::size_t& handled) {
    const std::vector<std::string>& files = c.Files();
    ReadAhead ahead;
    const int decoders = c.decoders > 0 ? c.decoders : DefaultDecoders();
    std::optional<DecodeAhead> decoding;
    try {
        if (decoders > 1 && files.size() > 1) decoding.emplace(files, decoders, stop);
    } catch (const std::system_error&) {
        // No threads to spare: the files are read one at a time.
    }
    std::size_t n = 0;
    bool askAboutErrors = true;
    while (n < files.size()) {
        if (stop.StopRequested()) break;
        c.current = int(n);
        if (decoding && ahead.path != files[n]) {
            std::optional<DecodeAhead::FileRead> read = decoding->Take(n);
            if (!read) break;  // stopped
            ahead = {files[n], std::move(read->reader), std::move(read->error)};
        }
        const std::optional<FileOutcome> outcome = ReadFile(c, &ahead);
        if (!outcome) {
            // The window has not taken the previous file over yet: read
            // the file meanwhile, without touching the catalogue.
            ReadAheadOf(ahead, files[n]);
            Builder::WaitWhileBusy(c, std::chrono::milliseconds(20));
            continue;
        }
        if (outcome->kind == FileOutcome::Kind::Failed) {
            // After a stop request nobody is there to answer.
            if (stop.StopRequested() || !c.prompts) break;
            if (askAboutErrors) {
                MarkAsked(c, true);
                const platform::BoxAnswer reply = c.prompts->MessageBox(
                    ContinueQuestion(files[n], outcome->message), platform::BoxStyle::YesNoAll);
                if (reply == platform::BoxAnswer::No) break;
                askAboutErrors = reply != platform::BoxAnswer::YesToAll;
            }
        } else if (!(outcome->kind == FileOutcome::Kind::Skipped &&
                     outcome->reason == SkipReason::IndexFile)) {
            platform::PostUserMessage(c.notifyWindow, kMsgProgressStep);
        }
        handled = ++n;
    }
}

std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// How far the scan came; when it ended before its last file, the series
// with a file beside one it did not read may lack images.
void NoteScanEnd(CTarnCatalog& c, std::size_t handled) {
    const std::vector<std::string>& files = c.Files();
    handled = std::min(handled, files.size());
    std::unordered_set<std::string> unreadFolders;
    for (std::size_t i = handled; i < files.size(); ++i) unreadFolders.insert(FolderOf(files[i]));
    const Locked<CatalogueRecords> records = Builder::Edit(c);
    records->filesInScan = files.size();
    records->filesRead = handled;
    if (unreadFolders.empty()) return;
    for (int i = 0; i < records->series.Count(); ++i) {
        CTarnImageInfo& s = *records->series.At(i);
        for (int k = 0; k < s.count && !s.incomplete; ++k) {
            if (unreadFolders.count(FolderOf(s.filePaths[std::size_t(k)]))) s.incomplete = true;
        }
    }
}

// A scan that cannot go on ends with an error of the file it was at, so
// that its end is never taken for a scan that ran through.
void RecordScanFailure(CTarnCatalog& c, const std::string& message) {
    const int current = c.current;
    const std::string path =
        current >= 0 && current < int(c.Files().size()) ? c.Files()[std::size_t(current)] : "";
    {
        const Locked<CatalogueRecords> records = Builder::Edit(c);
        std::vector<FileOutcome>& outcomes = records->outcomes;
        if (outcomes.empty() || outcomes.back().path != path) outcomes.push_back(Failed(path, {}));
        outcomes.back().kind = FileOutcome::Kind::Failed;
        outcomes.back().message = message;
        outcomes.back().asked = false;
    }
    Builder::ReleaseBusy(c);
}

}  // namespace

bool ScanThreadProc(CTarnCatalog& c, const platform::StopToken& stop) {
    std::size_t handled = 0;
    try {
        ScanFiles(c, stop, handled);
    } catch (const std::exception& e) {
        RecordScanFailure(c, std::string("The scan stopped here: ") + e.what());
    } catch (...) {
        RecordScanFailure(c, "The scan stopped here: an unexpected error");
    }
    NoteScanEnd(c, handled);
    return true;
}

bool OpenThreadProc(CTarnCatalog& c, const platform::StopToken& stop) {
    const std::optional<FileOutcome> outcome = ReadFile(c, nullptr);
    // A file opened alone is told about even when a scan would pass it over.
    const bool noImage = outcome && outcome->kind == FileOutcome::Kind::Skipped &&
                         outcome->reason == SkipReason::NoImage;
    const std::string answer = noImage ? dcmreader::kNoImage : AnswerOf(outcome);
    if (!answer.empty() && c.prompts && !stop.StopRequested()) c.prompts->Tell(answer);
    return true;
}

std::unique_ptr<platform::Job> StartScanJob(CTarnCatalog& c, platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [&c](const platform::StopToken& stop) { return ScanThreadProc(c, stop); },
        {c.notifyWindow, kMsgWorkerFinished}, notify);
}

std::unique_ptr<platform::Job> StartOpenJob(CTarnCatalog& c, platform::UiCallQueue* notify) {
    return platform::Job::Start(
        [&c](const platform::StopToken& stop) { return OpenThreadProc(c, stop); },
        {c.notifyWindow, kMsgSingleFileLoaded}, notify);
}

}  // namespace corvane
