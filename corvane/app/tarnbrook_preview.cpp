#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QWindow>
#include <utility>

#include "corvane/app/grey_image.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/catalogue/scan_summary.h"
#include "corvane/imaging/grey_bitmap.h"

namespace corvane {

// A preview of a new size draws its picture again on a canvas of that size.
void CTarnbrookDlg::OnPreviewResized() {
    m_previewBitmap = QImage();
    if (m_bPictureShown) {
        RenderPreview(m_nCurrentSeries, m_nCurrentImage);
    } else {
        m_previewCache = QPixmap();
    }
}

void CTarnbrookDlg::EnsureCanvas() {
    if (!m_previewBitmap.isNull()) return;
    // Made at the frame's size of the first draw after a change of size.
    const int inset = 2 * PreviewPane::kCanvasInset;
    m_previewBitmap = QImage(std::max(m_previewFrame->width() - inset, 1),
                             std::max(m_previewFrame->height() - inset, 1), QImage::Format_RGB32);
}

void CTarnbrookDlg::RenderPreview(int series, int image) {
    m_previewCache = QPixmap();
    EnsureCanvas();
    m_previewBitmap.fill(m_previewBackground);
    QPainter painter(&m_previewBitmap);
    bool drawn = false;
    {
        const auto records = m_pCatalogue->Read();
        const CTarnImageInfo* record = records->series.At(series);
        const std::uint32_t* samples = record ? record->Pixels(image) : nullptr;
        if (samples) {
            const DisplayChoice display = PreviewDisplay(*record);
            const QImage picture =
                display.mode == DisplayMode::Scaled
                    ? ToQImage(ScaledImage(*record, image))
                    : ToQImage(m_previewRenderer.Render(*record, image, *display.window));
            m_placement = PlacePreview(m_previewFrame->width(), m_previewFrame->height(),
                                       record->rows, record->columns);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(m_placement.xOffset, m_placement.yOffset, m_placement.drawWidth,
                                    m_placement.drawHeight),
                              picture);
            drawn = record->count > 0;
        }
    }
    // The corner icon answers only for a picture that was drawn.
    // Redrawn at every step of a pass: the commands change only with the picture's presence.
    if (std::exchange(m_bPictureShown, drawn) != drawn) UpdateViewCommands();
    if (drawn) {
        m_cornerIcon.centre = QPoint(m_placement.xOffset, m_placement.yOffset);
        const QImage& picture = m_cornerIcon.hover ? m_cornerIcon.hovered : m_cornerIcon.normal;
        const QSize size = m_cornerIcon.size;
        const QPoint corner = m_cornerIcon.centre - QPoint(size.width() / 2, size.height() / 2);
        if (!picture.isNull()) painter.drawImage(QRect(corner, size), picture);
    }
    painter.end();
    m_previewCache = QPixmap::fromImage(m_previewBitmap);
}

// The series' starting window is worked out again only when the preview
// moves to another series, or the series has grown and no scan is adding to
// it any more: a window over the whole range reads every image, which a
// preview playing during a scan must not do for each file.
DisplayChoice CTarnbrookDlg::PreviewDisplay(const CTarnImageInfo& series) {
    if (m_display->mode() == DisplayMode::Scaled) return DisplayChoice{};
    const int index = std::max(m_nCurrentSeries, 0);
    const bool grown = m_previewWindow && m_previewWindow->count != series.count;
    if (!m_previewWindow || m_previewWindow->series != index || (grown && !m_bThreadRunning)) {
        m_previewWindow = PreviewWindow{index, series.count, StartingWindow(series)};
    }
    return DisplayChoice{DisplayMode::DicomWindow, m_previewWindow->window};
}

void CTarnbrookDlg::ShowPreviewMenu(QPoint globalAt) {
    // Owned by Qt: the menu deletes itself when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("previewMenu");
    AddDisplayModeActions(*menu, *m_display);
    menu->popup(globalAt);
}

void CTarnbrookDlg::OnDisplayModeChanged() {
    if (m_bPictureShown) {
        ShowPreviewImage(std::max(m_nCurrentSeries, 0), m_nCurrentImage);
    } else {
        m_previewCache = QPixmap();
        m_previewFrame->update();
    }
}

void CTarnbrookDlg::ShowPreviewImage(int series, int image) {
    RenderPreview(series, image);
    m_nShownImage = image;
    if (!m_bPlaying) FollowShownImage(image);  // a cine does not read every header
    m_previewFrame->update();
    std::string path = "Err";
    {
        const auto records = m_pCatalogue->Read();
        if (const CTarnImageInfo* s = records->series.At(series)) {
            path = s->FilePath(image);
            if (s->incomplete) path += "  " + IncompleteNote(*records);
        }
    }
    m_staticStatus->setText(QString::fromStdString(path));
}

// A viewer and the reformat window need a series on screen.
void CTarnbrookDlg::UpdateViewCommands() {
    const bool shown = m_bPictureShown && CurrentSeriesExists();
    for (QAction* command : {m_actOpenViewer, m_actReformat, m_actSideBySide, m_actPrior})
        if (command) command->setEnabled(shown);
}

void CTarnbrookDlg::DrawNoImage(QPainter& painter) {
    EnsureCanvas();
    m_previewBitmap.fill(m_previewBackground);
    QPainter canvas(&m_previewBitmap);
    const int w = m_previewBitmap.width(), h = m_previewBitmap.height();
    if (!m_noImage.isNull()) canvas.drawImage(QRect(w / 2 - 64, h / 2 - 64, 128, 128), m_noImage);
    // Nothing loaded yet: what to do, where a person looks first.
    if (m_pCatalogue->Read()->series.Count() == 0) {
        canvas.setPen(Qt::black);
        canvas.drawText(QRect(8, h / 2 + 72, w - 16, h / 2 - 80),
                        Qt::AlignHCenter | Qt::TextWordWrap, kEmptyHint);
    }
    canvas.end();
    painter.drawImage(0, 0, m_previewBitmap);
}

// A repaint never converts when a rendering is at hand; the status line is
// left as the last shown image set it.
void CTarnbrookDlg::RepaintPreview(QPainter& painter) {
    if (m_pCatalogue->Read()->series.Count() == 0 || m_listSeries->rowCount() == 0) {
        DrawNoImage(painter);
        return;
    }
    if (m_previewCache.isNull()) RenderPreview(std::max(m_nCurrentSeries, 0), 0);
    painter.drawPixmap(0, 0, m_previewCache);
}

// The icon answers only once a picture of an existing series is shown.
bool CTarnbrookDlg::HitCornerIcon(QPoint at) const {
    const CornerIcon& icon = m_cornerIcon;
    return m_bPictureShown && std::abs(at.x() - icon.centre.x()) <= icon.size.width() / 2 &&
           std::abs(at.y() - icon.centre.y()) <= icon.size.height() / 2;
}

void CTarnbrookDlg::OnPreviewMouseMove(QPoint at) {
    if (!CurrentSeriesExists()) return;
    const bool hover = HitCornerIcon(at);
    if (hover != m_cornerIcon.hover) {
        m_cornerIcon.hover = hover;
        m_previewFrame->setToolTip(hover ? kCornerIconHint : kPreviewHint);
        ShowPreviewImage(std::max(m_nCurrentSeries, 0), m_nCurrentImage);
    }
}

void CTarnbrookDlg::OnPreviewLeftButtonDown(QPoint at) {
    if (HitCornerIcon(at)) OpenViewerOnShown();
}

// The catalogue was emptied or replaced: nothing shown belongs to it any more.
void CTarnbrookDlg::ForgetPreview() {
    m_viewers->CloseAll();
    m_bPictureShown = false;
    UpdateViewCommands();
    m_previewWindow.reset();
    m_previewCache = QPixmap();
    m_cornerIcon.hover = false;
    m_previewFrame->update();
    m_listPatients->Clear();
    m_listSeries->Clear();
    m_seriesRows.clear();
    m_patientFilter = -1;
    m_listInfo->Clear();
    const QSignalBlocker quiet(m_editFilter);
    m_editFilter->clear();
    m_staticStatus->setText(QString());
    ForgetHeaders();
    m_nCurrentImage = 0;
    ShowImageIndex();
}

}  // namespace corvane
