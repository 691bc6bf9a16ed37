#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "corvane/app/control_ids.h"
#include "corvane/app/dicom_copy.h"
#include "corvane/app/dicom_export_dlg.h"
#include "corvane/app/local_export.h"
#include "corvane/app/online_database_dlg.h"
#include "corvane/app/send_dlg.h"
#include "corvane/app/slice_keys.h"
#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/header_rows.h"
#include "corvane/catalogue/scan_sources.h"
#include "corvane/catalogue/series_order.h"
#include "corvane/export/bmp_export.h"

namespace corvane {
namespace {

constexpr const char* kThreadRunning = "Please wait. A thread is running";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

bool CTarnbrookDlg::PassBusyGuard() {
    if (!m_bThreadRunning) return true;
    m_prompts->Tell(kThreadRunning);
    return false;
}

void CTarnbrookDlg::OnScanFolder() {
    const std::optional<std::string> folder =
        m_prompts->PickFolder({m_strFolder, "Scan a folder of DICOM files"});
    if (!folder) return;
    m_strFolder = *folder;
    m_editFolder->setText(Text(m_strFolder));
    if (PassBusyGuard()) {
        std::string unreadable;
        const std::vector<std::string> files = GatherFolder(m_strFolder, &unreadable);
        if (!unreadable.empty()) {
            m_prompts->Tell(unreadable);
            return;
        }
        StopPreviewPlayback();
        ForgetPreview();
        m_pCatalogue->Reset();
        m_strScannedFolder = m_strFolder;
        GatherAndScan(files);
    }
    // Enabled again when the scan ends or is cancelled.
    m_btnScan->setEnabled(false);
}

void CTarnbrookDlg::OnOpenTree() {
    const std::optional<std::string> chosen =
        m_prompts->PickFolder({m_strFolder, "Open a patient disc or folder tree", true});
    if (!chosen) return;
    // A disc's DICOMDIR stands for its folder.
    std::error_code error;
    m_strFolder = std::filesystem::is_directory(*chosen, error)
                      ? *chosen
                      : std::filesystem::path(*chosen).parent_path().string();
    m_editFolder->setText(Text(m_strFolder));
    OpenTree({*chosen});
}

void CTarnbrookDlg::OpenTree(const std::vector<std::string>& paths) {
    if (!PassBusyGuard()) return;
    StopPreviewPlayback();
    // A second disc of the same patient, or a later visit, may join the first.
    const bool add = m_pCatalogue->Read()->series.Count() > 0 &&
                     m_prompts->Ask(
                         "Add these images to the ones already loaded?\n\n"
                         "No closes the images loaded and reads these alone.");
    m_catalogueJob.reset();
    if (!add) {
        ForgetPreview();
        m_pCatalogue->Reset();
    }
    m_strScannedFolder.clear();
    m_treePlan = std::make_shared<TreePlan>();
    ShowProgressDialog(0);
    m_progressDlg->SetRangeMax(0);  // how many files there are is not known yet
    m_progressDlg->SetLabel("Looking for files...");
    m_catalogueJob = StartTreePlanJob(paths, m_treePlan, m_sink.handle(), &m_uiCalls.queue());
    m_bThreadRunning = true;
    m_btnScan->setEnabled(false);
}

void CTarnbrookDlg::OnTreeFilesFound(std::size_t found) {
    if (m_progressDlg && m_treePlan && !m_bScanning) {
        m_progressDlg->SetLabel(QString("Looking for files... %1 found").arg(qulonglong(found)));
    }
}

void CTarnbrookDlg::OnTreePlanned() {
    m_catalogueJob.reset();
    m_bThreadRunning = false;
    if (std::exchange(m_bCancelPending, false) || !m_treePlan || m_treePlan->stopped) {
        SetCommandsEnabled(true);
        m_staticStatus->clear();
        ResetProgressDialog();
        m_treePlan.reset();
        return;
    }
    m_pCatalogue->passOverNonDicom = true;
    // A series the disc's missing files left short is marked as a cut-off scan's is.
    m_pCatalogue->incompleteSeriesUids.insert(m_treePlan->seriesMissingImages.begin(),
                                              m_treePlan->seriesMissingImages.end());
    GatherAndScan(m_treePlan->files);
}

void CTarnbrookDlg::OfferTheTree() {
    const std::string folder = std::exchange(m_strScannedFolder, std::string());
    if (folder.empty() || m_pCatalogue->Read()->series.Count() > 0 ||
        !HoldsMoreThanItsFiles(folder)) {
        return;
    }
    if (m_prompts->Ask("No image was found in " + folder +
                       " itself, but it holds sub-folders or a DICOMDIR.\n\n"
                       "Open it as a disc or folder tree?")) {
        OpenTree({folder});
    }
}

// The lists were emptied with the old catalogue (ForgetPreview).
void CTarnbrookDlg::GatherAndScan(const std::vector<std::string>& files) {
    // A disc added to the images loaded tells of its own files alone.
    m_outcomesBefore = m_pCatalogue->Read()->outcomes.size();
    m_pCatalogue->SetFiles(files);
    ShowProgressDialog(int(files.size()));
    StartScan();
}

void CTarnbrookDlg::ShowProgressDialog(int files) {
    if (!m_progressDlg) {
        m_progressDlg = std::make_unique<CTarnProgressBar>(this);
        m_progressDlg->m_hOwnerWnd = m_sink.handle();
    }
    // The range is a full int: folders of any size step it correctly.
    m_progressDlg->SetRangeMax(std::max(files - 1, 0));
    m_progressDlg->bar()->setValue(0);
    m_progressDlg->show();
}

void CTarnbrookDlg::StartScan() {
    CTarnCatalog& c = *m_pCatalogue;
    c.groupByProtocolName = m_chkProtocolName->isChecked();
    c.groupBySequenceName = m_chkSequenceName->isChecked();
    c.groupBySeriesNumber = m_chkSeriesNo->isChecked();
    c.groupByInstanceNumber = m_chkInstanceNumber->isChecked();
    c.groupBySeriesTime = m_chkSeriesTime->isChecked();
    c.groupBySliceLocation = m_chkSliceLocation->isChecked();
    c.notifyWindow = m_sink.handle();
    c.prompts = m_prompts;
    m_catalogueJob = StartScanJob(c, &m_uiCalls.queue());
    m_bThreadRunning = true;
    m_bScanning = true;
}

void CTarnbrookDlg::StartSingleLoad() {
    m_pCatalogue->notifyWindow = m_sink.handle();
    m_pCatalogue->prompts = m_prompts;
    m_loadingBox->show();
    m_catalogueJob = StartOpenJob(*m_pCatalogue, &m_uiCalls.queue());
    m_bThreadRunning = true;
}

void CTarnbrookDlg::OnOpenFile() {
    if (!PassBusyGuard()) return;
    const std::optional<std::string> path = m_prompts->PickOpenFile();
    if (!path) return;
    StopPreviewPlayback();
    m_catalogueJob.reset();
    ForgetPreview();
    m_pCatalogue = std::make_unique<CTarnCatalog>();
    m_pCatalogue->SetFiles({*path});
    StartSingleLoad();
}

void CTarnbrookDlg::OnDropFiles(const std::vector<std::string>& paths) {
    if (!PassBusyGuard()) return;
    const DropPlan plan = PlanDrop(paths);
    // A folder with a DICOMDIR at its top is a disc.
    if (!plan.disc.empty()) {
        OpenTree(plan.disc);
        return;
    }
    StopPreviewPlayback();
    m_catalogueJob.reset();
    ForgetPreview();
    m_pCatalogue->Reset();
    m_strScannedFolder = plan.folder;
    if (!plan.refusal.empty()) {
        m_prompts->Tell(plan.refusal);
        return;
    }
    if (plan.scan) {
        GatherAndScan(plan.files);
    } else if (!plan.files.empty()) {
        m_pCatalogue->SetFiles(plan.files);
        StartSingleLoad();
    }
}

void CTarnbrookDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CTarnbrookDlg::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    if (!paths.empty()) OnDropFiles(paths);
}

// Keys that move the series list's selection show the series they move to;
// Left and Right step the preview's images, Enter opens a viewer; other keys
// (Tab among them) leave the preview alone.
bool CTarnbrookDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) m_layout->Apply(m_client->size());
    if (watched != m_listSeries || event->type() != QEvent::KeyPress || m_bForwardingKey) {
        return QDialog::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OpenViewerOnShown();
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        StepPreview(*SliceStepOfKey(key));
        return true;
    }
    const int before = m_listSeries->currentRow();
    m_bForwardingKey = true;
    QCoreApplication::sendEvent(m_listSeries, event);
    m_bForwardingKey = false;
    const int after = m_listSeries->currentRow();
    if (after != before && after >= 0) ChooseSeries(after);
    return true;
}

// Esc does not end the program (it would drop the catalogue without a word),
// and Enter presses no button: it opens a viewer, unless it ends a text
// typed in a box. The window closes by its close box or File > Exit. The
// slice keys that reach the window step the preview.
void CTarnbrookDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool typing = qobject_cast<QLineEdit*>(focusWidget()) != nullptr;
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        if (key != Qt::Key_Escape && !typing) OpenViewerOnShown();
        return;
    }
    if (const std::optional<SliceStep> step = SliceStepOfKey(key);
        step && event->modifiers() == Qt::NoModifier) {
        event->accept();
        StepPreview(*step);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The viewer opens on the image the preview shows; a pass through the
// series stops there rather than going on behind the viewer.
void CTarnbrookDlg::OpenViewerOnShown() {
    if (!CurrentSeriesExists() || !m_bPictureShown) return;
    if (m_bPlaying) {
        StopPreviewPlayback();
        m_nCurrentImage = m_nShownImage;
        ShowImageIndex();
    }
    m_viewers->Open(m_pCatalogue->ShareSeries(std::max(m_nCurrentSeries, 0)), m_nShownImage);
}

void CTarnbrookDlg::ChooseSeries(int row) {
    if (m_bPlaying) {
        StopPreviewPlayback();
        m_nCurrentImage = 0;
    }
    if (row < 0 || row >= int(m_seriesRows.size())) return;
    ShowSeries(m_seriesRows[std::size_t(row)]);
}

void CTarnbrookDlg::ShowSeries(int series) {
    const int images = [&] {
        const auto records = m_pCatalogue->Read();
        if (records->series.Count() == 0) return -1;
        const CTarnImageInfo* s = records->series.At(series);
        return s ? s->count : 0;
    }();
    if (images < 0) return;
    m_nCurrentSeries = series;
    // The image index never points past the chosen series.
    m_nCurrentImage = std::min(m_nCurrentImage, std::max(images - 1, 0));
    m_nHeaderImage = m_nCurrentImage;
    if (images == 1) {
        ShowPreviewImage(series, 0);
    } else if (images > 1) {
        StartPreviewPlayback();
    }
    m_listInfo->Clear();
    ShowHeader();
}

int CTarnbrookDlg::RowOfSeries(int series) const {
    const auto found = std::find(m_seriesRows.begin(), m_seriesRows.end(), series);
    return found == m_seriesRows.end() ? -1 : int(found - m_seriesRows.begin());
}

QStringList CTarnbrookDlg::SeriesRowTexts(const CTarnImageInfo& s) {
    return {
        Text(ShownSeriesNumber(s)),           Text(s.protocolName),     Text(ShownImageCount(s)),
        Text(ShownDate(s.studyDate)),         Text(s.studyDescription), Text(s.seriesDescription),
        Text(ShownPatientName(s.patientName))};
}

// The series list anew: the chosen patient's series (or all), by study
// date and series number; the series shown keeps its row selected.
void CTarnbrookDlg::RebuildSeriesList(const CatalogueRecords& records) {
    const bool selected = m_listSeries->SelectionMark() >= 0;
    m_seriesRows = SeriesListOrder(
        records, m_patientFilter >= 0 ? std::optional<int>(m_patientFilter) : std::nullopt);
    m_listSeries->Clear();
    for (const int series : m_seriesRows) {
        m_listSeries->AppendRow(SeriesRowTexts(*records.series.At(series)));
    }
    const int row = RowOfSeries(m_nCurrentSeries);
    if (selected && row >= 0) m_listSeries->setCurrentCell(row, 0);
}

// A click on a patient shows that patient's series alone; a second click on
// the same patient shows every patient's again. The preview never shows a
// series of another patient than the one chosen.
void CTarnbrookDlg::OnPatientChosen(int row) {
    m_patientFilter = row == m_patientFilter ? -1 : row;
    if (m_patientFilter < 0) m_listPatients->clearSelection();
    RebuildSeriesList(*m_pCatalogue->Read());
    if (m_seriesRows.empty() || RowOfSeries(m_nCurrentSeries) >= 0) return;
    if (m_bPlaying) StopPreviewPlayback();
    m_nCurrentImage = 0;
    m_listSeries->setCurrentCell(0, 0);
    ShowSeries(m_seriesRows.front());
}

// The list update of kMsgCatalogueChanged: a new patient row, the series
// list anew for a new series, or a series row's protocol and image count
// rewritten. Row i of the patient list shows patient record i.
void CTarnbrookDlg::UpdateListsFromCatalogue() {
    const auto c = m_pCatalogue->Read();
    if (c->patientResult == -1 && !c->patients.empty()) {
        const CTarnPatient& p = c->patients[m_listPatients->rowCount() < int(c->patients.size())
                                                ? m_listPatients->rowCount()
                                                : c->patients.size() - 1];
        m_listPatients->AppendRow(
            {Text(p.id), Text(ShownPatientName(p.name)), Text(p.sex), Text(p.dob)});
    }
    if (c->seriesResult == -1) {
        // A file may fill a series and start its next part, and a new
        // series takes its place among the others.
        RebuildSeriesList(*c);
    } else if (const CTarnImageInfo* s = c->series.At(c->seriesResult)) {
        const int row = RowOfSeries(c->seriesResult);
        if (row >= 0) {
            m_listSeries->SetRowTexts(row, {Text(s->protocolName), Text(ShownImageCount(*s))}, 1);
        }
    }
}

}  // namespace corvane

namespace corvane {

void CTarnbrookDlg::OnSaveBmp() {
    if (!PassBusyGuard()) return;
    if (!m_pCatalogue || m_listSeries->rowCount() == 0) return;
    const int series = std::max(m_nCurrentSeries, 0);
    const bool whole = m_chkExportWholeSequence->isChecked();
    std::string suggested;
    {
        const auto records = m_pCatalogue->Read();
        const CTarnImageInfo* record = records->series.At(series);
        if (!record) return;
        suggested =
            SuggestedBmpName(*record, whole ? std::nullopt : std::optional<int>(m_nCurrentImage));
    }
    const std::optional<std::string> path = m_prompts->PickSaveFile(
        {(std::filesystem::path(SaveFolder()) / suggested).string(), kBmpFilter});
    if (!path) return;
    const std::string folder = std::filesystem::path(*path).parent_path().string();
    if (whole) {
        m_strSaveFolder = folder;
        ShowProgressDialog(ImageCount(series));
        m_strExportBase = *path;
        ExportRequest request{
            m_pCatalogue->ShareSeries(series), *path, {}, m_sink.handle(), m_prompts};
        if (request.series.Holds()) request.display = PreviewDisplay(*request.series.Read());
        m_catalogueJob = StartExportJob(std::move(request), &m_uiCalls.queue());
        m_bThreadRunning = true;
        return;
    }
    const std::string file = WithBmpExtension(*path);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool saved;
    {
        const auto records = m_pCatalogue->Read();
        const CTarnImageInfo* record = records->series.At(series);
        saved = record && SaveAsShown(*record, m_nCurrentImage, PreviewDisplay(*record),
                                      m_previewRenderer, file);
    }
    QApplication::restoreOverrideCursor();
    if (!saved) {
        m_prompts->Tell("The image could not be saved to " + file);
        return;
    }
    m_strSaveFolder = folder;
    m_staticStatus->setText(QString::fromStdString("Saved " + file));
}

// Where a save starts: the folder of the last save, else the home folder.
std::string CTarnbrookDlg::SaveFolder() const {
    if (!m_strSaveFolder.empty()) return m_strSaveFolder;
    const char* home = std::getenv("HOME");
    return home ? home : ".";
}

}  // namespace corvane

namespace corvane {

// Command 20050: the selected patient's series into the local database.
void CTarnbrookDlg::OnExportLocal() {
    const int row = m_listPatients->SelectionMark();
    if (row < 0) {
        m_prompts->Tell(kSelectPatient);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StopPreviewPlayback();
    const std::vector<std::string> failures =
        ExportPatientToLocal(*m_pCatalogue, row, LocalDatabaseFolder());
    QApplication::restoreOverrideCursor();
    if (failures.empty()) {
        const auto records = m_pCatalogue->Read();
        const std::string folder =
            row < int(records->patients.size())
                ? LocalPatientFolder(records->patients[std::size_t(row)], LocalDatabaseFolder())
                : LocalDatabaseFolder();
        m_prompts->Tell(std::string(kExportComplete) + "\n\n" +
                        std::filesystem::absolute(folder).lexically_normal().string());
        return;
    }
    std::string text = "Data export failed:";
    for (const std::string& failure : failures) text += "\n" + failure;
    m_prompts->Tell(text);
}

// File > Export DICOM...: the selected patient's series, or else those of
// the shown series' patient.
void CTarnbrookDlg::OnExportDicom() {
    int row = m_listPatients->SelectionMark();
    if (row < 0 && m_nCurrentSeries >= 0) {
        const auto records = m_pCatalogue->Read();
        if (const CTarnImageInfo* shown = records->series.At(m_nCurrentSeries))
            for (std::size_t p = 0; p < records->patients.size() && row < 0; ++p)
                if (SamePatient(shown->Patient(), records->patients[p].Identity())) row = int(p);
    }
    const std::vector<int> series = SeriesOfPatient(*m_pCatalogue, row);
    if (series.empty()) {
        m_prompts->Tell(kSelectPatient);
        return;
    }
    StopPreviewPlayback();
    const std::string folder =
        ExportDicomInteractively(*m_pCatalogue, series, *m_prompts, this, SaveFolder());
    if (!folder.empty()) m_strSaveFolder = folder;
}

// File > Send Series to Archive...: the shown series.
void CTarnbrookDlg::OnSend() {
    if (!m_pCatalogue->Read()->series.At(m_nCurrentSeries)) {
        m_prompts->Tell("Please choose a series");
        return;
    }
    StopPreviewPlayback();
    SendInteractively(*m_pCatalogue, {m_nCurrentSeries}, *m_prompts, this);
}

// File > Online Database...: one window, kept while the main window lives.
void CTarnbrookDlg::OnOnlineDatabase() {
    if (!m_onlineDlg) {
        m_onlineDlg = new COnlineDatabaseDlg(
            m_prompts,
            [this](const COnlineDatabaseDlg::Folders& folders,
                   const COnlineDatabaseDlg::SeriesUids& incomplete) {
                OnRetrievedFolders(folders, incomplete);
            },
            this);
    }
    m_onlineDlg->show();
    m_onlineDlg->raise();
}

void CTarnbrookDlg::OnRetrievedFolders(const std::vector<std::string>& folders,
                                       const std::vector<std::string>& incompleteSeries) {
    // The catalogue's settings change only between jobs; a drop now is
    // refused anyway.
    if (!m_bThreadRunning) {
        m_pCatalogue->incompleteSeriesUids = {incompleteSeries.begin(), incompleteSeries.end()};
    }
    if (folders.size() == 1) {
        OnDropFiles(folders);
        return;
    }
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        const std::vector<std::string> found = GatherFolder(folder);
        files.insert(files.end(), found.begin(), found.end());
    }
    OnDropFiles(files);
}

}  // namespace corvane
