/*
 * Shows one series in its own window, one image at a time, with zoom, pan, DICOM window or scaled
 * display and a contrast gain. Measurements, link reference lines, a navigator, a command legend
 * and an information column are drawn over it. Drawing goes to an off-screen canvas through
 * Compose, which paintEvent copies out; RedrawViewer composes at once, while m_bCanvasStale defers
 * composing to the next paint. A mouse press picks one drag mode (measuring, windowing, zooming or
 * panning) that moves and releases continue. Image steps and view changes go out through
 * imageStepped and viewChanged.
 */
#include "corvane/app/image_box_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvane/app/control_ids.h"
#include "corvane/app/file_job.h"
#include "corvane/app/grey_image.h"
#include "corvane/app/measure_drawing.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/app/slice_keys.h"
#include "corvane/app/text_rows.h"
#include "corvane/app/viewer_keys.h"
#include "corvane/catalogue/series_movie.h"
#include "corvane/export/bmp_export.h"
#include "corvane/export/movie_file.h"
#include "corvane/imaging/grey_bitmap.h"
#include "corvane/imaging/number_text.h"
#include "corvane/measure/measure_csv.h"
#include "corvane/messages/user_messages.h"
#include "corvane/share/presentation_state.h"
#include "platform/core/program_files.h"
#include "platform/qt/dialog_units.h"

namespace corvane {
namespace {

const QColor kCyan = QColor::fromRgba(0xFF00FFFF);
const QColor kYellow = QColor::fromRgba(0xFFFFFF00);
const QColor kReferenceLine = QColor::fromRgba(0xFF40FF40);

// A font of the named family, or of the generic sans-serif one when the
// family is not installed.
QFont ViewerFont(const QString& family, int points) {
    QFont font(family, points);
    if (!QFontDatabase::hasFamily(family)) {
        font = QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), points);
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}

}  // namespace

CTarnImageBoxDlg::CTarnImageBoxDlg(SharedSeries series, int image, int slot,
                                   platform::WindowHandle parentWindow, QWidget* parent,
                                   DisplaySetting* display, platform::Prompts* prompts)
    : QDialog(parent),
      m_prompts(prompts),
      m_series(std::move(series)),
      m_hParent(parentWindow),
      m_nImage(image),
      m_nSlot(slot),
      m_infoIcon(QString::fromStdString(platform::FindProgramFile("res/i.png"))) {
    // The object name carries the numeric control id.
    setObjectName(QString::number(id::kViewerDialog));
    // A window of its own beside the main window, not a dialog kept above it.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(TitleOf(m_series));
    // Qt deletes the window when it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // paintEvent covers every pixel with the canvas, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(kMinimumSize);
    resize(DesignedSize());
    // The icon sits at the top left at its own size; a missing icon gives an empty rect, which the
    // hover test skips.
    m_infoIconRect = QRect(QPoint(0, 0), m_infoIcon.isNull() ? QSize(0, 0) : m_infoIcon.size());
    // Without a shared setting the viewer owns one, and a setting made this way is never written
    // to the user's settings.
    if (!display) {
        m_ownDisplay = std::make_unique<DisplaySetting>();
        display = m_ownDisplay.get();
    }
    m_pDisplay = display;
    // The right button zooms; its menu comes on a click without a drag.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The gain belongs to a mode's picture: another mode starts without it.
    connect(m_pDisplay, &DisplaySetting::changed, this, [this] {
        m_view.contrast = 1.0;
        RedrawViewer(1);
    });
}

QSize CTarnImageBoxDlg::DesignedSize() {
    const platform::DialogUnits du(QApplication::font());
    // The designed size in dialog units, scaled to the application font.
    return QSize(du.X(693), du.Y(500));
}

QString CTarnImageBoxDlg::TitleOf(const SharedSeries& series) {
    const auto s = series.Read();
    QString title = QString("Image Box \u2014 %1 \u2014 %2")
                        .arg(QString::fromStdString(ShownPatientName(s->patientName)))
                        .arg(QString::fromStdString(ShownSeriesNumber(*s)));
    // The series name and "(incomplete)" are added only when they apply.
    if (const std::string name = ShownSeriesName(*s); !name.empty())
        title += " " + QString::fromStdString(name);
    if (s->incomplete) title += " (incomplete)";
    return title;
}

void CTarnImageBoxDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    RedrawViewer(1);  // the picture fills the new size, keeping its shape
}

CTarnImageBoxDlg::~CTarnImageBoxDlg() {
    // A cine timer still running is stopped with the window.
    if (m_cineTimer) killTimer(m_cineTimer);
}

int CTarnImageBoxDlg::ImageCount() const {
    return m_series.Read()->count;
}

void CTarnImageBoxDlg::RedrawViewer(int flag) {
    const int cw = width(), ch = height();
    // Flag 1 always makes a new canvas; flag 0 reuses the canvas when its size is unchanged, as
    // the pointer hover does.
    if (flag == 1 || m_canvas.size() != QSize(cw, ch)) {
        m_canvas = QImage(cw, ch, QImage::Format_RGB32);
    }
    Compose(m_canvas, Purpose::Screen);
    update();
}

// A saved picture is the image as shown with its measurements and overlay,
// without what answers the pointer (its readout, the legend, the icon).
void CTarnImageBoxDlg::Compose(QImage& canvas, Purpose purpose) {
    const int cw = canvas.width(), ch = canvas.height();
    const bool screen = purpose == Purpose::Screen;
    // Only composing into the viewer's own canvas clears the stale mark; composing a saved picture
    // leaves it.
    if (screen && &canvas == &m_canvas) m_bCanvasStale = false;
    // Black shows around the laid-out picture wherever its shape leaves room.
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    DrawPicture(painter, cw, ch);
    // An image without measurements costs a redraw nothing more.
    if (m_series.Holds() && !m_measures.On(MeasureKey()).empty()) {
        const int rows = m_series.Read()->rows;
        const int selected = m_measures.Selected(MeasureKey());
        DrawMeasurements(painter, m_view, rows, m_measures.On(MeasureKey()), ShownPixels(),
                         selected, m_labels, m_results);
    }
    // Where the linked viewers are: for the person at the screen, not the file.
    if (screen && !m_link.lines.empty()) DrawReferenceLines(painter);
    // The navigator is drawn only when zoomed in past 1.
    if (m_view.zoom > 1.0) DrawNavigator(painter, cw, ch);
    if (m_bLegend && screen) DrawLegend(painter, QRect(24, 24, cw / 2 - 48, ch - 48));
    // The information column is 350 pixels wide and 48 in from the right edge. It also goes into
    // saved pictures, but DrawInformation leaves its pointer-related rows out of them.
    if (m_bInformation) DrawInformation(painter, QRect(cw - 48 - 350, 24, 350, ch - 48), purpose);
    if (!m_infoIcon.isNull() && screen) painter.drawImage(m_infoIconRect, m_infoIcon);
}

void CTarnImageBoxDlg::DrawPicture(QPainter& painter, int cw, int ch) {
    const auto series = m_series.Read();
    const CTarnImageInfo& record = *series;
    const std::uint32_t* samples = record.Pixels(m_nImage);
    // An image without pixel data leaves the canvas black.
    if (!samples) return;
    // The layout fits the image to the canvas and sets the shown source size and the target
    // rectangle in m_view.
    LayOutViewer(m_view, cw, ch, record.rows, record.columns);
    // Qt's source rectangle counts y from the top, so its top is rows minus panY minus the shown
    // height: 512 rows, panY 100 and sh 256 give a top of 156.
    const QRectF source(m_view.panX, double(record.rows) - m_view.panY - m_view.sh, m_view.sw,
                        m_view.sh);
    const QRectF target(m_view.ox, m_view.oy, m_view.dw, m_view.dh);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    WindowedImage shown;
    if (m_pDisplay->mode() == DisplayMode::DicomWindow) {
        // One window for the whole series, so a cine does not flicker.
        if (!m_window) m_window = StartingWindow(record);
        // The stored window applies to every image until a preset, a drag or a shared view
        // replaces it.
        shown = m_renderer.Render(record, m_nImage, *m_window);
    } else {
        shown = ScaledImage(record, m_nImage);
    }
    QImage picture = ToQImage(shown);
    m_thumbnail = picture;  // the navigator shows it without the gain
    // The contrast gain, applied to the finished levels in either mode.
    ApplyGain(picture, float(m_view.contrast));
    // Pan y counts from the image's bottom edge; the picture is upright.
    painter.drawImage(target, picture, source);
}

void CTarnImageBoxDlg::DrawReferenceLines(QPainter& painter) {
    const int rows = m_series.Read()->rows;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(ViewerFont("Perpetua", 11));
    for (const LinkMarks::Line& line : m_link.lines) {
        QPointF ends[2];
        double x = 0, y = 0;
        // Each end of the linked segment goes from image coordinates to canvas coordinates.
        CanvasPointOf(m_view, rows, line.segment.from, x, y);
        ends[0] = {x, y};
        CanvasPointOf(m_view, rows, line.segment.to, x, y);
        ends[1] = {x, y};
        painter.setPen(QPen(kReferenceLine, 1.5, Qt::DashLine));
        painter.drawLine(ends[0], ends[1]);
        // The label at the line's upper or left end, inside the picture.
        const QPointF at =
            ends[0].x() + ends[0].y() <= ends[1].x() + ends[1].y() ? ends[0] : ends[1];
        // The end with the smaller x plus y gets the label: ends (10,200) and (300,20) sum to 210
        // and 320, so the label goes at the first.
        painter.setPen(kReferenceLine);
        painter.drawText(at + QPointF(4, -4), line.label);
    }
    painter.restore();
}

void CTarnImageBoxDlg::DrawNavigator(QPainter& painter, int, int ch) {
    if (m_thumbnail.isNull()) return;
    const int rows = m_thumbnail.height(), columns = m_thumbnail.width();
    // The navigator is 192 pixels wide, with a height that follows the image's shape, 24 pixels in
    // from the bottom left corner.
    const int nw = 192, nh = NavigatorHeight(rows, columns);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(24, ch - 24 - nh, nw, nh), m_thumbnail);
    painter.setPen(QPen(kCyan, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygon({QPoint(24, ch - 24), QPoint(24 + nw, ch - 24),
                                  QPoint(24 + nw, ch - 24 - nh), QPoint(24, ch - 24 - nh)}));
    // The marker is the part of the image now in view, in navigator coordinates.
    const NavigatorMarker m = MarkerOnNavigator(m_view, ch, rows, columns, nw, nh);
    QColor veil = kCyan;
    veil.setAlphaF(0.2f);
    painter.fillRect(QRectF(m.x, m.y, m.width, m.height), veil);
    // fy is the marker's height above the navigator's bottom edge. Adding 0.5 before truncating
    // rounds a positive edge to the nearest pixel, so 12.6 becomes 13.
    const float fx = m.x - 24, fy = float(ch - 24) - m.height - m.y;
    const int x0 = int(std::trunc(fx + 0.5f)) + 24, x1 = int(std::trunc(fx + m.width + 0.5f)) + 24;
    const int top = ch - 24 - int(std::trunc(m.height + fy + 0.5f));
    const int bottom = ch - 24 - int(std::trunc(fy + 0.5f));
    painter.drawPolygon(
        QPolygon({QPoint(x0, top), QPoint(x1, top), QPoint(x1, bottom), QPoint(x0, bottom)}));
}

// The box is widened, within the window, when its text needs more room than
// the left half gives.
void CTarnImageBoxDlg::DrawLegend(QPainter& painter, QRect area) {
    QStringList labels, values;
    // Each command row gives a label and how to give the command.
    for (const ViewerCommandRow& row : ViewerCommands()) {
        labels << row.label;
        values << row.how;
    }
    painter.setFont(ViewerFont("Times new Roman", 12));
    // The room runs from the box's left edge to the canvas width, less the margin.
    const int room = painter.device()->width() - area.x() - kViewerMargin;
    // With a 300-wide half, 420 of text and 500 of room, the box is 420 wide; with 380 of room it
    // is 380.
    area.setWidth(std::max(area.width(),
                           std::min(TextRowsWidth(painter.fontMetrics(), labels, values), room)));
    // A dark veil: yellow reads on it whatever the picture below.
    QColor veil(Qt::black);
    veil.setAlphaF(0.65f);
    painter.fillRect(area, veil);
    painter.setPen(kYellow);
    DrawTextRows(painter, area, labels, values, Qt::AlignLeft | Qt::AlignVCenter);
}

QStringList CTarnImageBoxDlg::InformationValues() const {
    QStringList values;
    // Empty when the viewer holds no series.
    if (!m_series.Holds()) return values;
    const auto series = m_series.Read();
    const CTarnImageInfo& s = *series;
    auto header = [&](tags::Tag tag) {
        return QString::fromStdString(s.header.ValueOf(TagTexts(tag)));
    };
    // The position is one-based: the fifth of 40 images reads "5/40".
    values << QString::asprintf("%d/%d", m_nImage + 1, s.count) +
                  (s.incomplete ? " (incomplete)" : "");
    // The shown image's own number and location, as its file gives them.
    const ImagePlace& place = s.Place(m_nImage);
    QStringList where;
    if (!place.instanceNumber.empty())
        where << "Im " + QString::fromStdString(place.instanceNumber);
    if (!place.sliceLocation.empty()) where << "Loc " + QString::fromStdString(place.sliceLocation);
    // The location row appears only when the file gives a number or a location.
    if (!where.isEmpty()) values << where.join("  ");
    values << QString::fromStdString(s.patientName) << QString::fromStdString(s.patientDob)
           << header(tags::kModality) << header(tags::kManufacturer)
           << header(tags::kInstitutionName) << QString::asprintf("%d x %d", s.columns, s.rows)
           << QString::fromStdString(SpacingText(s.spacing[0]) + " x " + SpacingText(s.spacing[1]) +
                                     " x " + SpacingText(s.spacing[2]))
           << QString::asprintf("%.2f", m_view.zoom);
    return values;
}

QString CTarnImageBoxDlg::DisplayModeText() const {
    const QString text = ModeAndWindowText();
    // A gain the user set is always in sight.
    if (std::abs(m_view.contrast - 1.0) < 1e-9) return text;
    return QString("%1  Gain %2").arg(text).arg(m_view.contrast, 0, 'f', 1);
}

QString CTarnImageBoxDlg::ModeAndWindowText() const {
    const DisplayMode mode = m_pDisplay->mode();
    // Until a window is first found, the DICOM mode shows only its name.
    if (mode == DisplayMode::Scaled || !m_window) return DisplayModeName(mode);
    {
        // Colour images are shown as they are, through no window.
        if (m_series.Read()->Colour(m_nImage)) {
            return QString("%1  colour").arg(DisplayModeName(mode));
        }
    }
    // Values under 10 in size get two decimals: width 2.5 reads "2.50" and width 400 reads "400".
    return QString("%1  W %2  C %3")
        .arg(DisplayModeName(mode))
        .arg(m_window->width, 0, 'f', m_window->width < 10 ? 2 : 0)
        .arg(m_window->centre, 0, 'f', std::abs(m_window->centre) < 10 ? 2 : 0);
}

void CTarnImageBoxDlg::DrawInformation(QPainter& painter, QRect area, Purpose purpose) {
    QStringList values = InformationValues();
    values << DisplayModeText();
    if (purpose == Purpose::Screen) {
        if (const QString probe = ProbeText(); !probe.isEmpty()) values << probe;
    }
    if (m_measures.tool() != MeasureTool::None && purpose == Purpose::Screen)
        values << QString("%1 tool").arg(ToolName(m_measures.tool()));
    if (m_link.linked && purpose == Purpose::Screen)
        values << (m_link.note.isEmpty() ? QString("Linked") : "Linked: " + m_link.note);
    painter.setFont(ViewerFont("Perpetua", 14));
    painter.setPen(kYellow);
    // Empty labels leave only the right-aligned values.
    DrawTextRows(painter, area, QStringList(values.size(), QString()), values,
                 Qt::AlignRight | Qt::AlignVCenter);
}

void CTarnImageBoxDlg::paintEvent(QPaintEvent*) {
    // The canvas is composed here only when it is missing, resized or marked stale, so plain
    // repaints only copy it.
    if (m_canvas.isNull() || m_canvas.size() != size() || m_bCanvasStale) {
        if (m_canvas.size() != size()) m_canvas = QImage(size(), QImage::Format_RGB32);
        Compose(m_canvas, Purpose::Screen);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_canvas);
}

void CTarnImageBoxDlg::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // Scrolling toward the user (negative delta) steps forward and stops at the last image; the
    // other way stops at the first.
    StepTo(delta < 0 ? std::min(m_nImage + 1, std::max(ImageCount() - 1, 0))
                     : std::max(m_nImage - 1, 0));
}

// The linked viewers learn of the step first, so this one draws once, with
// their new reference lines.
void CTarnImageBoxDlg::StepTo(int image) {
    if (image == m_nImage) return;
    m_nImage = image;
    emit imageStepped();
    RedrawViewer(1);
}

// A linked step changes the image and then the marks: the picture is drawn
// once, when the window paints.
void CTarnImageBoxDlg::ShowImage(int image) {
    // Clamped to the series, so an empty series gives 0; unlike StepTo, this emits nothing.
    image = std::clamp(image, 0, std::max(ImageCount() - 1, 0));
    if (image == m_nImage) return;
    m_nImage = image;
    // Marked stale rather than redrawn, so a SetLinkMarks that follows costs no second compose.
    m_bCanvasStale = true;
    update();
}

SharedView CTarnImageBoxDlg::SharedViewOf() const {
    const auto series = m_series.Read();
    SharedView shared;
    shared.window = m_window;
    shared.zoom = m_view.zoom;
    shared.contrast = m_view.contrast;
    // The pan travels as a fraction of the image, so viewers of different sizes line up: panX 128
    // of 512 columns is 0.25, which a 256-column viewer takes as 64.
    shared.panX = series->columns > 0 ? double(m_view.panX) / series->columns : 0.0;
    shared.panY = series->rows > 0 ? double(m_view.panY) / series->rows : 0.0;
    shared.recentre = m_view.recentre;
    return shared;
}

void CTarnImageBoxDlg::TakeView(const SharedView& shared) {
    {
        const auto series = m_series.Read();
        // A missing or unusable window leaves the viewer's own.
        if (shared.window && shared.window->Usable()) m_window = shared.window;
        // A zoom below 1 is raised to 1.
        m_view.zoom = std::max(shared.zoom, 1.0);
        m_view.contrast = shared.contrast;
        m_view.panX = float(shared.panX * series->columns);
        m_view.panY = float(shared.panY * series->rows);
        m_view.recentre = shared.recentre;
    }
    RedrawViewer(1);  // the layout keeps the pan within its limits
}

void CTarnImageBoxDlg::SetLinkMarks(LinkMarks marks) {
    m_link = std::move(marks);
    // As with ShowImage, the new marks wait for the next paint.
    m_bCanvasStale = true;
    update();
}

void CTarnImageBoxDlg::mousePressEvent(QMouseEvent* event) {
    // Kept for every button: windowing, zooming and panning measure their drags from here.
    m_dragStart = event->position().toPoint();
    // In a tool, the left button measures, also from on a measurement; with
    // Shift, or without a tool, a press on a measurement takes it to move.
    // The other inputs keep their meaning.
    if (event->button() == Qt::LeftButton && m_series.Holds()) {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool tool = m_measures.tool() != MeasureTool::None;
        const ImagePoint at = InImage(event->position());
        // Take succeeds only when the press falls within the hit tolerance of a measurement.
        if ((shift || !tool) && m_measures.Take(MeasureKey(), at, HitTolerance())) {
            m_bMeasuring = true;
            RedrawViewer(1);
            return;
        }
        if (!shift && tool) {
            m_measures.Press(MeasureKey(), at, HitTolerance());
            m_bMeasuring = true;
            RedrawViewer(1);
            return;
        }
    }
    const bool windowButton =
        event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    // Windowing is done through the DICOM window: a window drag in the
    // scaled display switches to it first.
    if (windowButton && m_pDisplay->mode() == DisplayMode::Scaled) {
        m_pDisplay->SetMode(DisplayMode::DicomWindow);  // draws, and finds the window
    }
    // m_window is set by the redraw just triggered when the image has pixels; without it, a
    // Shift+left press falls through to panning.
    if (windowButton && m_pDisplay->mode() == DisplayMode::DicomWindow && m_window) {
        m_bWindowing = true;
        m_windowAtDragStart = *m_window;
        return;
    }
    if (event->button() == Qt::RightButton) {
        // A right press zooms; whether the pointer moves decides, on release, between a zoom and
        // the menu.
        m_bRightDragged = false;
        m_bZooming = true;
        m_zoomAtDragStart = m_view.zoom;
    } else if (event->button() == Qt::LeftButton) {
        m_bPanning = true;
        m_panAtDragStartX = m_view.panX;
        m_panAtDragStartY = m_view.panY;
    }
}

void CTarnImageBoxDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (m_bMeasuring && event->button() == Qt::LeftButton) {
        m_bMeasuring = false;
        // Whatever Release answers goes to AskCalibration, which acts only on two-point lines.
        const std::optional<Measurement> line =
            m_measures.Release(MeasureKey(), InImage(event->position()));
        RedrawViewer(1);
        if (line) AskCalibration(*line);
        return;
    }
    if (m_bWindowing &&
        (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        m_bWindowing = false;
        return;
    }
    if (event->button() == Qt::RightButton) {
        m_bZooming = false;
        // A right click without a drag opens the menu instead.
        if (!m_bRightDragged) ShowDisplayMenu(event->globalPosition().toPoint());
    }
    if (event->button() == Qt::LeftButton) m_bPanning = false;
}

void CTarnImageBoxDlg::ShowDisplayMenu(QPoint globalAt) {
    // Owned by Qt: the menu deletes itself when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("displayMenu");
    AddDisplayModeActions(*menu, *m_pDisplay);
    if (m_pDisplay->mode() == DisplayMode::DicomWindow) {
        menu->addSeparator();
        // Entry 0 is the file's own window and entries 1 to N are the presets, numbered as the
        // digit keys that apply them, for example "1  name (centre/width)".
        for (int k = 0; k <= int(CtPresets().size()); ++k) {
            const QString name = k == 0 ? QString("File's window")
                                        : QString("%1 (%2/%3)")
                                              .arg(CtPresets()[std::size_t(k - 1)].name)
                                              .arg(CtPresets()[std::size_t(k - 1)].centre)
                                              .arg(CtPresets()[std::size_t(k - 1)].width);
            menu->addAction(QString("%1  %2").arg(k).arg(name), this,
                            [this, k] { ApplyPreset(k); });
        }
    }
    // The save entries need prompts to ask for a path.
    if (m_prompts) {
        menu->addSeparator();
        menu->addAction("Save as BMP...", this, [this] { SaveShownPicture(); })
            ->setObjectName("saveShown");
        menu->addAction("Save as PNG or JPEG...", this,
                        [this] { SaveShownPicture(PictureFormat::Png); })
            ->setObjectName("saveShownPng");
        menu->addAction("Save Cine as Movie...", this, [this] { SaveCineMovie(); })
            ->setObjectName("saveCineMovie");
    }
    menu->popup(globalAt);
}

// The picture as the viewer shows it now (zoom, pan, window, overlay).
void CTarnImageBoxDlg::SaveShownPicture(PictureFormat suggested) {
    if (!m_series.Holds() || !m_prompts) return;
    std::string name = SuggestedBmpName(*m_series.Read(), m_nImage);
    if (suggested == PictureFormat::Png) name = WithoutBmpExtension(name) + ".png";
    // Without HOME, the suggested path is relative to the working folder.
    const char* home = std::getenv("HOME");
    const std::optional<std::string> path = m_prompts->PickSaveFile(
        {(std::filesystem::path(home ? home : ".") / name).string(), kPictureFilter});
    if (!path) return;
    const PictureFile file = PictureFileOf(*path);
    // SavedPicture composes anew at the window's size, so the file matches what is shown.
    if (!SavePicture(SavedPicture(), file))
        m_prompts->Tell("The picture could not be saved to " + file.path);
}

void CTarnImageBoxDlg::SaveCineMovie() {
    if (!m_series.Holds() || !m_prompts) return;
    const std::string name =
        WithoutBmpExtension(SuggestedBmpName(*m_series.Read(), std::nullopt)) + ".mp4";
    const char* home = std::getenv("HOME");
    const std::optional<std::string> path = m_prompts->PickSaveFile(
        {(std::filesystem::path(home ? home : ".") / name).string(), kMovieFilter});
    if (!path) return;
    // The mode and window are copied into the job now, so the movie keeps the view from the start
    // even if the viewer changes meanwhile.
    const DisplayChoice choice{m_pDisplay->mode(), m_window};
    // Shared, so the body can set the movie's error on the job's thread and the finished callback
    // can read it afterward.
    auto error = std::make_shared<std::string>();
    StartFileJob({"Save Cine as Movie", "Writing " + *path, m_series.Read()->count,
                  [series = m_series, choice, path = *path, error](
                      const platform::StopToken& stop, const std::function<void()>& pictureDone) {
                      *error = SaveSeriesMovie(*series.Read(), choice, path, pictureDone, stop);
                  },
                  [prompts = m_prompts, error, path = *path](const std::string& failure) {
                      // A thrown failure wins over the returned error, and kMovieStopped, from a
                      // Cancel, is not reported.
                      const std::string why = failure.empty() ? *error : failure;
                      if (!why.empty() && why != kMovieStopped)
                          prompts->Tell("The movie could not be saved to " + path + "\n\n" + why);
                  }},
                 this);
}

QImage CTarnImageBoxDlg::SavedPicture() {
    // The saved picture has the window's size and is composed for the Saved purpose.
    QImage picture(size(), QImage::Format_RGB32);
    Compose(picture, Purpose::Saved);
    return picture;
}

void CTarnImageBoxDlg::SetTool(MeasureTool tool) {
    // Changing the tool drops any measurement drag in progress.
    m_bMeasuring = false;
    m_measures.SetTool(tool);
    RedrawViewer(1);
}

ImagePoint CTarnImageBoxDlg::InImage(QPointF at) const {
    return ImagePointAt(m_view, m_series.Read()->rows, at.x(), at.y());
}

double CTarnImageBoxDlg::HitTolerance() const {
    return 6.0 * m_view.scale;  // six screen pixels
}

// Measurements stay with their image while a scan still adds images to
// the series in front of it.
int CTarnImageBoxDlg::MeasureKey() const {
    const auto series = m_series.Read();
    // An image outside the series gives -1, which matches no measurement list.
    return m_nImage >= 0 && m_nImage < series->count ? series->keys[std::size_t(m_nImage)] : -1;
}

const ModalityImage& CTarnImageBoxDlg::ShownPixels() {
    const int key = m_series.Holds() ? MeasureKey() : -1;
    // The image's modality pixels are rebuilt only when the shown image changes, and the cached
    // results are forgotten then.
    if (m_pixelsKey != key) {
        m_pixels = key >= 0 ? ModalityImageOf(*m_series.Read(), m_nImage) : ModalityImage();
        m_pixelsKey = key;
        m_results.Forget();
    }
    // A user calibration is applied on every call, so it holds for every image of this window.
    if (m_userCalibration) m_pixels.calibration = *m_userCalibration;
    return m_pixels;
}

QString CTarnImageBoxDlg::ProbeText() {
    // A negative pointer x means no probe.
    if (!m_series.Holds() || m_pointer.x() < 0) return QString();
    const auto series = m_series.Read();
    const ImagePoint at = InImage(m_pointer);
    // The pointer is rounded to the nearest pixel; outside the image, the probe says nothing.
    const int column = int(std::lround(at.column)), row = int(std::lround(at.row));
    if (column < 0 || row < 0 || column >= series->columns || row >= series->rows) return QString();
    const std::optional<ProbeValue> value = ProbeAt(*series, m_nImage, column, row);
    // "padding" stands where ProbeAt finds no value, as in "X 10  Y 20  padding".
    return QString("X %1  Y %2  %3")
        .arg(column)
        .arg(row)
        .arg(QString::fromStdString(value ? ProbeLabel(value->values, ProbeUnits(*series, m_nImage))
                                          : "padding"));
}

// The line's true length, as the user knows it (a ruler, a marker ball):
// later measurements of this window say "calibrated".
void CTarnImageBoxDlg::AskCalibration(const Measurement& line) {
    // Only two-point lines calibrate.
    if (!m_prompts || line.points.size() != 2) return;
    const ModalityImage& pixels = ShownPixels();
    const Calibration current = CalibrationFor(pixels.calibration, line.points);
    const double now = DistanceOf(line.points[0], line.points[1], current);
    const std::optional<std::string> typed =
        m_prompts->AskText("True length of the line in mm (now " + MeasureNumber(now) + " " +
                               LengthUnit(current) + "):",
                           "");
    if (!typed) return;
    char* end = nullptr;
    const double mm = std::strtod(typed->c_str(), &end);
    // strtod must read a positive, finite number, and trailing text is ignored: "12.5 mm" gives
    // 12.5, while "abc", "0" and "-3" are refused.
    if (end == typed->c_str() || !(mm > 0) || !std::isfinite(mm)) {
        m_prompts->Tell("\"" + *typed + "\" is not a length in mm; the calibration is unchanged");
        return;
    }
    // Built from the current calibration and the measured and typed lengths; later measurements in
    // this window use it through ShownPixels.
    m_userCalibration = UserCalibration(current, now, mm);
    RedrawViewer(1);
}

// The image's measurements to save, after telling that there are none.
const std::vector<Measurement>* CTarnImageBoxDlg::MeasurementsToSave() {
    // Nothing is saved without a series or prompts; an empty list is reported and gives null.
    if (!m_series.Holds() || !m_prompts) return nullptr;
    const std::vector<Measurement>& list = m_measures.On(MeasureKey());
    if (list.empty()) {
        m_prompts->Tell("This image has no measurements to save");
        return nullptr;
    }
    return &list;
}

// Where the measurements are saved, as the person chooses from the home
// folder and the image's name with suffix.
std::optional<std::string> CTarnImageBoxDlg::PickMeasurementsFile(const std::string& suffix,
                                                                  const std::string& filter) {
    std::string name = SuggestedBmpName(*m_series.Read(), m_nImage);
    // The suffix replaces the last four characters of the suggested name.
    name = name.substr(0, name.size() - 4) + suffix;
    const char* home = std::getenv("HOME");
    return m_prompts->PickSaveFile(
        {(std::filesystem::path(home ? home : ".") / name).string(), filter});
}

void CTarnImageBoxDlg::SaveMeasurementsCsv() {
    const std::vector<Measurement>* list = MeasurementsToSave();
    if (!list) return;
    const std::optional<std::string> path =
        PickMeasurementsFile("_measurements.csv", "CSV files (*.csv)");
    if (!path) return;
    // Binary mode keeps the CSV's line ends as written, and trunc replaces an existing file.
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file << MeasurementsCsv(m_nImage + 1, *list, ShownPixels());
    // The flush fails when the file could not be opened or written.
    if (!file.flush()) m_prompts->Tell("The measurements could not be saved to " + *path);
}

void CTarnImageBoxDlg::SaveMeasurementsState() {
    const std::vector<Measurement>* list = MeasurementsToSave();
    if (!list) return;
    StateRequest request;
    {
        const auto series = m_series.Read();
        const std::optional<int> frame = FrameInFile(*series, m_nImage);
        // When FrameInFile gives no frame, the user is told kContinuedFrame and nothing is saved.
        if (!frame) {
            m_prompts->Tell(kContinuedFrame);
            return;
        }
        // One annotation per measurement, each tied to the image's file and frame and labelled
        // with its measured value.
        for (const Measurement& m : *list)
            request.annotations.push_back(
                {series->FilePath(m_nImage), *frame, m, MeasureLabel(Measure(ShownPixels(), m))});
    }
    // The window is stored only while the DICOM window is shown.
    if (m_pDisplay->mode() == DisplayMode::DicomWindow) request.window = m_window;
    const std::optional<std::string> path =
        PickMeasurementsFile("_state.dcm", "DICOM presentation states (*.dcm)");
    if (!path) return;
    const std::string error = SavePresentationState(request, *path);
    if (!error.empty()) m_prompts->Tell(error);
}

// 0: the series' own window; 1..5: the CT presets. A preset switches the
// display to its DICOM window.
void CTarnImageBoxDlg::ApplyPreset(int key) {
    if (!m_series.Holds()) return;
    if (key == 0) {
        m_window = StartingWindow(*m_series.Read());
    } else {
        const WindowPreset& preset = CtPresets()[std::size_t(key - 1)];
        m_window = VoiWindow{preset.centre, preset.width, VoiFunction::Linear};
    }
    // Outside the DICOM mode, switching the mode redraws through changed(), which also resets the
    // gain.
    if (m_pDisplay->mode() != DisplayMode::DicomWindow) {
        m_pDisplay->SetMode(DisplayMode::DicomWindow);  // redraws through changed()
    } else {
        RedrawViewer(1);
    }
    emit viewChanged();
}

void CTarnImageBoxDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A left double click starts or stops the cine.
    if (m_bPlaying) {
        killTimer(m_cineTimer);
        m_cineTimer = 0;
        m_bPlaying = false;
    } else {
        // The timer ticks every 1000 / m_nFrameRate ms, so 10 frames a second give 100 ms.
        m_cineTimer = startTimer(1000 / m_nFrameRate);
        m_bPlaying = true;
    }
}

void CTarnImageBoxDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // ProbeText reads this position.
    m_pointer = event->position();
    if (m_bMeasuring) {
        m_measures.Drag(MeasureKey(), InImage(m_pointer));
        RedrawViewer(1);
        return;
    }
    if (m_bWindowing) {
        // Across multiplies the width (x e every 200 px), so it is as quick
        // for a 2-unit MR window as for a 4000 HU one; down raises the centre
        // by a starting width every 256 px.
        const QPoint moved = at - m_dragStart;
        VoiWindow w = m_windowAtDragStart;
        // Width scales by e^(dx/200) and stays at least 1 for a linear window (1e-6 otherwise):
        // 200 px right turns width 400 into about 1087. The centre moves by the starting width
        // every 256 px, so 128 px down on width 400 adds 200.
        w.width = std::max(m_windowAtDragStart.width * std::exp(moved.x() / 200.0),
                           w.function == VoiFunction::Linear ? 1.0 : 1e-6);
        w.centre = m_windowAtDragStart.centre + moved.y() * m_windowAtDragStart.width / 256.0;
        // An unusable result keeps the previous window, though the redraw still runs.
        if (w.Usable()) m_window = w;
        RedrawViewer(1);
        emit viewChanged();
        return;
    }
    if (m_bZooming) {
        m_bRightDragged = m_bRightDragged || at != m_dragStart;
        // Zoom follows the horizontal drag at 0.01 per pixel, so 100 px right adds 1.0; leftward
        // drags stop at 1, which also recentres the picture.
        m_view.zoom = m_zoomAtDragStart + 0.01 * (at.x() - m_dragStart.x());
        if (!(m_view.zoom > 1.0)) m_view.zoom = 1.0;
        if (m_view.zoom == 1.0) m_view.recentre = 1;
        RedrawViewer(1);
        emit viewChanged();
    } else if (m_bPanning) {
        // At zoom 1 the whole image is shown, and there is nothing to pan.
        if (m_view.zoom == 1.0) return;
        const double s = m_view.scale;
        // s turns screen pixels into image pixels. x is subtracted because dragging right shows
        // more of the image's left, and y is added because panY counts from the bottom.
        const float x = float(m_panAtDragStartX - (at.x() - m_dragStart.x()) * s);
        const float y = float(m_panAtDragStartY + (at.y() - m_dragStart.y()) * s);
        // The pan is kept between 0 and the limits the layout set.
        m_view.panX = std::max(0.0f, std::min(x, m_view.panLimitX));
        m_view.panY = std::max(0.0f, std::min(y, m_view.panLimitY));
        m_view.recentre = 0;
        RedrawViewer(1);
        emit viewChanged();
    } else {
        // The +1 takes in the pixel just past right() and bottom(), which QRect puts one short of
        // left plus width.
        const bool overIcon = !m_infoIconRect.isEmpty() && at.x() >= m_infoIconRect.left() &&
                              at.x() <= m_infoIconRect.right() + 1 &&
                              at.y() >= m_infoIconRect.top() &&
                              at.y() <= m_infoIconRect.bottom() + 1;
        // The probe follows the pointer: a redraw only when what it says changes.
        const QString probe = m_bInformation ? ProbeText() : QString();
        if (overIcon != m_bLegend || probe != m_shownProbe) {
            m_bLegend = overIcon;
            m_shownProbe = probe;
            // Flag 0 keeps the canvas, since its size has not changed.
            RedrawViewer(0);
        }
    }
}

void CTarnImageBoxDlg::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Slice keys step only without Ctrl, which leaves Ctrl combinations to ViewerKeyOf.
    if (const std::optional<SliceStep> step = SliceStepOfKey(event->key()); step && !ctrl) {
        StepTo(SteppedSlice(m_nImage, ImageCount(), *step));
        return;
    }
    const std::optional<ViewerKey> key = ViewerKeyOf(event->key(), ctrl);
    if (!key) return;
    switch (key->action) {
        case ViewerAction::ContrastUp:
        case ViewerAction::ContrastDown:
            // Each key press changes the gain by 0.1, with no limit here.
            m_view.contrast += key->action == ViewerAction::ContrastUp ? 0.1 : -0.1;
            RedrawViewer(1);
            emit viewChanged();
            return;
        case ViewerAction::Distance:
            return SetTool(MeasureTool::Distance);
        case ViewerAction::Angle:
            return SetTool(MeasureTool::Angle);
        case ViewerAction::Ellipse:
            return SetTool(MeasureTool::Ellipse);
        case ViewerAction::Rectangle:
            return SetTool(MeasureTool::Rectangle);
        case ViewerAction::Polygon:
            return SetTool(MeasureTool::Polygon);
        case ViewerAction::Calibrate:
            return SetTool(MeasureTool::Calibrate);
        case ViewerAction::NoTool:
            return SetTool(MeasureTool::None);
        case ViewerAction::DeleteMeasurement:
            if (m_measures.DeleteSelected(MeasureKey())) RedrawViewer(1);
            return;
        case ViewerAction::SaveCsv:
            return SaveMeasurementsCsv();
        case ViewerAction::SaveState:
            return SaveMeasurementsState();
        case ViewerAction::Reformat: {
            // Reformat needs prompts and a series.
            if (!m_prompts || !m_series.Holds()) return;
            // Beside the viewer, living as long as the main window, through
            // the image shown and in the window it is shown with.
            ReformatStart start;
            start.cross = CentreOfImage(*m_series.Read(), m_nImage);
            start.scaled = m_pDisplay->mode() == DisplayMode::Scaled;
            if (!start.scaled) start.window = m_window;
            OpenReformat(m_series, *m_prompts, parentWidget(), start);
            return;
        }
        case ViewerAction::Link:
            emit linkKeyPressed();
            return;
        case ViewerAction::Information:
            m_bInformation = !m_bInformation;
            RedrawViewer(1);
            return;
        case ViewerAction::SwitchDisplay:
            m_pDisplay->Toggle();  // redraws through changed()
            return;
        case ViewerAction::Preset:
            // Qt's digit key codes run on from Key_0, so the difference is the digit pressed.
            return ApplyPreset(event->key() - Qt::Key_0);
        case ViewerAction::Close:
            close();
            return;
        case ViewerAction::None:
            return;
    }
}

void CTarnImageBoxDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_cineTimer) {
        QDialog::timerEvent(event);
        return;
    }
    // The cine wraps from the last image back to the first.
    StepTo(m_nImage + 1 >= ImageCount() ? 0 : m_nImage + 1);
}

void CTarnImageBoxDlg::closeEvent(QCloseEvent* event) {
    // Tells the parent window, by a posted message, which slot's viewer closed.
    platform::PostUserMessage(m_hParent, kMsgViewerClosed, std::uintptr_t(m_nSlot));
    QDialog::closeEvent(event);
}

}  // namespace corvane
