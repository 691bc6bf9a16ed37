#include <QMenu>
#include <algorithm>
#include <cmath>

#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/compare/prior_series.h"

namespace corvane {
namespace {

// Series side by side at once: more would be too small to read on one screen.
constexpr int kMostSideBySide = 4;

}  // namespace

void CTarnbrookDlg::AddCompareCommands(QMenu& view) {
    view.addSeparator();
    QAction* link = view.addAction("Link All Viewers");
    link->setObjectName("linkViewers");
    link->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    link->setToolTip(
        "The patient's viewers scroll together and show each other's slices "
        "(L in a viewer links or unlinks it)");
    connect(link, &QAction::triggered, m_viewers, &ViewerManager::LinkAll);
    QAction* display = view.addAction("Link Window, Zoom and Pan");
    display->setObjectName("linkDisplay");
    display->setCheckable(true);
    display->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    display->setToolTip("Linked viewers of one modality share their window, zoom and pan");
    connect(display, &QAction::toggled, m_viewers, &ViewerManager::SetLinkDisplay);
    QAction* tile = view.addAction("Tile Viewers");
    tile->setObjectName("tileViewers");
    tile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(tile, &QAction::triggered, m_viewers, [this] { m_viewers->Tile(); });
    m_actSideBySide = view.addAction("Open Patient's Series Side by Side");
    m_actSideBySide->setObjectName("sideBySide");
    m_actSideBySide->setEnabled(false);
    connect(m_actSideBySide, &QAction::triggered, this, &CTarnbrookDlg::OpenSideBySide);
    m_actPrior = view.addAction("Compare with Prior Study");
    m_actPrior->setObjectName("compareWithPrior");
    m_actPrior->setEnabled(false);
    m_actPrior->setToolTip(
        "The series beside the matching series of the patient's latest earlier study");
    connect(m_actPrior, &QAction::triggered, this, &CTarnbrookDlg::CompareWithPrior);
}

void CTarnbrookDlg::OpenSideBySide() {
    if (!CurrentSeriesExists()) return;
    const int current = std::max(m_nCurrentSeries, 0);
    const std::vector<int> series =
        PatientSeriesOf(m_pCatalogue->Read()->series, current, kMostSideBySide);
    // The shown series opens last, so it is the one in front with the keys;
    // it tiles first.
    std::vector<CTarnImageBoxDlg*> opened;
    for (auto s = series.rbegin(); s != series.rend(); ++s) {
        CTarnImageBoxDlg* viewer =
            m_viewers->Open(m_pCatalogue->ShareSeries(*s), *s == current ? m_nShownImage : 0);
        if (viewer) opened.insert(opened.begin(), viewer);
    }
    m_viewers->LinkTogether(opened);
    m_viewers->Tile(opened);
}

void CTarnbrookDlg::CompareWithPrior() {
    if (!CurrentSeriesExists()) return;
    const int current = std::max(m_nCurrentSeries, 0);
    const int prior = PriorSeriesOf(m_pCatalogue->Read()->series, current);
    if (prior < 0) {
        m_prompts->Tell(
            "No earlier study of this patient with a series of the same modality is loaded. "
            "Open the prior study's files too (they may be on another disc or in the Online "
            "Database).");
        return;
    }
    // Across studies the positions rarely share a frame of reference: the
    // prior starts lined up at the same place in its stack, and L twice
    // lines the two up anew.
    const int count = m_pCatalogue->Read()->series.At(current)->count;
    const int priorCount = m_pCatalogue->Read()->series.At(prior)->count;
    const int priorImage =
        count > 1 ? int(std::lround(double(m_nShownImage) * (priorCount - 1) / (count - 1))) : 0;
    // The current series opens last, so it has the keys; it tiles first.
    CTarnImageBoxDlg* then = m_viewers->Open(m_pCatalogue->ShareSeries(prior), priorImage);
    CTarnImageBoxDlg* now = m_viewers->Open(m_pCatalogue->ShareSeries(current), m_nShownImage);
    if (!now || !then) return;
    m_viewers->LinkTogether({now, then});
    m_viewers->Tile({now, then});
}

}  // namespace corvane
