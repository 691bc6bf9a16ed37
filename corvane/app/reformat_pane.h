#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "corvane/imaging/display_window.h"
#include "corvane/reformat/planes.h"

namespace corvane {

// What the three panes of a reformat window share: the volume, the
// crosshair's patient point, the window (or the scaled display, the
// volume's whole range) and the slab.
struct ReformatState {
    std::shared_ptr<const Volume> volume;
    Vec3 cross{};
    VoiWindow window;
    bool scaled = false;
    VoiWindow Shown() const { return scaled ? WindowOfRange(volume->low, volume->high) : window; }
    double slab = 0.0;  // mm; 0 is one plane
    SlabMode mode = SlabMode::Maximum;
};

// One plane kind of a reformat window: the plane through the crosshair,
// fitted with its true millimetre aspect, the crosshair, the edge letters
// and the crosshair's place. Left click or drag moves the crosshair, the
// wheel steps the plane a voxel, right drag zooms, Ctrl + left drag pans,
// middle drag windows. changed is called after the shared state changed.
class ReformatPane : public QWidget {
  public:
    ReformatPane(PlaneKind kind, ReformatState& state, std::function<void()> changed,
                 QWidget* parent);
    const PlaneGrid& grid() const { return m_grid; }
    double zoom() const { return m_zoom; }
    // The plane as the pane shows it now, overlay and all.
    QImage Shown();
    // Widget point of a patient point, and back (on the crosshair's plane).
    QPointF WidgetPointOf(const Vec3& patient) const;
    Vec3 PatientAt(QPointF at) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    double PlaneIndex() const;
    const QImage& Picture();
    QRectF PictureRect() const;
    void Draw(QPainter& painter);

    PlaneKind m_kind;
    ReformatState& m_state;
    std::function<void()> m_changed;
    PlaneGrid m_grid;
    double m_zoom = 1.0;
    QPointF m_pan{0, 0};
    // What the picture was made from, to make it again only when that changes.
    struct PictureMadeOf {
        double index = -1, slab = -1;
        SlabMode mode = SlabMode::Maximum;
        VoiWindow window;
        bool operator==(const PictureMadeOf& o) const {
            return index == o.index && slab == o.slab && mode == o.mode && window == o.window;
        }
    };
    PictureMadeOf m_pictureOf;
    QImage m_picture;
    Qt::MouseButton m_dragging = Qt::NoButton;
    bool m_panning = false;
    QPoint m_dragStart;
    double m_zoomAtStart = 1.0;
    QPointF m_panAtStart;
    VoiWindow m_windowAtStart;
};

}  // namespace corvane
