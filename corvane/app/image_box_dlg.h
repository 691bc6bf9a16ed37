#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "corvane/app/display_setting.h"
#include "corvane/app/measure_drawing.h"
#include "corvane/catalogue/catalogue.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/compare/reference_line.h"
#include "corvane/export/picture_file.h"
#include "corvane/imaging/viewer_geometry.h"
#include "corvane/measure/measure_tools.h"
#include "corvane/measure/modality_image.h"
#include "platform/core/prompts.h"
#include "platform/core/window_registry.h"

namespace corvane {

// What a viewer shows of its link with others: the mark in its overlay, how
// it follows, and where the linked viewers' slices cut its image.
struct LinkMarks {
    struct Line {
        ImageSegment segment;
        QString label;
    };
    bool linked = false;
    QString note;  // how it follows, when not by position
    std::vector<Line> lines;
};

// What viewers with linked display share: the DICOM window, the zoom, the
// pan (as fractions of the image, for series of other sizes) and the gain.
struct SharedView {
    std::optional<VoiWindow> window;
    double zoom = 1.0, contrast = 1.0;
    double panX = 0.0, panY = 0.0;
    int recentre = 1;
};

// A viewer window on one series: slice stepping, zoom, pan, contrast, cine,
// navigator, help legend and information overlay. It frees itself when it
// closes and posts kMsgViewerClosed with its slot to its parent.
class CTarnImageBoxDlg : public QDialog {
    Q_OBJECT

  public:
    // The viewer shares series with the catalogue. display is borrowed (the
    // main window's outlives its viewers); without one the viewer keeps its
    // own. prompts, borrowed too, asks where to save the picture; without
    // it the viewer offers no save.
    CTarnImageBoxDlg(SharedSeries series, int image, int slot, platform::WindowHandle parentWindow,
                     QWidget* parent, DisplaySetting* display = nullptr,
                     platform::Prompts* prompts = nullptr);
    // Saves the picture as shown, asking where (offering a name of the
    // suggested format; the name chosen decides).
    void SaveShownPicture(PictureFormat suggested = PictureFormat::Bmp);
    // Saves the series' cine as a movie, asking where: every image through
    // the viewer's window (or scaled, as it shows them), written on a job.
    void SaveCineMovie();
    // The picture as saved: as shown, without the pointer's readout, the
    // legend and the overlay's icon.
    QImage SavedPicture();
    ~CTarnImageBoxDlg() override;

    // 1: a new canvas at the client size; 0: keep the canvas.
    void RedrawViewer(int flag);

    // The size a viewer opens at where the screen has room: 693 x 500 dialog units.
    static QSize DesignedSize();
    static constexpr QSize kMinimumSize{320, 240};
    // "Image Box — patient — series number protocol": viewers told apart.
    static QString TitleOf(const SharedSeries& series);
    // The title anew, for a series found incomplete after it opened.
    void UpdateTitle() { setWindowTitle(TitleOf(m_series)); }

    const CTarnImageView& view() const { return m_view; }
    int image() const { return m_nImage; }
    const SharedSeries& series() const { return m_series; }
    // Shows image `image` (clamped to the series) as a linked step does,
    // without telling imageStepped.
    void ShowImage(int image);
    void SetLinkMarks(LinkMarks marks);
    SharedView SharedViewOf() const;
    // Shows the image as another linked viewer shows its own, without
    // telling viewChanged.
    void TakeView(const SharedView& view);
    const LinkMarks& linkMarks() const { return m_link; }
    bool informationShown() const { return m_bInformation; }
    bool cinePlaying() const { return m_bPlaying; }
    int cineInterval() const { return 1000 / m_nFrameRate; }
    const QImage& canvas() const { return m_canvas; }
    // The nine values of the information overlay, blank ones included.
    QStringList InformationValues() const;
    // The overlay's line naming the display mode (and the window in use, and
    // the gain when it is not 1.0).
    QString DisplayModeText() const;
    DisplayMode displayMode() const { return m_pDisplay->mode(); }
    // The window of the DICOM window mode; none before it first draws.
    const std::optional<VoiWindow>& window() const { return m_window; }
    const ViewerMeasurements& measurements() const { return m_measures; }
    // The shown image's pixels as measurements read them, calibration included.
    const ModalityImage& ShownPixels();
    // The overlay's line for the pixel under the pointer: "X 12  Y 40  -800 HU";
    // empty when the pointer is not over the image.
    QString ProbeText();
    // Writes the shown image's measurements as CSV, asking where.
    void SaveMeasurementsCsv();
    // The image's measurements, with the window shown, as a DICOM
    // presentation state other viewers show on it.
    void SaveMeasurementsState();

  signals:
    // The user stepped to another image (keys, wheel, cine).
    void imageStepped();
    // L: join or leave the linked viewers.
    void linkKeyPressed();
    // The user changed the window, zoom, pan or gain.
    void viewChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    const std::vector<Measurement>* MeasurementsToSave();
    std::optional<std::string> PickMeasurementsFile(const std::string& suffix,
                                                    const std::string& filter);
    int ImageCount() const;
    // Shows image `image` and tells imageStepped when it is another one.
    void StepTo(int image);
    void DrawReferenceLines(QPainter& painter);
    QString ModeAndWindowText() const;
    void ApplyPreset(int key);
    void ShowDisplayMenu(QPoint globalAt);
    void DrawPicture(QPainter& painter, int cw, int ch);
    void DrawNavigator(QPainter& painter, int cw, int ch);
    void DrawLegend(QPainter& painter, QRect area);
    // What a picture is drawn for: the screen, or a file the person keeps.
    enum class Purpose { Screen, Saved };
    void Compose(QImage& canvas, Purpose purpose);
    void DrawInformation(QPainter& painter, QRect area, Purpose purpose);
    void SetTool(MeasureTool tool);
    void AskCalibration(const Measurement& line);
    // The image point under a point of the canvas.
    ImagePoint InImage(QPointF at) const;
    // Image pixels the pointer may miss a measurement by and still take it.
    double HitTolerance() const;
    int MeasureKey() const;

    platform::Prompts* m_prompts;  // borrowed; may be null
    SharedSeries m_series;
    platform::WindowHandle m_hParent;
    int m_nImage;
    int m_nSlot;
    bool m_bLegend = false;
    bool m_bInformation = true;
    bool m_bPanning = false;
    bool m_bZooming = false;
    bool m_bPlaying = false;
    bool m_bWindowing = false;
    bool m_bRightDragged = false;
    std::unique_ptr<DisplaySetting> m_ownDisplay;
    DisplaySetting* m_pDisplay;  // borrowed, or m_ownDisplay
    std::optional<VoiWindow> m_window;
    VoiWindow m_windowAtDragStart;
    WindowedRenderer m_renderer;
    int m_cineTimer = 0;
    const int m_nMargin = kViewerMargin;
    const int m_nFrameRate = 15;
    QPoint m_dragStart{-1, -1};
    double m_zoomAtDragStart = 1.0;
    float m_panAtDragStartX = 0, m_panAtDragStartY = 0;
    CTarnImageView m_view;
    QImage m_canvas;
    QImage m_thumbnail;
    QImage m_infoIcon;
    QRect m_infoIconRect;
    ViewerMeasurements m_measures;
    MeasureLabels m_labels;
    MeasureCache m_results;     // of the measurements on m_pixels
    bool m_bMeasuring = false;  // a left drag of a tool is under way
    std::optional<Calibration> m_userCalibration;
    ModalityImage m_pixels;
    int m_pixelsKey = -1;
    QPointF m_pointer{-1, -1};
    QString m_shownProbe;  // what the overlay's probe line says now
    LinkMarks m_link;
    bool m_bCanvasStale = false;  // the canvas is drawn anew at the next paint
};

}  // namespace corvane
