/*
 * Plays and steps through the preview's images. StartPreviewPlayback starts a Qt timer that fires
 * every m_nPlayPeriod ms. On each tick, timerEvent shows the current image and moves on one, so
 * m_nCurrentImage runs one ahead of the image shown. OnStep and StepPreview move the image
 * directly. A negative m_nCurrentSeries is read as series 0 throughout.
 */
#include <QTimerEvent>

#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/resources/pictures.h"
#include "corvane/resources/resource_ids.h"

namespace corvane {

// A series the catalogue does not hold counts as 0 images.
int CTarnbrookDlg::ImageCount(int series) const {
    const auto records = m_pCatalogue->Read();
    const CTarnImageInfo* s = records->series.At(series);
    return s ? s->count : 0;
}

bool CTarnbrookDlg::CurrentSeriesExists() const {
    return std::max(m_nCurrentSeries, 0) < m_pCatalogue->Read()->series.Count();
}

void CTarnbrookDlg::ShowImageIndex() {
    m_editImageIndex->setText(QString::number(m_nCurrentImage));
}

void CTarnbrookDlg::StartPreviewPlayback() {
    if (m_bPlaying) return;
    m_btnPlay->SetBitmapPicture(ResourceBitmap(kBitmapPause), Qt::black);
    m_playTimer = startTimer(m_nPlayPeriod);
    m_bPlaying = true;
}

void CTarnbrookDlg::StopPreviewPlayback() {
    if (!m_bPlaying) return;
    killTimer(m_playTimer);
    m_playTimer = 0;
    m_bPlaying = false;
    m_btnPlay->SetBitmapPicture(ResourceBitmap(kBitmapPlay), Qt::black);
}

void CTarnbrookDlg::OnPlay() {
    if (!CurrentSeriesExists()) return;
    if (m_bPlaying) {
        StopPreviewPlayback();
        return;
    }
    const int series = std::max(m_nCurrentSeries, 0);
    // A single image is shown instead of played; a series of 0 images does nothing.
    if (ImageCount(series) == 1) {
        ShowPreviewImage(series, 0);
    } else if (ImageCount(series) > 1) {
        StartPreviewPlayback();
    }
}

void CTarnbrookDlg::OnStep(int delta) {
    const int series = std::max(m_nCurrentSeries, 0);
    const int count = ImageCount(series);
    // Clamped to 0..count-1: image 8 with delta +5 and count 10 gives 9; with count 0, min gives
    // -1 and max brings it back to 0.
    m_nCurrentImage = std::max(0, std::min(m_nCurrentImage + delta, count - 1));
    ShowPreviewImage(series, m_nCurrentImage);
    ShowImageIndex();
}

// A key steps the preview: a playing series stops where it is first.
void CTarnbrookDlg::StepPreview(SliceStep step) {
    if (!CurrentSeriesExists() || !m_bPictureShown) return;
    if (m_bPlaying) StopPreviewPlayback();
    const int series = std::max(m_nCurrentSeries, 0);
    m_nCurrentImage = SteppedSlice(m_nCurrentImage, ImageCount(series), step);
    ShowPreviewImage(series, m_nCurrentImage);
    ShowImageIndex();
}

void CTarnbrookDlg::timerEvent(QTimerEvent* event) {
    // Other timers, and a tick arriving after a stop, go to QDialog.
    if (event->timerId() != m_playTimer || !m_bPlaying) {
        QDialog::timerEvent(event);
        return;
    }
    const int series = std::max(m_nCurrentSeries, 0);
    ShowPreviewImage(series, m_nCurrentImage);
    // With 3 images the ticks show 0, 1 and 2; the third tick takes the index to 3, so the pass
    // stops and shows image 0 again.
    if (++m_nCurrentImage >= ImageCount(series)) {
        m_nCurrentImage = 0;
        StopPreviewPlayback();
        ShowPreviewImage(series, 0);
    }
    ShowImageIndex();
}

}  // namespace corvane
