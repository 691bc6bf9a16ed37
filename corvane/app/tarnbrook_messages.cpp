#include "app/tarnbrook_dlg.h"
#include "catalogue/builder.h"
#include "catalogue/corvane_messages.h"

namespace corvane {

void CTarnbrookDlg::OnUserMessage(const platform::UserMessage& message) {
    switch (message.number) {
        case kMsgProgressStep:
            OnProgressStep();
            break;
        case kMsgCatalogueChanged:
            OnCatalogueChanged();
            break;
        case kMsgWorkerFinished:
            OnWorkerFinished();
            break;
        case kMsgUpdateChecked:
            OnUpdateChecked();
            break;
        case kMsgCancel:
            OnCancel();
            break;
        case kMsgSingleFileLoaded:
            OnSingleFileLoaded();
            break;
        case kMsgViewerClosed:
            if (message.wParam < m_pViewers.size()) m_pViewers[message.wParam].clear();
            break;
        default:
            break;
    }
}

void CTarnbrookDlg::OnProgressStep() {
    if (!m_progressDlg) return;
    QProgressBar* bar = m_progressDlg->bar();
    bar->setValue(bar->value() + 1);
    const int current = m_pCatalogue->current;
    if (current >= 0 && current < int(m_pCatalogue->files.size())) {
        m_progressDlg->SetLabel(
            QString::fromStdString("Loading... " + m_pCatalogue->files[current]));
    }
}

void CTarnbrookDlg::ResetProgressDialog() {
    if (m_progressDlg) {
        m_progressDlg->SetRangeMax(99);
        m_progressDlg->bar()->setValue(0);
        m_progressDlg->hide();
    }
    m_btnScan->setEnabled(true);
}

void CTarnbrookDlg::OnWorkerFinished() {
    m_bThreadRunning = 0;
    m_bCancelPending = 0;
    g_bAbortWorker = 0;
    ResetProgressDialog();
    std::size_t skipped = 0;
    {
        const auto lock = m_pCatalogue->Lock();
        skipped = m_pCatalogue->skipped.size();
    }
    if (skipped == 1) m_prompts->Tell("1 file names no patient and was skipped");
    if (skipped > 1) {
        m_prompts->Tell(std::to_string(skipped) + " files name no patient and were skipped");
    }
}

void CTarnbrookDlg::OnCatalogueChanged() {
    UpdateListsFromCatalogue();
    m_pCatalogue->ReleaseBusy();
}

void CTarnbrookDlg::OnSingleFileLoaded() {
    m_bThreadRunning = 0;
    m_loadingBox->hide();
    // A scan refused while the file loaded left its button disabled.
    m_btnScan->setEnabled(true);
    int images = 0;
    {
        const auto lock = m_pCatalogue->Lock();
        if (m_pCatalogue->series.items && m_pCatalogue->series.count > 0) {
            images = (*m_pCatalogue->series.items)[0].count;
        }
    }
    if (images < 1) return;
    m_nCurrentSeries = 0;
    m_nCurrentImage = 0;
    m_listInfo->Clear();
    m_listSeries->Clear();
    m_listPatients->Clear();
    ShowHeader();
    UpdateListsFromCatalogue();
    if (images == 1) {
        ShowPreviewImage(0, 0);
    } else {
        StartPreviewPlayback();
    }
}

// Cancel from the progress dialog. The worker stops before its next file. A
// question it shows at this moment is answered No: this handler then runs
// inside that question's event loop and must not wait, so the worker's own
// 1134 ends the scan state.
void CTarnbrookDlg::OnCancel() {
    if (m_bThreadRunning && m_pWorkerThread && !m_bCancelPending) {
        g_bAbortWorker = 1;
        if (m_prompts->DismissOpenQuestion()) {
            m_bCancelPending = 1;
        } else {
            m_pWorkerThread->WaitServicing(m_uiCalls.queue());
            m_bThreadRunning = 0;
        }
    }
    ResetProgressDialog();
}

}  // namespace corvane
