/*
 * Shows three linked planes of one volume that share a single ReformatState. The panes read and
 * change that state and call back into Changed, which repaints all three and emits changed.
 * Display keys are caught both by the dialog and by an event filter on its children. OfferStacks
 * adds a Stack box whose choice reopens the window through a callback. OpenReformat creates a
 * ReformatOpener, which builds the volume on a job, receives a message when the job ends, then
 * opens the window and frees itself.
 */
#include "corvane/app/reformat_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <cstdlib>
#include <filesystem>

#include "corvane/app/grey_image.h"
#include "corvane/app/viewer_manager.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/job.h"
#include "platform/qt/qt_message_sink.h"

namespace corvane {

CReformatDlg::CReformatDlg(std::shared_ptr<const Volume> volume, const QString& title,
                           platform::Prompts* prompts, QWidget* parent, const ReformatStart& start)
    : QDialog(parent), m_prompts(prompts) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("reformat");
    setWindowTitle("Reformat — " + title);
    m_state.volume = std::move(volume);
    const Volume& v = *m_state.volume;
    // Start values fall back in turn: the start's crosshair, else the volume's centre; the start's
    // window, else the volume's own, else one spanning its low to high values.
    m_state.cross = start.cross.value_or(v.Centre());
    m_state.window = start.window.value_or(v.window.value_or(WindowOfRange(v.low, v.high)));
    m_state.scaled = start.scaled;

    auto* layout = new QGridLayout(this);
    for (PlaneKind kind : {PlaneKind::Axial, PlaneKind::Coronal, PlaneKind::Sagittal}) {
        // Each pane keeps a reference to m_state, so all three see one crosshair, window and slab;
        // the lambda lets a pane announce a change it made.
        auto* pane = new ReformatPane(
            kind, m_state, [this] { Changed(); }, this);
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(pane, &QWidget::customContextMenuRequested, this, [this, kind, pane](QPoint at) {
            auto* menu = new QMenu(this);
            // The menu frees itself once closed, so each right click builds and discards its own.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction("Save as BMP...", this, [this, kind] { SavePane(kind); });
            menu->addAction("Save as PNG or JPEG...", this,
                            [this, kind] { SavePane(kind, PictureFormat::Png); });
            menu->popup(pane->mapToGlobal(at));
        });
        m_panes[std::size_t(kind)] = pane;
    }
    // The panes fill the top row and the bottom-left cell; the controls take the bottom-right
    // cell, and equal stretches keep the four cells the same size.
    layout->addWidget(m_panes[0], 0, 0);
    layout->addWidget(m_panes[1], 0, 1);
    layout->addWidget(m_panes[2], 1, 0);

    auto* controls = new QWidget(this);
    auto* form = new QGridLayout(controls);
    auto* slab = new QDoubleSpinBox(controls);
    slab->setObjectName("slab");
    slab->setRange(0.0, 100.0);
    slab->setSuffix(" mm");
    slab->setToolTip(
        "Slab thickness: Up and Down or the wheel change it, Page Up and Down by 10 mm; 0 shows "
        "one plane");
    auto* mode = new QComboBox(controls);
    mode->setObjectName("slabMode");
    mode->addItems({"Maximum (MIP)", "Minimum (MinIP)", "Mean"});
    mode->setToolTip("How the slab's planes make one picture");
    form->addWidget(new QLabel("Slab", controls), 0, 0);
    form->addWidget(slab, 0, 1);
    form->addWidget(new QLabel("Projection", controls), 1, 0);
    form->addWidget(mode, 1, 1);
    auto* notes = new QLabel(controls);
    notes->setObjectName("notes");
    notes->setWordWrap(true);
    QStringList lines;
    for (const std::string& note : v.notes) lines << QString::fromStdString(note);
    lines << QString("Voxels %1 x %2 x %3 mm")
                 .arg(v.columnSpacing, 0, 'f', 3)
                 .arg(v.rowSpacing, 0, 'f', 3)
                 .arg(v.sliceSpacing, 0, 'f', 3);
    lines << "Left: crosshair  Wheel: step  Right drag: zoom  Ctrl + left: pan  Middle drag: "
             "window  W: scaled | DICOM window  1-5: CT presets, 0: the file's";
    notes->setText(lines.join("\n"));
    form->addWidget(notes, 2, 0, 1, 2);
    // Row 4 takes the spare height, so rows 0 to 3 stay packed at the top; row 3 is left for the
    // Stack box that OfferStacks may add.
    form->setRowStretch(4, 1);
    m_form = form;
    layout->addWidget(controls, 1, 1);
    for (int i = 0; i < 2; ++i) {
        layout->setRowStretch(i, 1);
        layout->setColumnStretch(i, 1);
    }
    connect(slab, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double mm) {
        m_state.slab = mm;
        Changed();
    });
    connect(mode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // The index follows the order of the items added above; any other index, including -1 for
        // no selection, gives Maximum.
        m_state.mode = index == 1   ? SlabMode::Minimum
                       : index == 2 ? SlabMode::Mean
                                    : SlabMode::Maximum;
        Changed();
    });
    // The window's keys reach it whatever has focus, the slab box too.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    m_panes[0]->setFocus();
    // Its designed size where the screen has room, frame and all.
    QSize size(900, 800);
    // The designed size is shrunk only where the screen's free area, less kFrameAllowance, is
    // smaller; the parent's screen is used when there is a parent, else the primary one.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - kFrameAllowance);
    resize(size);
}

bool CReformatDlg::eventFilter(QObject* watched, QEvent* event) {
    // A handled key is swallowed, so the focused child, such as the slab spin box, never sees it.
    if (event->type() == QEvent::KeyPress && HandleKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CReformatDlg::Changed() {
    // A crosshair move changes what every pane shows, so all three repaint, not only the one that
    // was used.
    for (ReformatPane* pane : m_panes) pane->update();
    emit changed();
}

void CReformatDlg::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(*event)) QDialog::keyPressEvent(event);
}

// W and 0-5 without modifiers: the display; anything else is not the window's.
bool CReformatDlg::HandleKey(const QKeyEvent& event) {
    const int key = event.key();
    // Any modifier except the keypad flag sends the key on, so keypad digits work but Ctrl+1 does
    // not.
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    if (key == Qt::Key_W) {
        m_state.scaled = !m_state.scaled;
        Changed();
        return true;
    }
    // Choosing a window leaves scaled display, since the scaled view would not show it.
    if (key >= Qt::Key_0 && key <= Qt::Key_5) {
        m_state.scaled = false;
        const Volume& v = *m_state.volume;
        if (key == Qt::Key_0) {
            m_state.window = v.window.value_or(WindowOfRange(v.low, v.high));
        } else {
            // Keys 1 to 5 pick presets 0 to 4: for example, key 3 gives CtPresets()[2].
            const WindowPreset& p = CtPresets()[std::size_t(key - Qt::Key_1)];
            m_state.window = VoiWindow{p.centre, p.width, VoiFunction::Linear};
        }
        Changed();
        return true;
    }
    return false;
}

void CReformatDlg::SavePane(PlaneKind kind, PictureFormat suggested) {
    if (!m_prompts) return;
    // The offered name lies in HOME, or in the working directory when HOME is unset, and ends in
    // .png or .bmp according to the suggested format.
    const char* home = std::getenv("HOME");
    const std::string name =
        std::string(PlaneName(kind)) + (suggested == PictureFormat::Png ? ".png" : ".bmp");
    const std::optional<std::string> path = m_prompts->PickSaveFile(
        {(std::filesystem::path(home ? home : ".") / name).string(), kPictureFilter});
    if (!path) return;
    // The format follows the chosen path, not the suggestion; the saved picture is the pane drawn
    // at its current size, with its crosshair and text.
    const PictureFile file = PictureFileOf(*path);
    if (!SavePicture(pane(kind)->Shown(), file))
        m_prompts->Tell("The picture could not be saved to " + file.path);
}

void CReformatDlg::OfferStacks(const std::vector<std::string>& stacks, int shown,
                               std::function<void(const ReformatStart&)> reopen) {
    auto* box = new QComboBox(this);
    box->setObjectName("stack");
    box->setToolTip("The file's frames make several stacks (time points, b-values): one at a time");
    for (const std::string& stack : stacks) box->addItem(QString::fromStdString(stack));
    box->setCurrentIndex(shown);
    m_form->addWidget(new QLabel("Stack", this), 3, 0);
    m_form->addWidget(box, 3, 1);
    connect(box, qOverload<int>(&QComboBox::activated), this,
            [this, shown, reopen = std::move(reopen)](int chosen) {
                // activated also fires when the current entry is picked again; that choice is
                // ignored.
                if (chosen == shown) return;
                // The crosshair, window and scaled flag carry over, so the new stack opens where
                // this one was; the window then closes and, being delete-on-close, frees itself.
                reopen({m_state.cross, m_state.window, m_state.scaled, chosen});
                close();
            });
}

namespace {

// Builds a series' volume on a job and opens the window when it is done;
// frees itself then, or with parent (whose closing waits for the job).
class ReformatOpener : public QObject {
  public:
    ReformatOpener(SharedSeries series, platform::Prompts& prompts, QWidget* parent,
                   const ReformatStart& start)
        : QObject(parent),
          m_series(series),
          m_parent(parent),
          m_prompts(prompts),
          m_start(start),
          m_sink(this) {
        // The title is read from the series here, on the GUI thread, before the job starts.
        const CTarnImageInfo& s = *series.Read();
        m_title = QString::fromStdString(s.patientName + " — " + s.seriesNumber + " " +
                                         ShownSeriesName(s));
        m_job = platform::Job::Start(
            [this, series](const platform::StopToken&) {
                m_built = BuildVolume(*series.Read(), m_start.stack);
                return true;
            },
            {m_sink.handle(), kMsgVolumeBuilt});
        // The busy cursor is restored once: in event when the job ends, or in the destructor if
        // the parent deletes this object first.
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~ReformatOpener() override {
        if (m_job) {
            // Waiting keeps the job from writing m_built after this object is gone.
            m_job->Wait();
            QApplication::restoreOverrideCursor();
        }
    }

  protected:
    bool event(QEvent* event) override {
        // Every other event goes to QObject; a user message means the job has ended.
        if (event->type() != platform::UserMessageEvent::Type()) return QObject::event(event);
        const std::string failure = m_job->Failure();
        // Dropping the job first means the later destructor neither waits nor restores the cursor
        // a second time.
        m_job.reset();
        QApplication::restoreOverrideCursor();
        if (!failure.empty()) {
            m_prompts.Tell("The series could not be reformatted: " + failure);
        } else if (m_built.volume) {
            auto* dialog = new CReformatDlg(m_built.volume, m_title, &m_prompts, m_parent, m_start);
            if (!m_built.stacks.empty()) {
                // The reopen callback copies the series and parent and borrows prompts, so it
                // stays usable after this opener has been deleted.
                dialog->OfferStacks(m_built.stacks, m_start.stack,
                                    [series = m_series, &prompts = m_prompts,
                                     parent = m_parent](const ReformatStart& start) {
                                        OpenReformat(series, prompts, parent, start);
                                    });
            }
            dialog->show();
            // Linked viewers show where its planes cut them.
            if (m_parent)
                if (auto* viewers =
                        m_parent->findChild<ViewerManager*>(QString(), Qt::FindDirectChildrenOnly))
                    viewers->AddReformat(dialog);
        } else {
            m_prompts.Tell(m_built.refusal);
        }
        // Deletion is deferred because this object is still inside its own event handler.
        deleteLater();
        return true;
    }

  private:
    SharedSeries m_series;
    QWidget* m_parent;
    platform::Prompts& m_prompts;
    ReformatStart m_start;
    platform::QtMessageSink m_sink;
    QString m_title;
    VolumeOutcome m_built;
    // m_job is declared last, so it is created after m_sink, whose handle it is given, and
    // destroyed before the other members.
    std::unique_ptr<platform::Job> m_job;
};

}  // namespace

void OpenReformat(const SharedSeries& series, platform::Prompts& prompts, QWidget* parent,
                  const ReformatStart& start) {
    // An empty series builds nothing and shows no message.
    if (!series.Holds()) return;
    // The opener is owned by parent and frees itself with deleteLater when its job ends, so its
    // pointer is not kept here.
    new ReformatOpener(series, prompts, parent, start);
}

}  // namespace corvane
