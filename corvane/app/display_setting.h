#pragma once

#include <QObject>
#include <memory>

class QMenu;

#include "corvane/catalogue/series_display.h"

namespace corvane {

// The display mode every preview and viewer follows. The main window's is
// remembered between runs in the user's settings; one made without a
// settings key lives only as long as its owner.
class DisplaySetting : public QObject {
    Q_OBJECT

  public:
    DisplaySetting() = default;
    // The mode last chosen, read from the user's settings and written back
    // on every change.
    static std::unique_ptr<DisplaySetting> Remembered();

    DisplayMode mode() const { return m_mode; }
    void SetMode(DisplayMode mode);
    void Toggle();

  signals:
    void changed();

  private:
    DisplayMode m_mode = DisplayMode::Scaled;
    bool m_bRemembered = false;
};

// Adds the two modes to menu as a checked choice that follows setting
// (borrowed for the menu's life).
void AddDisplayModeActions(QMenu& menu, DisplaySetting& setting);

// The caption of a mode, as the overlay and the menus name it.
const char* DisplayModeName(DisplayMode mode);

}  // namespace corvane
