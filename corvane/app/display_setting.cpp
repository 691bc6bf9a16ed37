/*
 * Holds the display mode that previews and viewers share and tells listeners of each change
 * through changed(). A setting made by Remembered() also reads and writes the mode in the user's
 * INI settings. Menus get a pair of exclusive checkable actions that set the mode and follow it
 * when it changes elsewhere.
 */
#include "corvane/app/display_setting.h"

#include <QActionGroup>
#include <QMenu>
#include <QSettings>

namespace corvane {
namespace {

constexpr const char* kModeKey = "display/mode";

// ~/.config/Corvane/Corvane.ini
std::unique_ptr<QSettings> UserSettings() {
    // Each call makes a fresh QSettings, whose destructor writes pending changes, so a value set
    // is on disk once the returned object goes away.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Corvane",
                                       "Corvane");
}

}  // namespace

std::unique_ptr<DisplaySetting> DisplaySetting::Remembered() {
    auto setting = std::make_unique<DisplaySetting>();
    const QString stored = UserSettings()->value(kModeKey).toString();
    // Any stored text other than "dicom", including none, gives Scaled.
    setting->m_mode = stored == "dicom" ? DisplayMode::DicomWindow : DisplayMode::Scaled;
    setting->m_bRemembered = true;
    return setting;
}

void DisplaySetting::SetMode(DisplayMode mode) {
    // Setting the mode already held writes nothing and emits no changed().
    if (mode == m_mode) return;
    m_mode = mode;
    if (m_bRemembered) {
        const std::unique_ptr<QSettings> settings = UserSettings();
        settings->setValue(kModeKey, mode == DisplayMode::DicomWindow ? "dicom" : "scaled");
    }
    emit changed();
}

void DisplaySetting::Toggle() {
    SetMode(m_mode == DisplayMode::Scaled ? DisplayMode::DicomWindow : DisplayMode::Scaled);
}

void AddDisplayModeActions(QMenu& menu, DisplaySetting& setting) {
    // The group makes the two checkable actions exclusive.
    auto* group = new QActionGroup(&menu);  // owned by the menu
    for (const DisplayMode mode : {DisplayMode::Scaled, DisplayMode::DicomWindow}) {
        QAction* action = menu.addAction(DisplayModeName(mode));
        action->setObjectName(mode == DisplayMode::Scaled ? "displayScaled" : "displayDicomWindow");
        action->setCheckable(true);
        action->setChecked(setting.mode() == mode);
        action->setActionGroup(group);
        // Choosing an action sets the mode. The second connection, with the action as its context,
        // rechecks the action whenever the mode changes from anywhere, and it ends when the action
        // is destroyed.
        QObject::connect(action, &QAction::triggered, &setting,
                         [&setting, mode] { setting.SetMode(mode); });
        QObject::connect(&setting, &DisplaySetting::changed, action,
                         [action, &setting, mode] { action->setChecked(setting.mode() == mode); });
    }
}

const char* DisplayModeName(DisplayMode mode) {
    return mode == DisplayMode::Scaled ? "Scaled" : "DICOM window";
}

}  // namespace corvane
