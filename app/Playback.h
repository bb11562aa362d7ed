#pragma once
// Control over what the viewing area shows: pause, step, speed and zoom as actions with keys
// (working while the file list or the viewing area has the focus, and in the viewing area's menu),
// a bar over the bottom of the viewing area with the frame, its time, the speed and a slider, and
// the facts of the animation as a tooltip. The work is done by the engine's presentation and the
// image control; this only wires controls to them.

#include <QObject>
#include <QWidget>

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
    QMenu* Menu;
    TPlaybackBar* Bar;

    // A new picture is on show: it plays, and its facts are told.
    void PictureShown();
    // Shows or hides the bar and brings its numbers up to date.
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TGIFImage* Picture() const;
    // The picture when it is an animation on show (drawn at least once), else none.
    TGIFImage* Animation();
    void Step(int direction);
    void StepTo(int frame);
    void SetSpeed(int percent);
    void Zoom(int steps);

    TScrollBox* box_;
    TImageControl* image_;
    bool hovered_ = false;
};

}  // namespace tbx
