#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>

#include "corvane/app/grey_image.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/imaging/grey_bitmap.h"

namespace corvane {

// A preview of a new size draws its picture again on a canvas of that size.
void CTarnbrookDlg::OnPreviewResized() {
    m_pPreviewBitmap = QImage();
    if (m_bPictureShown) {
        RenderPreview(m_nCurrentSeries, m_nCurrentImage);
    } else {
        m_pPreviewCache = QPixmap();
    }
}

void CTarnbrookDlg::EnsureCanvas() {
    if (!m_pPreviewBitmap.isNull()) return;
    // Made at the frame's size of the first draw after a change of size.
    const int inset = 2 * PreviewPane::kCanvasInset;
    m_pPreviewBitmap = QImage(std::max(m_previewFrame->width() - inset, 1),
                              std::max(m_previewFrame->height() - inset, 1), QImage::Format_RGB32);
}

void CTarnbrookDlg::RenderPreview(int series, int image) {
    m_pPreviewCache = QPixmap();
    EnsureCanvas();
    m_pPreviewBitmap.fill(m_previewBackground);
    QPainter painter(&m_pPreviewBitmap);
    bool drawn = false;
    {
        const auto records = m_pCatalogue->Read();
        const CTarnImageInfo* record = records->series.At(series);
        const std::uint32_t* samples = record ? record->Pixels(image) : nullptr;
        if (samples) {
            const DisplayChoice display = PreviewDisplay(*record);
            const QImage picture =
                display.mode == DisplayMode::Scaled
                    ? ToQImage(MakeGreyBitmap(samples, record->rows, record->columns))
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
    m_bPictureShown = drawn;
    if (drawn) {
        m_cornerIconRects[0] = {QPoint(m_placement.xOffset, m_placement.yOffset), m_cornerIconSize};
        for (int k = 0; k < m_nCornerIcons; ++k) {
            const QImage& picture = m_cornerIconImages[2 * k + (m_cornerIconHover[k] ? 0 : 1)];
            const QSize size = m_cornerIconRects[k].size;
            const QPoint corner =
                m_cornerIconRects[k].centre - QPoint(size.width() / 2, size.height() / 2);
            if (!picture.isNull()) painter.drawImage(QRect(corner, size), picture);
        }
    }
    painter.end();
    m_pPreviewCache = QPixmap::fromImage(m_pPreviewBitmap);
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
        m_pPreviewCache = QPixmap();
        m_previewFrame->update();
    }
}

void CTarnbrookDlg::ShowPreviewImage(int series, int image) {
    RenderPreview(series, image);
    m_previewFrame->update();
    std::string path = "Err";
    {
        const auto records = m_pCatalogue->Read();
        if (const CTarnImageInfo* s = records->series.At(series)) path = s->FilePath(image);
    }
    m_staticStatus->setText(QString::fromStdString(path));
}

void CTarnbrookDlg::DrawNoImage(QPainter& painter) {
    EnsureCanvas();
    m_pPreviewBitmap.fill(m_previewBackground);
    if (!m_pNoImage.isNull()) {
        QPainter canvas(&m_pPreviewBitmap);
        canvas.drawImage(
            QRect(m_pPreviewBitmap.width() / 2 - 64, m_pPreviewBitmap.height() / 2 - 64, 128, 128),
            m_pNoImage);
    }
    painter.drawImage(0, 0, m_pPreviewBitmap);
}

// A repaint never converts when a rendering is at hand; the status line is
// left as the last shown image set it.
void CTarnbrookDlg::RepaintPreview(QPainter& painter) {
    if (m_pCatalogue->Read()->series.Count() == 0 || m_listSeries->rowCount() == 0) {
        DrawNoImage(painter);
        return;
    }
    if (m_pPreviewCache.isNull()) RenderPreview(std::max(m_nCurrentSeries, 0), 0);
    painter.drawPixmap(0, 0, m_pPreviewCache);
}

// The icons answer only once a picture of an existing series is shown.
int CTarnbrookDlg::HitCornerIcon(QPoint at) const {
    if (!m_bPictureShown) return -1;
    int hit = -1;
    for (int k = 0; k < m_nCornerIcons; ++k) {
        const CornerIcon& icon = m_cornerIconRects[k];
        if (std::abs(at.x() - icon.centre.x()) <= icon.size.width() / 2 &&
            std::abs(at.y() - icon.centre.y()) <= icon.size.height() / 2) {
            hit = k;
        }
    }
    return hit;
}

void CTarnbrookDlg::OnPreviewMouseMove(QPoint at) {
    if (!CurrentSeriesExists()) return;
    const int hit = HitCornerIcon(at);
    const int series = std::max(m_nCurrentSeries, 0);
    if (hit >= 0) {
        if (m_cornerIconHover[hit] == 0) {
            m_cornerIconHover[hit] = 1;
            ShowPreviewImage(series, m_nCurrentImage);
        }
        return;
    }
    for (int k = 0; k < m_nCornerIcons; ++k) {
        if (m_cornerIconHover[k] > 0) {
            m_cornerIconHover[k] = 0;
            ShowPreviewImage(series, m_nCurrentImage);
        }
    }
}

void CTarnbrookDlg::OnPreviewLeftButtonDown(QPoint at) {
    if (CurrentSeriesExists() && HitCornerIcon(at) == 0) OpenViewer();
}

int CTarnbrookDlg::openViewers() const {
    int open = 0;
    for (const QPointer<QDialog>& viewer : m_pViewers) open += viewer ? 1 : 0;
    return open;
}

void CTarnbrookDlg::OpenViewer() {
    std::size_t slot = 0;
    while (slot < m_pViewers.size() && m_pViewers[slot]) ++slot;
    if (slot == m_pViewers.size()) {
        m_prompts->Tell("No more viewer windows can be opened: 128 are open. Close one first.");
        return;
    }
    // Owned by Qt: the viewer deletes itself when it closes.
    auto* viewer =
        new CTarnImageBoxDlg(m_pCatalogue->ShareSeries(std::max(m_nCurrentSeries, 0)),
                             m_nCurrentImage, int(slot), m_sink.handle(), this, m_display.get());
    m_pViewers[slot] = viewer;
    viewer->show();
    viewer->RedrawViewer(1);
}

// Viewers close with the catalogue they came from (the series they hold would
// live on without it) and with the main window.
void CTarnbrookDlg::CloseViewers() {
    for (QPointer<QDialog>& viewer : m_pViewers) {
        if (viewer) viewer->close();
        viewer.clear();
    }
}

// The catalogue was emptied or replaced: nothing shown belongs to it any more.
void CTarnbrookDlg::ForgetPreview() {
    CloseViewers();
    m_bPictureShown = false;
    m_previewWindow.reset();
    m_pPreviewCache = QPixmap();
    m_cornerIconHover.fill(0);
    m_previewFrame->update();
    m_listPatients->Clear();
    m_listSeries->Clear();
    m_listInfo->Clear();
    const QSignalBlocker quiet(m_editFilter);
    m_editFilter->clear();
    m_staticStatus->setText(QString());
}

}  // namespace corvane
