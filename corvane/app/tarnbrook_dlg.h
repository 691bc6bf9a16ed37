#pragma once

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/version/version_file.h"
#include "corvane/app/display_setting.h"
#include "corvane/app/preview_pane.h"
#include "corvane/app/sequence_export.h"
#include "corvane/app/uncovered_prompts.h"
#include "corvane/app/viewer_manager.h"
#include "corvane/app/window_layout.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/disc_sources.h"
#include "corvane/catalogue/image_header.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/controls/button_st.h"
#include "corvane/controls/loading_box.h"
#include "corvane/controls/progress_bar.h"
#include "corvane/controls/tarn_list_ctrl.h"
#include "corvane/imaging/preview_geometry.h"
#include "corvane/imaging/slice_step.h"
#include "corvane/update/update_check.h"
#include "platform/core/job.h"
#include "platform/core/program_folder.h"
#include "platform/core/prompts.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_message_sink.h"
#include "platform/qt/qt_ui_calls.h"
#include "platform/qt/title_channel.h"

namespace corvane {

// The main window: the catalogue and its three lists, the preview and its
// playback, the scan, open and drop commands and the worker protocol.
class CTarnbrookDlg : public QDialog {
    Q_OBJECT

  public:
    // prompts is borrowed; null shows Qt's own message boxes and pickers.
    // Without checkForUpdates the window does not ask the update server.
    // programFolder holds the updater and update.ini.
    explicit CTarnbrookDlg(platform::Prompts* prompts = nullptr, bool checkForUpdates = true,
                           std::string programFolder = platform::ProgramFolder(),
                           QWidget* parent = nullptr);
    ~CTarnbrookDlg() override;

    // Reads the paths as a drop on the window would (used for the command line).
    void OnDropFiles(const std::vector<std::string>& paths);

    // State the tests look at.
    CTarnCatalog* catalogue() const { return m_pCatalogue.get(); }
    QDialog* onlineDatabase() const { return m_onlineDlg; }
    bool threadRunning() const { return m_bThreadRunning; }
    bool updateCheckRunning() const { return m_bUpdateCheckRunning; }
    const UpdateRequest& updateRequest() const { return m_updateRequest; }
    bool playing() const { return m_bPlaying; }
    int currentSeries() const { return m_nCurrentSeries; }
    int currentImage() const { return m_nCurrentImage; }
    int shownImage() const { return m_nShownImage; }
    // The series the series list's row shows; -1 for no such row.
    int seriesOfRow(int row) const {
        return row >= 0 && row < int(m_seriesRows.size()) ? m_seriesRows[std::size_t(row)] : -1;
    }
    const version::Version& installedVersion() const { return m_nVersion; }
    platform::WindowHandle handle() const { return m_sink.handle(); }
    CTarnProgressBar* progressDialog() const { return m_progressDlg.get(); }
    int openViewers() const { return m_viewers->Count(); }
    ViewerManager& viewers() const { return *m_viewers; }
    const PreviewPlacement& previewPlacement() const { return m_placement; }
    QPoint cornerIconCentre() const { return m_cornerIcon.centre; }
    DisplaySetting& displaySetting() const { return *m_display; }

  protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    void AddHints();
    static constexpr const char* kPreviewHint =
        "Arrows, Page Up/Down, Home and End step the images; Enter or the corner icon opens a "
        "viewer; right click: display mode";
    static constexpr const char* kCornerIconHint = "Open this series in a viewer (Enter)";
    static constexpr const char* kEmptyHint =
        "Drop DICOM files, folders or a patient's disc here, or choose File > Open DICOM "
        "File..., Scan DICOM Folder... or Open Disc or Folder Tree...";
    void LayOutClient(const platform::DialogUnits& du, int menuHeight, int rowEnd);
    static int FlowRow(std::initializer_list<QWidget*> controls, int gap);
    void OnInitDialog();
    void OnUserMessage(const platform::UserMessage& message);

    // Commands.
    void OnScanFolder();
    void OnOpenFile();
    void OnOpenTree();
    // Opens a disc or folder tree: asks whether it joins the images loaded,
    // then looks for its files in a job, and scans them.
    void OpenTree(const std::vector<std::string>& paths);
    void OnTreeFilesFound(std::size_t found);
    void OnTreePlanned();
    // After a scan of a folder that found no image, offers to read it as a
    // disc or tree when it holds more than its own files.
    void OfferTheTree();
    void OnAbout();
    void OnUpdate();
    bool PassBusyGuard();
    void GatherAndScan(const std::vector<std::string>& files);
    void StartScan();
    void StartSingleLoad();
    void ShowProgressDialog(int files);

    // Lists and header.
    void ChooseSeries(int row);
    void ShowSeries(int series);
    int RowOfSeries(int series) const;  // -1 when the list does not show it
    static QStringList SeriesRowTexts(const CTarnImageInfo& series);
    void RebuildSeriesList(const CatalogueRecords& records);
    void OnPatientChosen(int row);
    void UpdateListsFromCatalogue();
    void ShowHeader();
    void OnFilterChanged();
    void OnClearFilter();
    void FillHeaderList(int series, const std::string& search);
    // Fills the header list anew for the filter text.
    void RefreshHeaderList();
    // The same, the list kept where it was scrolled to, so a row in sight
    // stays in sight while stepping.
    void RefreshHeaderKeepingPlace();
    const TagTable& HeaderShown(const CTarnImageInfo& series);
    // The preview shows image `image`: the header list follows it.
    void FollowShownImage(int image);
    void StartHeaderRead();
    void OnHeaderRead(std::uintptr_t number);
    void ForgetHeaders();

    // Worker messages.
    void OnProgressStep();
    void OnWorkerFinished();
    void ChooseFirstSeries();
    void TellWhatTheScanPassedOver();
    void TellHowFarTheScanCame();
    void OnSingleFileLoaded();
    void OnCatalogueChanged();
    void OnCancel();
    // Open, scan and save: off while a cancelled worker finishes its file.
    void SetCommandsEnabled(bool enabled);
    void ResetProgressDialog();
    void EndWorker();

    // Preview drawing and its corner icon.
    void RepaintPreview(QPainter& painter);
    void RenderPreview(int series, int image);
    void DrawNoImage(QPainter& painter);
    void EnsureCanvas();
    void OnPreviewResized();
    bool HitCornerIcon(QPoint canvasPoint) const;
    void OnPreviewMouseMove(QPoint canvasPoint);
    // The catalogue was emptied or replaced: nothing shown belongs to it any
    // more (viewers, preview, lists, header filter, status line).
    void ForgetPreview();
    void OnPreviewLeftButtonDown(QPoint canvasPoint);
    void UpdateViewCommands();
    void AddCompareCommands(QMenu& view);
    // Viewers of the patient's series (the shown one first), tiled and linked.
    void OpenSideBySide();
    // The shown series beside the matching series of the patient's prior study, linked.
    void CompareWithPrior();

    void OnSaveBmp();
    std::string SaveFolder() const;
    // How the preview shows the series now: the mode, and the window of
    // the DICOM window mode.
    DisplayChoice PreviewDisplay(const CTarnImageInfo& series);
    void ShowPreviewMenu(QPoint globalAt);
    void OnDisplayModeChanged();
    void OnExportLocal();
    void OnExportDicom();
    void OnSend();
    void OnOnlineDatabase();
    // The online cache's study folders enter the catalogue as a drop would.
    // Series that did not come whole are marked incomplete.
    void OnRetrievedFolders(const std::vector<std::string>& folders,
                            const std::vector<std::string>& incompleteSeries);

    // Preview playback and stepping.
    int ImageCount(int series) const;
    bool CurrentSeriesExists() const;
    void ShowPreviewImage(int series, int image);
    void StartPreviewPlayback();
    void StopPreviewPlayback();
    void OnPlay();
    void OnStep(int delta);
    void StepPreview(SliceStep step);
    // Enter or the corner icon: a viewer on the image the preview shows.
    void OpenViewerOnShown();
    void ShowImageIndex();

    void LaunchUpdater();
    void StartUpdateCheck();
    // Help > Check for Updates at Start: on unless the user turned it off.
    static bool CheckAtStart();
    static void SetCheckAtStart(bool on);
    static constexpr const char* kCheckAtStartSetting = "Update/CheckAtStart";
    void OnUpdateChecked();

    platform::QtUiCalls m_uiCalls;
    std::unique_ptr<platform::Prompts> m_ownPrompts;
    UncoveredPrompts m_uncoveredPrompts;  // over the given prompts or m_ownPrompts
    platform::Prompts* m_prompts;
    platform::QtMessageSink m_sink{this};
    platform::TitleListener m_titleListener{this};

    std::unique_ptr<CTarnCatalog> m_pCatalogue;
    std::unique_ptr<DisplaySetting> m_display;  // outlives the viewers, which borrow it
    WindowedRenderer m_previewRenderer;
    // The DICOM window of the previewed series, and the series and image
    // count it was worked out for.
    struct PreviewWindow {
        int series = -1;
        int count = 0;
        VoiWindow window;
    };
    std::optional<PreviewWindow> m_previewWindow;
    QWidget* m_client = nullptr;  // child widgets below are owned by Qt's parent chain
    std::unique_ptr<WindowLayout> m_layout;
    QCheckBox* m_chkSeriesTime = nullptr;
    QCheckBox* m_chkSeriesNo = nullptr;
    QCheckBox* m_chkInstanceNumber = nullptr;
    QCheckBox* m_chkSliceLocation = nullptr;
    QCheckBox* m_chkSequenceName = nullptr;
    QCheckBox* m_chkProtocolName = nullptr;
    CTarnListCtrl* m_listPatients = nullptr;
    CTarnListCtrl* m_listSeries = nullptr;
    CTarnListCtrl* m_listInfo = nullptr;
    QLabel* m_staticStatus = nullptr;
    QLineEdit* m_editImageIndex = nullptr;
    QLineEdit* m_editFolder = nullptr;
    QLineEdit* m_editFilter = nullptr;
    QCheckBox* m_chkExportWholeSequence = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QPushButton* m_btnScan = nullptr;
    PreviewPane* m_previewFrame = nullptr;
    CButtonST* m_btnPlay = nullptr;
    CButtonST* m_btnPrevious = nullptr;
    CButtonST* m_btnNext = nullptr;
    CButtonST* m_btnSaveBmp = nullptr;
    CButtonST* m_btnClearFilter = nullptr;
    CButtonST* m_btnSearch = nullptr;
    QAction* m_actOpenViewer = nullptr;
    QAction* m_actReformat = nullptr;
    QAction* m_actSideBySide = nullptr;
    QAction* m_actPrior = nullptr;
    QIcon m_hWindowIcon;

    // The icon at the picture's top-left corner that opens a viewer.
    struct CornerIcon {
        QPoint centre;
        QSize size{20, 20};
        bool hover = false;
        QImage hovered, normal;  // its pictures
    };
    const QColor m_previewBackground = QColor::fromRgba(0xFFC0C0FF);
    QImage m_previewBitmap;  // the canvas, made at the first draw
    QPixmap m_previewCache;  // what the frame shows; null until rendered
    QImage m_noImage;
    CornerIcon m_cornerIcon;
    PreviewPlacement m_placement;
    bool m_bPictureShown = false;  // a picture of an existing series is on the canvas

    UpdateRequest m_updateRequest;
    std::string m_strFolder;
    std::unique_ptr<CTarnProgressBar> m_progressDlg;
    std::unique_ptr<CLoadingBox> m_loadingBox;
    // The job on the catalogue: a scan, a single file, a disc plan or a sequence export.
    std::unique_ptr<platform::Job> m_catalogueJob;
    std::unique_ptr<platform::Job> m_pUpdateThread;
    // Headers of shown images read from their own files, one read at a time.
    HeaderCache m_headerCache;
    std::unique_ptr<platform::Job> m_headerJob;
    std::shared_ptr<ImageHeader> m_headerRead;  // filled by m_headerJob
    std::shared_ptr<const TagTable> m_headerDictionary;
    std::string m_headerWanted;  // the file whose header the list waits for
    int m_nHeaderImage = 0;      // the image whose header the list shows
    std::uintptr_t m_nHeaderReads = 0;
    ViewerManager* m_viewers = nullptr;  // a child of this window
    QPointer<QDialog> m_onlineDlg;       // owned by Qt as this window's child

    bool m_bThreadRunning = false;
    bool m_bUpdateCheckRunning = false;
    bool m_bCancelPending = false;
    bool m_bScanning = false;  // the running worker is a scan (not an export)
    // The disc or tree being opened: looked for by a job, then scanned; kept
    // until the scan's end tells what was missing.
    std::shared_ptr<TreePlan> m_treePlan;
    std::string m_strSaveFolder;       // of the last save as BMP
    std::string m_strExportBase;       // of the running whole-series save
    std::string m_strScannedFolder;    // of a plain scan, for the offer to read its tree
    std::size_t m_outcomesBefore = 0;  // outcomes of earlier scans the catalogue keeps
    const int m_nPlayTimerId = 1;
    int m_playTimer = 0;  // Qt's id of timer m_nPlayTimerId while it runs
    int m_nCurrentImage = 0;
    int m_nShownImage = 0;          // the image the preview shows; a pass runs one ahead of it
    int m_nCurrentSeries = 0;       // a series of the catalogue, whatever row shows it
    std::vector<int> m_seriesRows;  // the series each row of the series list shows
    int m_patientFilter = -1;       // the patient whose series the list shows; -1: all
    const int m_nPlayPeriod = 100;
    bool m_bPlaying = false;
    version::Version m_nVersion{1, 1, 6};
    bool m_bForwardingKey = false;  // a series-list key on its way to the list
    const bool m_bCheckForUpdates;
    const std::string m_strProgramFolder;
};

}  // namespace corvane
