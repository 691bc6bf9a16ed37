/*
 * Keeps the open image viewers in a fixed array of slots. Each slot also records whether its
 * viewer is linked, the image it stood at when the links last changed, and the note its overlay
 * shows. Open puts each new viewer in the first free slot and connects its step, view and link-key
 * signals to Follow, ShareView and ToggleLink. Link admits viewers of one patient only and
 * re-anchors every linked viewer. Follow moves followers to the matched slice, and UpdateNotes and
 * UpdateMarks rebuild each linked viewer's note and reference lines, including lines from
 * registered reformat windows.
 */
#include "corvane/app/viewer_manager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "corvane/catalogue/patient_identity.h"
#include "corvane/compare/slice_match.h"
#include "corvane/imaging/viewer_geometry.h"
#include "corvane/reformat/planes.h"

namespace corvane {
namespace {

// How a linked viewer follows, as its overlay says it (short: the overlay is narrow).
QString FollowNote(MatchBasis basis) {
    // Position yields an empty note, so a viewer matched by position shows no extra words.
    switch (basis) {
        case MatchBasis::Position:
            return {};
        case MatchBasis::LinedUp:
            return "as lined up";
        case MatchBasis::Index:
            return "by image number";
        case MatchBasis::OtherPlane:
            return "other plane";
    }
    // This is reached only for a value outside the listed enumerators.
    return {};
}

// What a reference line is labelled: the other viewer's series and image.
QString LineLabel(const CTarnImageInfo& series, int image) {
    QString name = QString::fromStdString(ShownSeriesName(series));
    // With no series name, the image 0 of a 40-image series numbered 3 is labelled "Series 3
    // 1/40": images are counted from zero and shown from one.
    if (name.isEmpty()) name = "Series " + QString::fromStdString(ShownSeriesNumber(series));
    return QString("%1 %2/%3").arg(name).arg(image + 1).arg(series.count);
}

bool Near(const ImagePoint& a, const ImagePoint& b) {
    // Points count as one when they are within a quarter pixel in both column and row.
    return std::abs(a.column - b.column) < 0.25 && std::abs(a.row - b.row) < 0.25;
}

// The plane of a kind through a reformat window's crosshair, as an image.
ImagePlaneFrame PlaneThroughCross(const CReformatDlg& reformat, PlaneKind kind) {
    const PlaneGrid& grid = reformat.pane(kind)->grid();
    double x = 0, y = 0, i = 0;
    // Locate sets i to the slice index of the crosshair in this grid. The plane's origin is that
    // slice's corner, its normal is the unit cross product of right and down, and both pitches are
    // the grid spacing.
    grid.Locate(reformat.state().cross, x, y, i);
    ImagePlaneFrame plane;
    plane.origin = grid.At(0, 0, i);
    plane.across = grid.right;
    plane.down = grid.down;
    plane.normal = Unit(Cross(grid.right, grid.down));
    plane.columnPitch = plane.rowPitch = grid.spacing;
    plane.columns = grid.width;
    plane.rows = grid.height;
    return plane;
}

// The lines of a reformat window's planes on a shown image of the same frame of reference.
void AddPlaneLines(const CReformatDlg& reformat, const std::string& frame,
                   const ImagePlaneFrame& shown, LinkMarks& marks) {
    const std::string& volumeFrame = reformat.state().volume->frameOfReferenceUid;
    // An empty frame UID is never taken as a match, so two series that both lack one get no
    // reformat lines.
    if (frame.empty() || volumeFrame != frame) return;
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        // Only planes for which ReferenceLine returns a segment add a line.
        if (const std::optional<ImageSegment> line =
                ReferenceLine(shown, PlaneThroughCross(reformat, kind)))
            marks.lines.push_back({*line, QString("Reformat %1").arg(PlaneName(kind))});
    }
}

ScreenRect FreeArea(const QWidget* owner) {
    const QScreen* screen =
        owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1024 by 768 area at the origin stands in.
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return {free.x(), free.y(), free.width(), free.height()};
}

}  // namespace

ViewerManager::ViewerManager(QWidget* owner, platform::WindowHandle ownerHandle,
                             DisplaySetting& display, platform::Prompts& prompts)
    : QObject(owner),
      owner_(owner),
      ownerHandle_(ownerHandle),
      display_(display),
      prompts_(prompts) {}

// The window manager's frame as the owner has it; an estimate before it is shown.
QMargins ViewerManager::FrameMargins() const {
    const QRect outer = owner_->frameGeometry(), inner = owner_->geometry();
    // The measured frame is used only once the window is shown and the window manager has given it
    // a frame. Before that, the estimate is 4 pixels on each edge plus the style's title bar
    // height on top.
    if (owner_->isVisible() && outer != inner)
        return {inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    const int titleBar = owner_->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {4, titleBar + 4, 4, 4};
}

CTarnImageBoxDlg* ViewerManager::Open(SharedSeries series, int image) {
    std::size_t slot = 0;
    while (slot < viewers_.size() && viewers_[slot]) ++slot;
    if (slot == viewers_.size()) {
        prompts_.Tell("No more viewer windows can be opened: 128 are open. Close one first.");
        return nullptr;
    }
    // Owned by Qt: the viewer deletes itself when it closes.
    auto* viewer = new CTarnImageBoxDlg(std::move(series), image, int(slot), ownerHandle_, owner_,
                                        &display_, &prompts_);
    viewers_[slot] = viewer;
    linked_[slot] = false;
    // Each lambda captures the slot number by value, so signals reach the manager under the slot
    // the viewer was opened in.
    connect(viewer, &CTarnImageBoxDlg::imageStepped, this, [this, slot] { Follow(int(slot)); });
    connect(viewer, &CTarnImageBoxDlg::viewChanged, this, [this, slot] { ShareView(int(slot)); });
    connect(viewer, &CTarnImageBoxDlg::linkKeyPressed, this,
            [this, viewer] { ToggleLink(viewer); });
    // Cascaded on the owner's screen, each new one in sight, frame and all.
    const ScreenRect free = FreeArea(owner_);
    const QMargins frame = FrameMargins();
    const QSize designed = CTarnImageBoxDlg::DesignedSize();
    // The free area is shrunk by the frame margins so the frame stays on screen. The last argument
    // is the larger of the top margin and 16, plus 8: a 30-pixel title frame gives 38.
    const ScreenRect place = CascadedViewer(
        {free.x, free.y, free.width - frame.left() - frame.right(),
         free.height - frame.top() - frame.bottom()},
        designed.width(), designed.height(), int(slot), std::max(frame.top(), 16) + 8);
    viewer->resize(place.width, place.height);
    viewer->move(place.x, place.y);  // a window's position is its frame's
    viewer->show();
    // Shown beside the main window, not kept above it.
    if (QWindow* handle = viewer->windowHandle()) handle->setTransientParent(nullptr);
    viewer->raise();
    viewer->activateWindow();
    viewer->RedrawViewer(1);
    return viewer;
}

void ViewerManager::CloseAll() {
    for (QPointer<CTarnImageBoxDlg>& viewer : viewers_) {
        if (viewer) viewer->close();
        // Slots are cleared at once rather than waiting for the close to null them, so a later
        // Forget finds the slot empty.
        viewer.clear();
    }
    linked_.fill(false);
}

void ViewerManager::Forget(std::size_t slot) {
    if (slot >= viewers_.size()) return;
    // The message comes after the close: a viewer shown in the slot since is another.
    if (viewers_[slot] && viewers_[slot]->isVisible()) return;
    viewers_[slot].clear();
    if (linked_[slot]) Unlink(int(slot));
}

int ViewerManager::Count() const {
    int open = 0;
    for (const QPointer<CTarnImageBoxDlg>& viewer : viewers_) open += viewer ? 1 : 0;
    return open;
}

std::vector<CTarnImageBoxDlg*> ViewerManager::Viewers() const {
    std::vector<CTarnImageBoxDlg*> open;
    for (const QPointer<CTarnImageBoxDlg>& viewer : viewers_)
        if (viewer) open.push_back(viewer.data());
    return open;
}

void ViewerManager::UpdateTitles() {
    for (CTarnImageBoxDlg* viewer : Viewers()) viewer->UpdateTitle();
}

int ViewerManager::SlotOf(const CTarnImageBoxDlg* viewer) const {
    // A null viewer, or one this manager never opened, gives -1.
    for (std::size_t slot = 0; slot < viewers_.size(); ++slot)
        if (viewer && viewers_[slot] == viewer) return int(slot);
    return -1;
}

bool ViewerManager::Linked(const CTarnImageBoxDlg* viewer) const {
    const int slot = SlotOf(viewer);
    return slot >= 0 && linked_[std::size_t(slot)];
}

void ViewerManager::ToggleLink(CTarnImageBoxDlg* viewer) {
    const int slot = SlotOf(viewer);
    if (slot < 0) return;
    if (linked_[std::size_t(slot)])
        Unlink(slot);
    else
        Link(slot);
}

void ViewerManager::LinkAll() {
    // The active window leads when it is a viewer; otherwise the first open viewer does. Only
    // viewers of that viewer's patient are linked.
    CTarnImageBoxDlg* first = qobject_cast<CTarnImageBoxDlg*>(QApplication::activeWindow());
    if (!first && Count() > 0) first = Viewers().front();
    if (!first) return;
    const PatientIdentity patient = first->series().Read()->Patient();
    for (CTarnImageBoxDlg* viewer : Viewers()) {
        if (SamePatient(viewer->series().Read()->Patient(), patient) && !Linked(viewer))
            Link(SlotOf(viewer));
    }
}

void ViewerManager::LinkTogether(const std::vector<CTarnImageBoxDlg*>& viewers) {
    for (CTarnImageBoxDlg* viewer : viewers)
        if (viewer && !Linked(viewer)) Link(SlotOf(viewer));
    // Once linked, the first viewer in the list leads, so the others move to the slices that match
    // its image.
    if (!viewers.empty() && Linked(viewers.front())) Follow(SlotOf(viewers.front()));
}

void ViewerManager::Link(int slot) {
    CTarnImageBoxDlg* viewer = viewers_[std::size_t(slot)];
    const PatientIdentity patient = viewer->series().Read()->Patient();
    // Any linked viewer of another patient stops the whole link, leaving linked_ and the anchors
    // unchanged.
    for (std::size_t k = 0; k < viewers_.size(); ++k) {
        if (linked_[k] && viewers_[k] &&
            !SamePatient(viewers_[k]->series().Read()->Patient(), patient)) {
            prompts_.Tell(
                "Only viewers of one patient scroll together: press L in the linked viewers "
                "to take them out first.");
            return;
        }
    }
    linked_[std::size_t(slot)] = true;
    // Where each stands now is where the series line up.
    for (std::size_t k = 0; k < viewers_.size(); ++k)
        if (linked_[k] && viewers_[k]) anchors_[k] = viewers_[k]->image();
    UpdateNotes();
    UpdateMarks();
}

void ViewerManager::Unlink(int slot) {
    linked_[std::size_t(slot)] = false;
    if (CTarnImageBoxDlg* viewer = viewers_[std::size_t(slot)]) viewer->SetLinkMarks({});
    UpdateNotes();
    UpdateMarks();
}

void ViewerManager::Follow(int leader) {
    // following_ stops Follow from running again while it moves followers, for example if a
    // follower's step leads back through imageStepped.
    if (following_ || !linked_[std::size_t(leader)] || !viewers_[std::size_t(leader)]) return;
    following_ = true;
    const CTarnImageBoxDlg& lead = *viewers_[std::size_t(leader)];
    for (std::size_t k = 0; k < viewers_.size(); ++k) {
        if (int(k) == leader || !linked_[k] || !viewers_[k]) continue;
        // The anchor pair lets SliceMatcher carry the offset the two viewers had when linked.
        const SliceMatcher matcher(*lead.series().Read(), *viewers_[k]->series().Read(),
                                   std::pair<int, int>(anchors_[std::size_t(leader)], anchors_[k]));
        const SliceMatch match = matcher.Match(lead.image());
        // Beyond the follower's slices it stays at its end.
        if (match.image >= 0) viewers_[k]->ShowImage(match.image);
    }
    UpdateMarks();
    following_ = false;
}

void ViewerManager::AddReformat(CReformatDlg* reformat) {
    // Reformat windows already closed are dropped before the new one is added.
    reformats_.erase(std::remove(reformats_.begin(), reformats_.end(), nullptr), reformats_.end());
    reformats_.emplace_back(reformat);
    connect(reformat, &CReformatDlg::changed, this, &ViewerManager::UpdateMarks);
    // The queued connection makes the update run later from the event loop, after the window is
    // gone, so its lines disappear.
    connect(reformat, &QObject::destroyed, this, &ViewerManager::UpdateMarks, Qt::QueuedConnection);
    UpdateMarks();
}

void ViewerManager::ShareView(int leader) {
    // Views are shared only when linkDisplay_ is set, and only with viewers of the leader's
    // modality.
    if (!linkDisplay_ || !linked_[std::size_t(leader)] || !viewers_[std::size_t(leader)]) return;
    const CTarnImageBoxDlg& lead = *viewers_[std::size_t(leader)];
    const std::string modality = SeriesModality(*lead.series().Read());
    const SharedView view = lead.SharedViewOf();
    for (std::size_t k = 0; k < viewers_.size(); ++k) {
        if (int(k) == leader || !linked_[k] || !viewers_[k]) continue;
        if (SeriesModality(*viewers_[k]->series().Read()) == modality) viewers_[k]->TakeView(view);
    }
}

// How each linked viewer follows: by the best of its links. Worked out when
// the links change, not at every step.
void ViewerManager::UpdateNotes() {
    for (std::size_t k = 0; k < viewers_.size(); ++k) {
        // Notes are cleared in every slot, so unlinked or empty slots keep none. The note then
        // comes from the lowest MatchBasis value among the viewer's links.
        notes_[k].clear();
        if (!linked_[k] || !viewers_[k]) continue;
        const auto series = viewers_[k]->series().Read();
        std::optional<MatchBasis> best;
        for (std::size_t o = 0; o < viewers_.size(); ++o) {
            if (o == k || !linked_[o] || !viewers_[o]) continue;
            const MatchBasis basis = SliceMatcher(*viewers_[o]->series().Read(), *series,
                                                  std::pair<int, int>(anchors_[o], anchors_[k]))
                                         .basis();
            best = best ? std::min(*best, basis) : basis;
        }
        if (best) notes_[k] = FollowNote(*best);
    }
}

void ViewerManager::UpdateMarks() {
    for (std::size_t k = 0; k < viewers_.size(); ++k) {
        // Unlinked viewers are skipped here; Unlink has already cleared their marks.
        if (!linked_[k] || !viewers_[k]) continue;
        CTarnImageBoxDlg& viewer = *viewers_[k];
        LinkMarks marks;
        marks.linked = true;
        const auto series = viewer.series().Read();
        marks.note = notes_[k];
        // Lines only between series whose positions share one patient space.
        const std::optional<ImagePlaneFrame> shown = PlaneOfImage(*series, viewer.image());
        // With no plane for the shown image, the loop adds no lines, but the viewer still gets its
        // linked flag and note.
        for (std::size_t o = 0; shown && o < viewers_.size(); ++o) {
            if (o == k || !linked_[o] || !viewers_[o]) continue;
            const auto other = viewers_[o]->series().Read();
            if (other->frameOfReferenceUid.empty() ||
                other->frameOfReferenceUid != series->frameOfReferenceUid)
                continue;
            const std::optional<ImagePlaneFrame> plane = PlaneOfImage(*other, viewers_[o]->image());
            if (!plane) continue;
            const std::optional<ImageSegment> line = ReferenceLine(*shown, *plane);
            if (!line) continue;
            // Slices that cut the image in one place share one line and one label.
            const QString label = LineLabel(*other, viewers_[o]->image());
            const auto same =
                std::find_if(marks.lines.begin(), marks.lines.end(), [&](const auto& l) {
                    return Near(l.segment.from, line->from) && Near(l.segment.to, line->to);
                });
            // A line matching an existing one within a quarter pixel at both ends extends that
            // line's label, for example "Series 3 12/40, Series 5 7/60".
            if (same != marks.lines.end())
                same->label += ", " + label;
            else
                marks.lines.push_back({*line, label});
        }
        for (const QPointer<CReformatDlg>& reformat : reformats_)
            if (shown && reformat)
                AddPlaneLines(*reformat, series->frameOfReferenceUid, *shown, marks);
        viewer.SetLinkMarks(std::move(marks));
    }
}

void ViewerManager::Tile(const std::vector<CTarnImageBoxDlg*>& first) {
    std::vector<CTarnImageBoxDlg*> open;
    // Viewers in first that are still open come first, in their given order, and every other open
    // viewer follows. Entries no longer open are dropped.
    for (CTarnImageBoxDlg* viewer : first)
        if (SlotOf(viewer) >= 0) open.push_back(viewer);
    for (CTarnImageBoxDlg* viewer : Viewers())
        if (std::find(open.begin(), open.end(), viewer) == open.end()) open.push_back(viewer);
    const QMargins frame = FrameMargins();
    const int margins[4] = {frame.left(), frame.top(), frame.right(), frame.bottom()};
    const std::vector<ScreenRect> places = TiledViewers(FreeArea(owner_), int(open.size()), margins,
                                                        CTarnImageBoxDlg::kMinimumSize.width(),
                                                        CTarnImageBoxDlg::kMinimumSize.height());
    for (std::size_t i = 0; i < open.size(); ++i) {
        // showNormal takes maximized or minimized viewers back to normal so the tile size and
        // position apply.
        open[i]->showNormal();
        open[i]->resize(places[i].width, places[i].height);
        open[i]->move(places[i].x, places[i].y);
        open[i]->raise();
    }
}

}  // namespace corvane
