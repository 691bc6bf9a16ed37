#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <array>
#include <vector>

#include "corvane/app/display_setting.h"
#include "corvane/app/image_box_dlg.h"
#include "corvane/app/reformat_dlg.h"
#include "corvane/catalogue/catalogue.h"
#include "platform/core/prompts.h"
#include "platform/core/window_registry.h"

namespace corvane {

// The viewers the main window opened, up to 128, in their slots: opens,
// places and closes them, links them so they scroll together and show
// where each other's slices lie, and tiles them on the screen.
class ViewerManager : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t kMostViewers = 128;

    // owner: the main window, beside which viewers open and whose handle
    // their closing is posted to. display and prompts are borrowed and
    // outlive the viewers.
    ViewerManager(QWidget* owner, platform::WindowHandle ownerHandle, DisplaySetting& display,
                  platform::Prompts& prompts);

    // A viewer on image `image` of the series, cascaded on the owner's
    // screen, in front; null (and the user told) when 128 are open.
    CTarnImageBoxDlg* Open(SharedSeries series, int image);
    void CloseAll();
    // A viewer closed (its kMsgViewerClosed): its slot is free.
    void Forget(std::size_t slot);
    int Count() const;
    std::vector<CTarnImageBoxDlg*> Viewers() const;
    void UpdateTitles();

    // Links the viewer with the linked ones, or takes it out. Viewers of
    // one patient link; each keeps where it is as the images it lines up at.
    void ToggleLink(CTarnImageBoxDlg* viewer);
    // Links every open viewer of the patient of the viewer in front (or
    // of the first one).
    void LinkAll();
    bool Linked(const CTarnImageBoxDlg* viewer) const;
    // Links the viewers, lined up where each stands, and the others follow
    // the first.
    void LinkTogether(const std::vector<CTarnImageBoxDlg*>& viewers);
    // A reformat window: linked viewers of its frame of reference show
    // where its three planes through the crosshair cut them.
    void AddReformat(CReformatDlg* reformat);

    // Tiles the open viewers over the owner's screen: those of `first` in
    // its order, then the others in slot order.
    void Tile(const std::vector<CTarnImageBoxDlg*>& first = {});
    // Linked viewers of one modality share their window, zoom, pan and gain.
    void SetLinkDisplay(bool on) { linkDisplay_ = on; }
    bool linkDisplay() const { return linkDisplay_; }

  private:
    int SlotOf(const CTarnImageBoxDlg* viewer) const;
    void Link(int slot);
    void Unlink(int slot);
    // The leader was stepped: every other linked viewer in its plane shows
    // the matching image.
    void Follow(int leader);
    // The leader's window, zoom and pan to the linked viewers of its modality.
    void ShareView(int leader);
    void UpdateNotes();
    // Each linked viewer's marks: its note, and where the other linked
    // viewers' slices (and the reformat windows' planes) cut its image.
    void UpdateMarks();
    QMargins FrameMargins() const;

    QWidget* owner_;
    platform::WindowHandle ownerHandle_;
    DisplaySetting& display_;
    platform::Prompts& prompts_;
    std::array<QPointer<CTarnImageBoxDlg>, kMostViewers> viewers_;
    // Of a linked viewer: the image it showed when the link was last made
    // (series in other frames of reference line up there).
    std::array<int, kMostViewers> anchors_{};
    std::array<bool, kMostViewers> linked_{};
    std::array<QString, kMostViewers> notes_;
    std::vector<QPointer<CReformatDlg>> reformats_;
    bool following_ = false;  // a linked step is being passed on
    bool linkDisplay_ = false;
};

}  // namespace corvane
