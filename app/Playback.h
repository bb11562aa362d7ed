#pragma once
// Control over what the viewing area shows: pause, step, speed and zoom as actions with keys
// (working while the file list or the viewing area has the focus, and in the viewing area's menu),
// a bar over the bottom of the viewing area with the frame, its time, the speed and a slider, and
// the facts of the animation as a tooltip. The work is done by the engine's presentation and the
// image control; this only wires controls to them.

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QSlider;

namespace tbx {

class TGIFImage;
class TImageControl;
class TScrollBox;

// The bar over the bottom of the viewing area.
class TPlaybackBar final : public QWidget {
    Q_OBJECT
public:
    explicit TPlaybackBar(QWidget* parent);
    QLabel* Text;
    QSlider* Slider;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TPlaybackControls final : public QObject {
    Q_OBJECT
public:
    // The actions work while list or box (or a control inside it) has the focus.
    TPlaybackControls(QWidget* list, TScrollBox* box, TImageControl* image);

    QAction* Pause;
    QAction* NextFrame;
    QAction* PreviousFrame;
    QAction* Faster;
    QAction* Slower;
    QAction* NormalSpeed;
    QAction* Fit;
    QAction* ZoomIn;
    QAction* ZoomOut;
    QAction* NaturalSize;
    // "A file saját tempója": the file's own pace (10 ms a delay unit) instead of the painter's
    // 12 ms; off by default. Checkable; the window remembers it.
    QAction* OwnPace;
    QMenu* Menu;
    TPlaybackBar* Bar;

    // Tells the user in a short line why a key could not act (the window's note).
    std::function<void(const QString&)> Tell;

    // A new picture is on show: it plays, and its facts are told.
    void PictureShown();
    // Shows or hides the bar and brings its numbers up to date.
    void Refresh();
    // Plays at the file's own pace, or at the painter's; the facts and the bar follow.
    void SetOwnPace(bool on);
    // The milliseconds of a delay unit as the picture plays.
    int UnitMs() const;
    // Fitted into the viewing area, or at its own size; the speed in percent. Set from the
    // remembered settings.
    bool Fitted() const;
    // Now: the picture on show is sized at once, else from the next picture shown on.
    void SetFitted(bool on, bool now = true);
    int32_t SpeedPercent() const;
    void SetSpeedPercent(int32_t percent);

signals:
    // The user changed the fit, the zoom, the speed or the pace.
    void ViewChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TGIFImage* Picture() const;
    // The picture when it is an animation on show (drawn at least once), else none.
    TGIFImage* Animation();
    void Say(const char* text) const;
    // The pace to the picture's presentation, the facts to the tooltips.
    void TellFacts();
    void Step(int direction);
    void StepTo(int frame);
    void SetSpeed(int percent);
    void Zoom(int steps);

    TScrollBox* box_;
    TImageControl* image_;
    bool hovered_ = false;
};

}  // namespace tbx
