/*
 * The program's main window: the constructor sets up prompts, the catalogue, the display setting
 * and the viewer manager, then CreateControls builds the menus and child controls and lays them
 * out, and OnInitDialog fills in their starting state. Prompts, the destructor and EndWorker all
 * share m_uiCalls' queue, so calls a worker or the update thread posts are run on this thread even
 * while it waits for them. closeEvent only asks a running catalogue job to stop; the destructor
 * joins it through EndWorker.
 */
#include "corvane/app/tarnbrook_dlg.h"

#include <QCloseEvent>
#include <QDir>
#include <QIntValidator>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "corvane/app/about_dlg.h"
#include "corvane/app/control_ids.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/catalogue/builder.h"
#include "corvane/resources/pictures.h"
#include "corvane/resources/resource_ids.h"
#include "platform/core/program_files.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_prompts.h"

namespace corvane {
// m_ownPrompts is made only when no prompts are passed in, and m_uncoveredPrompts then
// dereferences it, so that initialiser depends on m_ownPrompts being set up first.
CTarnbrookDlg::CTarnbrookDlg(platform::Prompts* prompts, bool checkForUpdates,
                             std::string programFolder, QWidget* parent)
    : QDialog(parent),
      m_ownPrompts(prompts ? nullptr
                           : std::make_unique<platform::QtPrompts>(this, m_uiCalls.queue())),
      m_uncoveredPrompts(prompts ? *prompts : *m_ownPrompts, m_uiCalls.queue()),
      m_prompts(&m_uncoveredPrompts),
      m_pCatalogue(std::make_unique<CTarnCatalog>()),
      m_display(DisplaySetting::Remembered()),
      m_noImage(QString::fromStdString(platform::FindProgramFile("res/noimage.png"))),
      m_strFolder(QDir::homePath().toStdString()),
      m_bCheckForUpdates(checkForUpdates),
      m_strProgramFolder(std::move(programFolder)) {
    // The viewer manager takes m_display and m_prompts by reference, so it is made in the body,
    // after every member initialiser has run.
    m_viewers = new ViewerManager(this, m_sink.handle(), *m_display, *m_prompts);
    // A multi-file scan reads the boxes; before the first one these hold.
    m_pCatalogue->groupByProtocolName = 1;
    m_pCatalogue->groupByInstanceNumber = 1;
    m_pCatalogue->groupBySeriesNumber = 1;
    m_pCatalogue->groupBySeriesTime = 1;
    m_pCatalogue->groupBySequenceName = 1;
    // CreateControls must come first: OnInitDialog sets text and checks on the controls it makes.
    // The checks OnInitDialog sets leave Slice Location and Instance Number clear, unlike the
    // flags just set to 1, until a scan reads the boxes.
    CreateControls();
    OnInitDialog();
}

CTarnbrookDlg::~CTarnbrookDlg() {
    // Viewers close before the worker and update thread are stopped, so none is left showing
    // series from a job being torn down.
    m_viewers->CloseAll();
    StopPreviewPlayback();
    EndWorker();
    if (m_pUpdateThread) {
        // The update thread is asked to stop, then waited for while its queued calls are serviced,
        // so a call it posted does not leave the wait hanging.
        m_pUpdateThread->RequestStop();
        m_pUpdateThread->WaitServicing(m_uiCalls.queue());
    }
}

// Waits for a running worker to end after asking it to stop; questions it
// asks meanwhile are answered on this thread.
void CTarnbrookDlg::EndWorker() {
    if (!m_catalogueJob) return;
    m_catalogueJob->RequestStop();
    // A question still on screen is dismissed so the worker waiting for its answer can reach its
    // stop check.
    m_prompts->DismissOpenQuestion();
    m_catalogueJob->WaitServicing(m_uiCalls.queue());
    // The job is released only after the wait returns, and the running flag cleared with it;
    // closeEvent tests both before asking a job to stop.
    m_catalogueJob.reset();
    m_bThreadRunning = false;
}

void CTarnbrookDlg::CreateControls() {
    setObjectName(QString::number(id::kMainDialog));
    setWindowTitle("Corvane");
    // The program's main window, not a dialog over another.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    QFont dialogFont = font();
    // The font is set before DialogUnits is built from it, so every du.Rect and du.X below scales
    // with this 9-point font.
    dialogFont.setPointSize(9);
    setFont(dialogFont);
    const platform::DialogUnits du(dialogFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu("&File");
    QAction* openFile = file->addAction("Open DICOM File...");
    openFile->setObjectName("openFile");
    openFile->setShortcut(QKeySequence::Open);
    connect(openFile, &QAction::triggered, this, &CTarnbrookDlg::OnOpenFile);
    QAction* scanFolder = file->addAction("Scan DICOM Folder...");
    scanFolder->setObjectName("scanFolder");
    scanFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(scanFolder, &QAction::triggered, this, &CTarnbrookDlg::OnScanFolder);
    QAction* openTree = file->addAction("Open Disc or Folder Tree...");
    openTree->setObjectName(QString::number(id::kCommandOpenTree));
    openTree->setToolTip(
        "Read a patient's disc through its DICOMDIR, or a folder with its sub-folders");
    connect(openTree, &QAction::triggered, this, &CTarnbrookDlg::OnOpenTree);
    file->addSeparator();
    QAction* exportLocal = file->addAction("Export Patient to Local Database");
    exportLocal->setObjectName(QString::number(id::kCommandExportLocal));
    connect(exportLocal, &QAction::triggered, this, &CTarnbrookDlg::OnExportLocal);
    QAction* exportDicom = file->addAction("Export DICOM...");
    exportDicom->setObjectName(QString::number(id::kCommandExportDicom));
    exportDicom->setToolTip(
        "Copy the patient's series as DICOM files with a DICOMDIR, for a disc or a stick; "
        "de-identified if you wish");
    connect(exportDicom, &QAction::triggered, this, &CTarnbrookDlg::OnExportDicom);
    QAction* send = file->addAction("Send Series to Archive...");
    send->setObjectName(QString::number(id::kCommandSend));
    send->setToolTip("Send the shown series to an archive by C-STORE or STOW-RS");
    connect(send, &QAction::triggered, this, &CTarnbrookDlg::OnSend);
    QAction* online = file->addAction("Online Database...");
    online->setObjectName(QString::number(id::kCommandOnlineDatabase));
    connect(online, &QAction::triggered, this, &CTarnbrookDlg::OnOnlineDatabase);
    file->addSeparator();
    QAction* exit = file->addAction("Exit");
    exit->setObjectName(QString::number(id::kCommandExit));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Exit goes through close(), so closeEvent runs just as for the window's close button.
    connect(exit, &QAction::triggered, this, &QDialog::close);
    QMenu* view = menu->addMenu("&View");
    // Enter itself opens the viewer (see keyPressEvent): the menu names it.
    QAction* viewer = view->addAction("Open in Viewer\tEnter");
    viewer->setObjectName("openViewer");
    // Starts disabled; m_actOpenViewer keeps the action so its state can be changed later.
    viewer->setEnabled(false);
    m_actOpenViewer = viewer;
    connect(viewer, &QAction::triggered, this, &CTarnbrookDlg::OpenViewerOnShown);
    QAction* reformat = view->addAction("Reformat (Axial, Coronal, Sagittal)...");
    reformat->setObjectName("reformat");
    reformat->setEnabled(false);
    m_actReformat = reformat;
    reformat->setToolTip("The selected series' planes in patient space, linked by a crosshair");
    connect(reformat, &QAction::triggered, this, [this] {
        // A negative current series is clamped to 0: with m_nCurrentSeries at -1 the reformat
        // opens series 0.
        OpenReformat(m_pCatalogue->ShareSeries(std::max(m_nCurrentSeries, 0)), *m_prompts, this);
    });
    // The compare commands sit in the View menu between Reformat and the display-mode entries.
    AddCompareCommands(*view);
    view->addSeparator();
    AddDisplayModeActions(*view, *m_display);
    view->addSeparator();
    QAction* toggle = view->addAction("Switch Display Mode");
    toggle->setObjectName("toggleDisplayMode");
    toggle->setShortcut(Qt::Key_W);
    connect(toggle, &QAction::triggered, m_display.get(), &DisplaySetting::Toggle);
    QMenu* help = menu->addMenu("&Help");
    QAction* about = help->addAction("About Corvane...");
    about->setObjectName(QString::number(id::kCommandAbout));
    connect(about, &QAction::triggered, this, &CTarnbrookDlg::OnAbout);
    // Builds for distributions leave updating to the package manager.
    if (CORVANE_SELF_UPDATE) {
        help->addSeparator();
        QAction* update = help->addAction("Update...");
        update->setObjectName(QString::number(id::kCommandUpdate));
        connect(update, &QAction::triggered, this, &CTarnbrookDlg::OnUpdate);
        QAction* atStart = help->addAction("Check for Updates at Start");
        atStart->setObjectName("checkAtStart");
        atStart->setCheckable(true);
        // The check mark starts from the stored setting and each toggle is written back through
        // SetCheckAtStart.
        atStart->setChecked(CheckAtStart());
        connect(atStart, &QAction::toggled, this, &CTarnbrookDlg::SetCheckAtStart);
    }
    // With zero margins and spacing the menu bar sits flush above the client widget that holds
    // every other control.
    layout->setMenuBar(menu);
    m_client = new QWidget(this);
    layout->addWidget(m_client);
    QWidget* c = m_client;

    m_btnOpen = platform::PlaceControl(new QPushButton("Open DICOM File", c), id::kOpenFile,
                                       du.Rect(6, 2, 65, 17));
    m_btnScan = platform::PlaceControl(new QPushButton("Scan DICOM folder", c), id::kScanFolder,
                                       du.Rect(71, 2, 80, 17));
    m_editFolder =
        platform::PlaceControl(new QLineEdit(c), id::kFolderEdit, du.Rect(280, 2, 249, 12));
    // The folder edit is hidden but still kept; OnInitDialog writes the home folder into it.
    m_editFolder->hide();
    auto* groupByLabel = new QLabel("Group by:", c);
    // The label is widened by 10 pixels and grown 2 pixels up and down so its text is not cut off
    // in this font.
    groupByLabel->setGeometry(du.Rect(6, 23, 26, 8).adjusted(0, -2, 10, 2));
    // Each check box's rect is grown by 3 pixels up and down and 12 to the right: du.Rect(33, 24,
    // 57, 8) becomes a box 6 pixels taller and 12 wider than its dialog-unit rect.
    auto box = [&](const char* caption, int id, QRect rect) {
        return platform::PlaceControl(new QCheckBox(caption, c), id, rect.adjusted(0, -3, 12, 3));
    };
    m_chkSliceLocation = box("Slice Location", id::kSliceLocation, du.Rect(33, 24, 57, 8));
    m_chkSeriesNo = box("Series No.", id::kSeriesNo, du.Rect(92, 24, 48, 8));
    m_chkInstanceNumber = box("Instance Number", id::kInstanceNumber, du.Rect(144, 24, 66, 8));
    m_chkSeriesTime = box("Series Time", id::kSeriesTime, du.Rect(214, 24, 53, 8));
    m_chkProtocolName = box("Protocol Name", id::kProtocolName, du.Rect(272, 24, 64, 8));
    m_chkSequenceName = box("Sequence Name", id::kSequenceName, du.Rect(341, 24, 70, 8));

    m_listPatients = platform::PlaceControl(
        new CTarnListCtrl({"Patient ID", "Patient Name", "Patient Sex", "Patient DOB"},
                          {100, 200, 100, 100}, c),
        id::kPatientList, du.Rect(6, 35, 359, 72));
    m_listSeries = platform::PlaceControl(
        new CTarnListCtrl({"Series No.", "Protocal Name", "Num. of Img.", "Study Date",
                           "Study Description", "Series Description", "Patient Name"},
                          {100, 250, 150, 90, 200, 200, 160}, c),
        id::kSeriesList, du.Rect(6, 108, 359, 95));
    // Descriptions and the patient a series is of, in sight on a laptop's screen.
    m_listSeries->FitColumnsToWidth(true);
    // This window's event filter also receives the series list's events.
    m_listSeries->installEventFilter(this);
    // The patient list's right-click menu shows the actions added to it, which are the two export
    // commands of the File menu.
    m_listPatients->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_listPatients->addAction(exportLocal);
    m_listPatients->addAction(exportDicom);
    connect(m_listSeries, &QTableWidget::cellClicked, this,
            [this](int row, int) { ChooseSeries(row); });
    connect(m_listPatients, &QTableWidget::cellClicked, this,
            [this](int row, int) { OnPatientChosen(row); });
    m_listPatients->setToolTip(
        "Click a patient to list only their series; click the patient again to list all");

    // Each bitmap names the colour drawn as transparent: white for the search picture, black for
    // the others.
    auto picture = [&](int id, QRect rect, int bitmap, QColor transparent) {
        auto* button = platform::PlaceControl(new CButtonST(c), id, rect);
        button->SetBitmapPicture(ResourceBitmap(bitmap), transparent);
        return button;
    };
    m_btnPrevious = picture(id::kPrevious, du.Rect(6, 205, 17, 16), kBitmapPrevious, Qt::black);
    m_btnPlay = picture(id::kPlay, du.Rect(23, 205, 17, 16), kBitmapPlay, Qt::black);
    m_btnNext = picture(id::kNext, du.Rect(40, 205, 17, 16), kBitmapNext, Qt::black);
    m_editImageIndex =
        platform::PlaceControl(new QLineEdit(c), id::kImageIndex, du.Rect(58, 207, 39, 12));
    m_editImageIndex->setReadOnly(true);
    m_editImageIndex->setAlignment(Qt::AlignCenter);
    m_editImageIndex->setValidator(new QIntValidator(0, 1 << 30, m_editImageIndex));
    m_btnSaveBmp = picture(id::kSaveBmp, du.Rect(196, 205, 76, 16), kBitmapSave, Qt::black);
    m_btnSaveBmp->setText("Save as BMP");
    m_btnSearch = picture(id::kSearch, du.Rect(221, 205, 17, 16), kBitmapSearch, Qt::white);
    // The search button is hidden yet still handed to the layout with the play row.
    m_btnSearch->hide();
    m_chkExportWholeSequence =
        box("Export whole sequence", id::kWholeSequence, du.Rect(275, 209, 88, 8));
    m_previewFrame =
        platform::PlaceControl(new PreviewPane(c), id::kPreviewFrame, du.Rect(6, 224, 359, 194));
    // The preview pane only forwards paint, mouse, resize and context-menu events; the window does
    // the drawing and handling.
    m_previewFrame->onPaint = [this](QPainter& painter) { RepaintPreview(painter); };
    m_previewFrame->onMouseMove = [this](QPoint at) { OnPreviewMouseMove(at); };
    m_previewFrame->onLeftButtonDown = [this](QPoint at) { OnPreviewLeftButtonDown(at); };
    m_previewFrame->onResize = [this] { OnPreviewResized(); };
    m_previewFrame->onContextMenu = [this](QPoint globalAt) { ShowPreviewMenu(globalAt); };
    connect(m_display.get(), &DisplaySetting::changed, this, &CTarnbrookDlg::OnDisplayModeChanged);
    m_editFilter =
        platform::PlaceControl(new QLineEdit(c), id::kFilterEdit, du.Rect(368, 35, 189, 12));
    m_btnClearFilter = picture(id::kClearFilter, du.Rect(558, 33, 16, 15), kBitmapClear, Qt::black);
    m_listInfo = platform::PlaceControl(
        new CTarnListCtrl({"Tag", "Value", "Description"}, {150, 100, 200}, c), id::kHeaderList,
        du.Rect(368, 49, 206, 369));
    // Alternating row colours on the header list only; the other lists keep their defaults.
    m_listInfo->m_crOddRows = QColor(0xFF, 0xFF, 0xFF);
    m_listInfo->m_crEvenRows = QColor(0xC0, 0xFF, 0xC0);
    m_staticStatus =
        platform::PlaceControl(new QLabel("Static", c), id::kStatusLine, du.Rect(6, 420, 542, 14));
    m_staticStatus->setAlignment(Qt::AlignCenter);

    // The group-by captions take the width their font needs.
    const int rowEnd =
        FlowRow({groupByLabel, m_chkSliceLocation, m_chkSeriesNo, m_chkInstanceNumber,
                 m_chkSeriesTime, m_chkProtocolName, m_chkSequenceName},
                du.X(2));
    // The save row is flowed only to fit its captions; its right edge is not needed.
    FlowRow({m_btnSaveBmp, m_chkExportWholeSequence}, du.X(2));
    LayOutClient(du, menu->sizeHint().height(), rowEnd);

    connect(m_btnScan, &QPushButton::clicked, this, &CTarnbrookDlg::OnScanFolder);
    connect(m_btnOpen, &QPushButton::clicked, this, &CTarnbrookDlg::OnOpenFile);
    connect(m_btnPlay, &QAbstractButton::clicked, this, &CTarnbrookDlg::OnPlay);
    connect(m_btnPrevious, &QAbstractButton::clicked, this, [this] { OnStep(-1); });
    connect(m_btnNext, &QAbstractButton::clicked, this, [this] { OnStep(+1); });
    connect(m_editFilter, &QLineEdit::textChanged, this, &CTarnbrookDlg::OnFilterChanged);
    connect(m_btnClearFilter, &QAbstractButton::clicked, this, &CTarnbrookDlg::OnClearFilter);
    connect(m_btnSaveBmp, &QAbstractButton::clicked, this, &CTarnbrookDlg::OnSaveBmp);
    // Hints come last because they set tooltips on controls made above.
    AddHints();
}

// A hint on every control, with the key that does the same where there is one.
void CTarnbrookDlg::AddHints() {
    m_btnOpen->setToolTip("Open one DICOM file (Ctrl+O)");
    m_btnScan->setToolTip(
        "Read every file of a folder (Ctrl+Shift+O); "
        "File > Open Disc or Folder Tree also reads its sub-folders");
    m_btnPrevious->setToolTip("Previous image (Left, Up)");
    m_btnPlay->setToolTip("Play the series, or stop it");
    m_btnNext->setToolTip("Next image (Right, Down)");
    m_editImageIndex->setToolTip("The image shown, counted from 0");
    m_btnSaveBmp->setToolTip("Save the image as the preview shows it as a BMP file");
    m_chkExportWholeSequence->setToolTip("Save every image of the series, one BMP file each");
    m_editFilter->setToolTip(
        "Show only the header rows whose value, name, keyword or tag "
        "holds this text: PatientID, 0028,0010, uid...");
    m_editFilter->setPlaceholderText("Search the header");
    m_btnClearFilter->setToolTip("Clear the search and show the whole header");
    m_listSeries->setToolTip("Click a series to preview it; Enter opens it in a viewer");
    m_listInfo->setToolTip("The header of the image the preview shows");
    m_previewFrame->setToolTip(kPreviewHint);
    const QString groupBy = "Files that differ in %1 go into different series";
    m_chkSliceLocation->setToolTip(groupBy.arg("Slice Location"));
    m_chkSeriesNo->setToolTip(groupBy.arg("Series Number"));
    m_chkInstanceNumber->setToolTip(groupBy.arg("Instance Number"));
    m_chkSeriesTime->setToolTip(groupBy.arg("Series Time"));
    m_chkProtocolName->setToolTip(groupBy.arg("Protocol Name"));
    m_chkSequenceName->setToolTip(groupBy.arg("Sequence Name"));
}

// The default layout is the designed one; a smaller or larger window gives
// its difference to the lists, the preview and the header list. The window
// never shrinks below what keeps every control usable, which fits a
// 1366 x 768 screen with a panel.
void CTarnbrookDlg::LayOutClient(const platform::DialogUnits& du, int menuHeight, int rowEnd) {
    // The designed size is in dialog units, so it grows with the font like every control's place.
    const QSize designed(du.X(582), du.Y(440));
    constexpr double kLeft = 0.6;  // the left column's share of extra width
    // In the left column's anchors, 0.25, 0.25 and 0.5 add up to 1, and each begins at the sum of
    // those above it (0, 0.25, 0.5).
    const Anchor patients{0, 0, kLeft, 0.25};
    const Anchor series{0, 0.25, kLeft, 0.25};
    const Anchor playRow{0, 0.5, 0, 0};
    const Anchor preview{0, 0.5, kLeft, 0.5};
    m_layout = std::make_unique<WindowLayout>(designed);
    m_layout->Add(m_listPatients, patients);
    m_layout->Add(m_listSeries, series);
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_btnPrevious, m_btnPlay, m_btnNext, m_editImageIndex,
                                         m_btnSaveBmp, m_btnSearch, m_chkExportWholeSequence}) {
        m_layout->Add(control, playRow);
    }
    m_layout->Add(m_previewFrame, preview);
    m_layout->Add(m_editFilter, Anchor{kLeft, 0, 1 - kLeft, 0});
    m_layout->Add(m_btnClearFilter, Anchor{1, 0, 0, 0});
    m_layout->Add(m_listInfo, Anchor{kLeft, 0, 1 - kLeft, 1});
    m_layout->Add(m_staticStatus, Anchor{0, 1, 1, 0});
    m_client->installEventFilter(this);
    // The minimum width is the larger of the group-by row's right edge plus 6 units and the
    // designed width less 150 units, so a wide row of captions is never clipped.
    m_client->setMinimumSize(std::max(rowEnd + du.X(6), designed.width() - du.X(150)),
                             designed.height() - du.Y(115));
    // The designed size where the screen has room for it, centred with its
    // frame and title bar on the screen (a dialog would centre its client
    // and leave the title bar above the top of a small screen).
    QSize size(designed.width(), designed.height() + menuHeight);
    // With no screen the window keeps the designed size plus the menu and is not moved.
    if (const QScreen* screen = this->screen()) {
        const QRect free = screen->availableGeometry();
        // The size is capped by the free area less the frame, so a frame added around the capped
        // size still fits the screen.
        size = size.boundedTo(free.size() - kFrameAllowance);
        const QSize outer = size + kFrameAllowance;
        // The max with 0 keeps the left and top edges on the screen when the outer size is larger
        // than the free area.
        move(free.x() + std::max(0, (free.width() - outer.width()) / 2),
             free.y() + std::max(0, (free.height() - outer.height()) / 2));
    }
    resize(size);
}

// Places the controls left to right from their designed places, each at
// least as wide as its text needs; answers the right edge of the last.
int CTarnbrookDlg::FlowRow(std::initializer_list<QWidget*> controls, int gap) {
    int right = 0;
    for (QWidget* control : controls) {
        platform::WidenToText(control);
        // A control moves right only if it would overlap the one before: at x 100 after a right
        // edge of 140 with gap 4 it goes to 144; at x 200 it stays.
        control->move(std::max(control->x(), right + gap), control->y());
        // The right edge is taken after moving, so the next control is measured from this
        // control's new place.
        right = control->x() + control->width();
    }
    return right;
}

void CTarnbrookDlg::OnInitDialog() {
    m_cornerIcon.hovered =
        QImage(QString::fromStdString(platform::FindProgramFile("res/green.png")));
    m_cornerIcon.normal = QImage(QString::fromStdString(platform::FindProgramFile("res/red.png")));
    m_loadingBox = std::make_unique<CLoadingBox>(this);
    m_loadingBox->hide();
    // Enter opens a viewer; it presses none of the window's buttons.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    m_uncoveredPrompts.SetCoveringBox(m_loadingBox.get());
    // The version read here feeds both the window title and the About box.
    version::ReadVersionFile(m_nVersion, *m_prompts,
                             platform::FindProgramFile(version::kVersionFileName));
    // The title is set before Listen, which is handed this title.
    setWindowTitle(QString::fromStdString("Corvane " + version::FormatVersion(m_nVersion)));
    // The updater closes this window by its title; without it nobody asks.
    const QString channelError =
        CORVANE_SELF_UPDATE
            ? m_titleListener.Listen(windowTitle(), QString::fromStdString(m_strProgramFolder))
            : QString();
    // An empty string means either listening started or self-update is off; only a real error is
    // told.
    if (!channelError.isEmpty()) {
        m_prompts->Tell("The updater will not be able to close Corvane: " +
                        channelError.toStdString());
    }
    // The index edit starts at image 0, matching its hint of counting from 0.
    m_editImageIndex->setText("0");
    m_staticStatus->setText(QString());
    m_hWindowIcon = QIcon(QPixmap::fromImage(ResourceBitmap(kIconProgram)));
    setWindowIcon(m_hWindowIcon);

    m_editFolder->setText(QString::fromStdString(m_strFolder));

    m_chkSliceLocation->setChecked(false);
    // Series Number, Series Time, Sequence Name and Protocol Name are checked at start; Slice
    // Location and Instance Number are not.
    m_chkSeriesNo->setChecked(true);
    m_chkInstanceNumber->setChecked(false);
    m_chkSeriesTime->setChecked(true);
    m_chkSequenceName->setChecked(true);
    m_chkProtocolName->setChecked(true);
    // Saving starts out writing every image of the series, not only the one shown.
    m_chkExportWholeSequence->setChecked(true);
    if (CORVANE_SELF_UPDATE) StartUpdateCheck();
}

void CTarnbrookDlg::OnAbout() {
    CAboutDlg about(QString::fromStdString(version::FormatVersion(m_nVersion)), this);
    about.exec();
}

// A load or scan ends with the window: it is told to stop, and nothing it
// would still say has a window to say it in. The worker is joined when the
// window is destroyed.
void CTarnbrookDlg::closeEvent(QCloseEvent* event) {
    m_viewers->CloseAll();
    // Both are checked because EndWorker clears the flag and releases the job together, and a
    // finished job may still be held.
    if (m_bThreadRunning && m_catalogueJob) {
        m_catalogueJob->RequestStop();
        m_prompts->DismissOpenQuestion();
    }
    // The loading box and progress dialog are hidden so neither stays on screen after the window;
    // the progress dialog may not exist.
    m_loadingBox->hide();
    if (m_progressDlg) m_progressDlg->hide();
    QDialog::closeEvent(event);
}

bool CTarnbrookDlg::event(QEvent* event) {
    // User message events are handed to OnUserMessage and reported as handled; every other event
    // goes to QDialog.
    if (event->type() == platform::UserMessageEvent::Type()) {
        OnUserMessage(static_cast<platform::UserMessageEvent*>(event)->message());
        return true;
    }
    return QDialog::event(event);
}

}  // namespace corvane
