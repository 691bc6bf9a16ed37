#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/app/reformat_pane.h"
#include "corvane/app/window_layout.h"
#include "corvane/export/picture_file.h"
#include "platform/core/prompts.h"

class QGridLayout;
class QLabel;

namespace corvane {

class SharedSeries;

// Where a reformat window starts: opened from a viewer, at the centre of
// the image it shows and in its display (scaled, or the window it shows it
// with); else at the centre of the volume and through the series' own window.
struct ReformatStart {
    std::optional<Vec3> cross;
    std::optional<VoiWindow> window;
    bool scaled = false;
    int stack = 0;  // of an enhanced file whose frames make several
};

// Axial, coronal and sagittal planes of a series side by side, linked by
// one crosshair, with one window and a slab projection. Frees itself when
// it closes.
class CReformatDlg : public QDialog {
    Q_OBJECT

  public:
    // prompts is borrowed (asks where to save a pane); title names the series.
    CReformatDlg(std::shared_ptr<const Volume> volume, const QString& title,
                 platform::Prompts* prompts, QWidget* parent, const ReformatStart& start = {});

    const ReformatState& state() const { return m_state; }
    ReformatPane* pane(PlaneKind kind) const { return m_panes[std::size_t(kind)]; }
    // Saves a pane as shown, asking where (offering a name of the suggested
    // format; the name chosen decides).
    void SavePane(PlaneKind kind, PictureFormat suggested = PictureFormat::Bmp);
    // A Stack box for a file whose frames make several stacks (stacks, the
    // one shown): choosing another calls reopen with it and where the
    // crosshair and window are, and closes this window.
    void OfferStacks(const std::vector<std::string>& stacks, int shown,
                     std::function<void(const ReformatStart&)> reopen);

  signals:
    // The crosshair, window or slab changed.
    void changed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool HandleKey(const QKeyEvent& event);
    void Changed();

    ReformatState m_state;
    platform::Prompts* m_prompts;
    QGridLayout* m_form = nullptr;
    std::array<ReformatPane*, 3> m_panes{};
};

// Builds the series' volume as a job and then opens a reformat window on
// it beside parent, or tells the user why the series cannot be a volume.
// prompts is borrowed and must outlive parent.
void OpenReformat(const SharedSeries& series, platform::Prompts& prompts, QWidget* parent,
                  const ReformatStart& start = {});

}  // namespace corvane
