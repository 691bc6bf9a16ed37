#include <utility>

#include "corvane/app/image_box_dlg.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/scan_summary.h"
#include "corvane/messages/user_messages.h"

namespace corvane {
namespace {

constexpr const char* kStopping = "Stopping after the current file...";

}  // namespace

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
        case kMsgTreeFilesFound:
            OnTreeFilesFound(std::size_t(message.wParam));
            break;
        case kMsgTreePlanned:
            OnTreePlanned();
            break;
        case kMsgHeaderRead:
            OnHeaderRead(message.wParam);
            break;
        case kMsgViewerClosed:
            m_viewers->Forget(message.wParam);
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
    const std::vector<std::string>& files = m_pCatalogue->Files();
    if (current >= 0 && current < int(files.size())) {
        m_progressDlg->SetLabel(QString::fromStdString("Loading... " + files[current]));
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
    m_bThreadRunning = false;
    const bool cancelled = std::exchange(m_bCancelPending, false);
    if (cancelled) {
        SetCommandsEnabled(true);
        m_staticStatus->clear();
    }
    ResetProgressDialog();
    // The sequence export ends with the same message; it passes nothing over.
    if (const std::string base = std::exchange(m_strExportBase, {}); !base.empty() && !cancelled) {
        m_staticStatus->setText(
            QString::fromStdString("Saved the series as " + SequenceFileName(base, 0) + " and on"));
    }
    if (std::exchange(m_bScanning, false)) {
        ChooseFirstSeries();
        m_staticStatus->setText(QString::fromStdString(LoadedSentence(*m_pCatalogue->Read())));
        TellHowFarTheScanCame();
        TellWhatTheScanPassedOver();
        m_pCatalogue->passOverNonDicom = false;
        m_treePlan.reset();
        OfferTheTree();
    }
}

// After a load the first series listed is chosen and its first image shown,
// unless the person chose one meanwhile.
void CTarnbrookDlg::ChooseFirstSeries() {
    if (m_seriesRows.empty()) return;
    if (m_listSeries->currentRow() < 0) {
        m_listSeries->setCurrentCell(0, 0);
        StopPreviewPlayback();
        m_nCurrentImage = 0;
        ShowSeries(m_seriesRows.front());
        StopPreviewPlayback();  // a first look at the series, not a pass through it
        ShowPreviewImage(m_nCurrentSeries, 0);
        ShowImageIndex();
    }
    // The list takes the keys (now, or when the window is next active) unless
    // a text is being typed.
    if (!qobject_cast<QLineEdit*>(focusWidget())) m_listSeries->setFocus();
}

// A scan that ended early (Cancel, No, an error) says so in the status line
// and marks the series it may have left incomplete.
void CTarnbrookDlg::TellHowFarTheScanCame() {
    const auto records = m_pCatalogue->Read();
    if (records->filesRead >= records->filesInScan) return;
    RebuildSeriesList(*records);
    m_viewers->UpdateTitles();
    m_staticStatus->setText(
        QString::fromStdString(FilesReadSentence(records->filesRead, records->filesInScan)));
}

// One box at the end of a scan for what it did not store without a question.
void CTarnbrookDlg::TellWhatTheScanPassedOver() {
    const ScanSummary summary =
        SummariseScan(*m_pCatalogue->Read(), m_treePlan.get(), m_outcomesBefore);
    if (summary.text.empty()) return;
    if (summary.details.empty()) {
        m_prompts->Tell(summary.text);
    } else {
        m_prompts->TellWithDetails(summary.text, summary.details);
    }
}

void CTarnbrookDlg::OnCatalogueChanged() {
    m_pCatalogue->TakeOverChange([this] { UpdateListsFromCatalogue(); });
}

void CTarnbrookDlg::OnSingleFileLoaded() {
    m_bThreadRunning = false;
    m_loadingBox->hide();
    // A scan refused while the file loaded left its button disabled.
    m_btnScan->setEnabled(true);
    const int images = ImageCount(0);
    if (images < 1) return;
    m_nCurrentSeries = 0;
    m_nCurrentImage = 0;
    m_nHeaderImage = 0;
    m_listInfo->Clear();
    m_listSeries->Clear();
    m_listPatients->Clear();
    m_seriesRows.clear();
    m_patientFilter = -1;
    ShowHeader();
    UpdateListsFromCatalogue();
    if (images == 1) {
        ShowPreviewImage(0, 0);
    } else {
        StartPreviewPlayback();
    }
}

// Cancel from the progress dialog. The worker stops before its next file; a
// question it shows at this moment is answered No. Nothing waits here: the
// current file may take seconds, and the window stays responsive meanwhile,
// showing that it is stopping, until the worker's own kMsgWorkerFinished ends the scan.
void CTarnbrookDlg::OnCancel() {
    if (m_bThreadRunning && m_catalogueJob && !m_bCancelPending) {
        m_catalogueJob->RequestStop();
        m_bCancelPending = true;
        m_prompts->DismissOpenQuestion();
        SetCommandsEnabled(false);
        m_staticStatus->setText(kStopping);
    }
    if (m_progressDlg) m_progressDlg->hide();
}

void CTarnbrookDlg::SetCommandsEnabled(bool enabled) {
    for (QWidget* command : std::initializer_list<QWidget*>{m_btnOpen, m_btnScan, m_btnSaveBmp}) {
        command->setEnabled(enabled);
    }
}

}  // namespace corvane
