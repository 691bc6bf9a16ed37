/*
 * Turns measurements into a Grayscale Softcopy Presentation State file, and reads a short summary
 * back from any softcopy presentation state. SavePresentationState loads each named image's header
 * once and lets DCMTK build the state from the first image, referencing the rest. It writes that
 * state into a dataset, converts it to UTF-8, then replaces the VOI window, the graphic
 * annotations and the graphic layer with its own. OutlineOf moves each measurement from image
 * points into DICOM pixel coordinates with a graphic type, and AddAnnotation wraps that outline
 * with its image reference and label. ReadStateSummary checks size and SOP class before collecting
 * the referenced instance UIDs.
 */
#include "corvane/share/presentation_state.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmpstat/dcmpstat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "corvane/share/dcmtk_access.h"

namespace corvane {

namespace {

// DICOM places the top left corner of the top left pixel at 0\0; image
// points put that pixel's centre there.
constexpr double kToDicom = 0.5;
// Longer values (the pixels) stay in the image file: a state needs the rest.
constexpr Uint32 kHeaderReadLength = 4096;

struct Point {
    double x, y;
};

// The graphic type and points (in DICOM's pixel coordinates) of a
// measurement's outline.
struct Outline {
    const char* type;
    std::vector<Point> points;
};

// Shifts by half a pixel, so the centre of column 3, row 5 becomes (3.5, 5.5).
Point Dicom(ImagePoint p) {
    return {p.column + kToDicom, p.row + kToDicom};
}

// Expects the points each kind needs: at least one for a probe or polygon, and two for an ellipse
// or rectangle.
Outline OutlineOf(const Measurement& m) {
    Outline outline{"POLYLINE", {}};
    const std::vector<ImagePoint>& p = m.points;
    switch (m.kind) {
        case MeasureKind::Distance:
        case MeasureKind::Angle:
            for (const ImagePoint& q : p) outline.points.push_back(Dicom(q));
            break;
        case MeasureKind::Ellipse: {
            // Major axis first, then minor, as the standard orders them.
            const Point c = Dicom(p[0]);
            // p[0] is the centre, and p[1]'s column and row offsets from it give the radii. With
            // centre (10,20) and p[1] at (14,22), rx is 4 and ry is 2, giving points (6.5,20.5),
            // (14.5,20.5), then (10.5,18.5), (10.5,22.5).
            const double rx = std::abs(p[1].column - p[0].column);
            const double ry = std::abs(p[1].row - p[0].row);
            const std::vector<Point> across{{c.x - rx, c.y}, {c.x + rx, c.y}};
            const std::vector<Point> down{{c.x, c.y - ry}, {c.x, c.y + ry}};
            outline.type = "ELLIPSE";
            // When rx equals ry, the horizontal axis counts as the major one, so a circle starts
            // with its horizontal pair.
            outline.points = rx >= ry ? across : down;
            const std::vector<Point>& minor = rx >= ry ? down : across;
            outline.points.insert(outline.points.end(), minor.begin(), minor.end());
            break;
        }
        case MeasureKind::Rectangle: {
            // Inclusive corners: the outline runs round the pixels' edges.
            const double left = std::min(p[0].column, p[1].column);
            const double right = std::max(p[0].column, p[1].column) + 1;
            const double top = std::min(p[0].row, p[1].row);
            const double bottom = std::max(p[0].row, p[1].row) + 1;
            outline.points = {
                {left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
            break;
        }
        case MeasureKind::Polygon:
            for (const ImagePoint& q : p) outline.points.push_back(Dicom(q));
            // The first point is repeated because a POLYLINE is closed only when its last point
            // equals its first.
            outline.points.push_back(Dicom(p.front()));
            break;
        case MeasureKind::Probe:
            outline.type = "POINT";
            outline.points.push_back(Dicom(p.front()));
            break;
    }
    return outline;
}

// Graphic Data is a flat list of column, row pairs, so n points give 2n Float32 values, each
// narrowed from double.
void PutPoints(DcmItem& item, const DcmTagKey& tag, const std::vector<Point>& points) {
    std::vector<Float32> data;
    for (const Point& p : points) {
        data.push_back(Float32(p.x));
        data.push_back(Float32(p.y));
    }
    item.putAndInsertFloat32Array(tag, data.data(), static_cast<unsigned long>(data.size()));
}

// One Graphic Annotation Sequence item: the annotation's image, its outline
// and its label.
void AddAnnotation(DcmSequenceOfItems& annotations, DcmItem& image, const StateAnnotation& a) {
    // The item is filled first and handed to the sequence at the end; once inserted, the sequence
    // owns it.
    auto* item = new DcmItem();
    DcmItem* reference = nullptr;
    // Index 0 on this fresh item creates the sequence and its first item, which is returned in
    // reference.
    item->findOrCreateSequenceItem(DCM_ReferencedImageSequence, reference, 0);
    reference->putAndInsertString(DCM_ReferencedSOPClassUID,
                                  TextOf(image, DCM_SOPClassUID).c_str());
    reference->putAndInsertString(DCM_ReferencedSOPInstanceUID,
                                  TextOf(image, DCM_SOPInstanceUID).c_str());
    // Frame 0 marks a single-frame file, so no Referenced Frame Number is written for it.
    if (a.frame > 0)
        reference->putAndInsertString(DCM_ReferencedFrameNumber, std::to_string(a.frame).c_str());
    // This name must match the one written into the Graphic Layer Sequence by
    // SavePresentationState, or the annotation names a layer the state does not define.
    item->putAndInsertString(DCM_GraphicLayer, kMeasurementLayer);

    const Outline outline = OutlineOf(a.measurement);
    DcmItem* graphic = nullptr;
    item->findOrCreateSequenceItem(DCM_GraphicObjectSequence, graphic, 0);
    graphic->putAndInsertString(DCM_GraphicAnnotationUnits, "PIXEL");
    graphic->putAndInsertUint16(DCM_GraphicDimensions, 2);
    graphic->putAndInsertUint16(DCM_NumberOfGraphicPoints, Uint16(outline.points.size()));
    PutPoints(*graphic, DCM_GraphicData, outline.points);
    graphic->putAndInsertString(DCM_GraphicType, outline.type);
    graphic->putAndInsertString(DCM_GraphicFilled, "N");

    if (!a.label.empty()) {
        std::string text;
        // Lines are joined with CR LF and no trailing break, so ["12.3 mm", "A"] gives "12.3
        // mm\r\nA".
        for (const std::string& line : a.label) text += (text.empty() ? "" : "\r\n") + line;
        DcmItem* label = nullptr;
        item->findOrCreateSequenceItem(DCM_TextObjectSequence, label, 0);
        label->putAndInsertString(DCM_AnchorPointAnnotationUnits, "PIXEL");
        label->putAndInsertString(DCM_UnformattedTextValue, text.c_str());
        // The label is anchored at the outline's first point: a rectangle's top-left corner, an
        // ellipse's first major-axis end, or a polyline's first point.
        PutPoints(*label, DCM_AnchorPoint, {outline.points.front()});
        label->putAndInsertString(DCM_AnchorPointVisibility, "Y");
    }
    annotations.insert(item);
}

void PutWindow(DcmDataset& state, const VoiWindow& window) {
    // Drops any VOI LUT sequence already in the state, so exactly one item holds the requested
    // window. Deleting a null result is harmless when there was none.
    delete state.remove(DCM_SoftcopyVOILUTSequence);
    DcmItem* voi = nullptr;
    state.findOrCreateSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0);
    voi->putAndInsertString(DCM_WindowCenter, std::to_string(window.centre).c_str());
    voi->putAndInsertString(DCM_WindowWidth, std::to_string(window.width).c_str());
}

}  // namespace

std::string SavePresentationState(const StateRequest& request, const std::string& path) {
    QuietDcmtk();
    // Without annotations there is no image to reference, so this is refused before any file is
    // read.
    if (request.annotations.empty()) return "There is no measurement to keep";
    // Each image once, in the order the annotations name them.
    std::map<std::string, std::unique_ptr<DcmFileFormat>> images;
    for (const StateAnnotation& a : request.annotations) {
        // operator[] leaves an empty pointer for a file not yet seen, so an already loaded file is
        // skipped. The first unreadable file ends the save.
        auto& image = images[a.imageFile];
        if (image) continue;
        image = std::make_unique<DcmFileFormat>();
        if (!LoadDicom(*image, a.imageFile, kHeaderReadLength))
            return a.imageFile + " cannot be read";
    }
    DcmPresentationState state;
    // The state is created from the first annotation's image. Every other image is then added to
    // it as a reference.
    DcmItem& first = *images[request.annotations.front().imageFile]->getDataset();
    if (state
            .createFromImage(first, DVPSO_ignoreOverlays, DVPSV_preferVOIWindow, OFFalse, OFTrue,
                             OFTrue, DVPSG_oneLayer)
            .bad())
        return "No presentation state can be made for " + request.annotations.front().imageFile;
    for (auto& [file, image] : images) {
        // Compared by address to skip the image createFromImage already references. The rest are
        // added in the map's order, by file path, and the first one refused ends the save.
        if (image->getDataset() == &first) continue;
        if (state.addImageReference(*image->getDataset()).bad())
            return file + " is not of the same study and kind as the first image";
    }
    state.setPresentationLabel(request.label.c_str());
    state.setPresentationDescription("Measurements made in Corvane");
    DcmFileFormat out;
    DcmDataset& dataset = *out.getDataset();
    if (state.write(dataset, OFTrue).bad()) return "The presentation state could not be made";
    // The labels are UTF-8 ("mm²", "°"); the texts taken from the image turn
    // from its character set into UTF-8 with them.
    if (dataset.convertToUTF8().bad())
        return "The image's texts cannot be turned into UTF-8 for the presentation state";
    // Applied after write and the UTF-8 conversion, so the requested window replaces the VOI LUT
    // the written state holds. Without a window, that one stays.
    if (request.window) PutWindow(dataset, *request.window);
    // The sequence is built apart and swapped in whole for any annotation sequence that write
    // produced; after insert, the dataset owns it.
    auto* annotations = new DcmSequenceOfItems(DCM_GraphicAnnotationSequence);
    for (const StateAnnotation& a : request.annotations)
        AddAnnotation(*annotations, *images[a.imageFile]->getDataset(), a);
    delete dataset.remove(DCM_GraphicAnnotationSequence);
    dataset.insert(annotations);
    // The layer the annotations are drawn on, written here as DCMTK leaves
    // out layers that hold none of its own objects.
    delete dataset.remove(DCM_GraphicLayerSequence);
    DcmItem* layer = nullptr;
    // Exactly one layer is written, matching kMeasurementLayer, which every annotation names.
    dataset.findOrCreateSequenceItem(DCM_GraphicLayerSequence, layer, 0);
    layer->putAndInsertString(DCM_GraphicLayer, kMeasurementLayer);
    layer->putAndInsertString(DCM_GraphicLayerOrder, "1");
    layer->putAndInsertString(DCM_GraphicLayerDescription, "Measurements and their values");
    // Which side is not known: an empty value says so.
    dataset.putAndInsertString(DCM_Laterality, "");
    if (out.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad())
        return "The presentation state could not be written to " + path;
    return "";
}

std::optional<StateSummary> ReadStateSummary(const std::string& path) {
    QuietDcmtk();
    std::error_code error;
    // The size is checked before reading, so a large file such as an image is passed over without
    // being loaded.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMostStateBytes) return std::nullopt;
    DcmFileFormat file;
    if (!LoadDicom(file, path, kHeaderReadLength)) return std::nullopt;
    DcmDataset& dataset = *file.getDataset();
    // Only SOP classes under the softcopy presentation state root pass the starts-with test below,
    // made by rfind at position 0. Any other class gives no summary.
    const std::string sopClass = TextOf(dataset, DCM_SOPClassUID);
    // Grayscale, colour, pseudo-colour and blending softcopy presentation states.
    if (sopClass.rfind("1.2.840.10008.5.1.4.1.1.11.", 0) != 0) return std::nullopt;
    // The label is taken from the Content Label. The image list stays empty when the state names
    // no referenced series.
    StateSummary summary{TextOf(dataset, DCM_ContentLabel), {}};
    DcmSequenceOfItems* series = nullptr;
    if (dataset.findAndGetSequence(DCM_ReferencedSeriesSequence, series).good() && series) {
        for (unsigned long s = 0; s < series->card(); ++s) {
            DcmSequenceOfItems* images = nullptr;
            // A series item without an image sequence is skipped. The instance UIDs of all others
            // are appended series after series, in sequence order.
            if (series->getItem(s)->findAndGetSequence(DCM_ReferencedImageSequence, images).bad() ||
                !images)
                continue;
            for (unsigned long i = 0; i < images->card(); ++i)
                summary.images.push_back(TextOf(*images->getItem(i), DCM_ReferencedSOPInstanceUID));
        }
    }
    return summary;
}

}  // namespace corvane
