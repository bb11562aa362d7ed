#include "app/Playback.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>

#include "app/ImageControl.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFPlayback.h"
#include "gif/display/GIFPresentation.h"
#include "gif/display/GIFStepper.h"

namespace tbx {
namespace {

// The window's texts of this part, in one place.
namespace text {
constexpr char Pause[] = "Szünet / folytatás";
constexpr char NextFrame[] = "Következő kép";
constexpr char PreviousFrame[] = "Előző kép";
constexpr char Faster[] = "Gyorsabban";
constexpr char Slower[] = "Lassabban";
constexpr char NormalSpeed[] = "Eredeti sebesség";
constexpr char Fit[] = "Igazítás a területhez / eredeti méret";
constexpr char ZoomIn[] = "Nagyítás";
constexpr char ZoomOut[] = "Kicsinyítés";
constexpr char NaturalSize[] = "Eredeti méret";
constexpr char Frame[] = "%1 / %2";
constexpr char Time[] = "%1 / %2 mp";
constexpr char Speed[] = "%1×";
constexpr char Paused[] = "szünet";
constexpr char FactPass[] = "Egy kör: %1 mp";
constexpr char FactForever[] = "Ismétlés: végtelen";
constexpr char FactPasses[] = "Ismétlés: %1 kör";
constexpr char FactFrames[] = "Képek: %1";
constexpr char FactDelays[] = "Késleltetés: %1 – %2 ms";
constexpr char FactRate[] = "Képkocka/mp: %1";
constexpr char FactTransparency[] = "Átlátszóság: %1";
constexpr char FactInterlaced[] = "Váltottsoros: %1";
constexpr char Yes[] = "van";
constexpr char No[] = "nincs";
}  // namespace text

QString Tr(const char* s) { return QString::fromUtf8(s); }

// Decimal comma, as the window's language writes numbers.
QString Decimal(double value, int decimals) { return QString::number(value, 'f', decimals).replace('.', ','); }

QString Seconds(int64_t ms) { return Decimal(static_cast<double>(ms) / 1000.0, 2); }

QString FactsText(const TAnimationFacts& f) {
    QStringList lines;
    lines << Tr(text::FactPass).arg(Seconds(f.PassMs));
    lines << (f.Passes == 0 ? Tr(text::FactForever) : Tr(text::FactPasses).arg(f.Passes));
    lines << Tr(text::FactFrames).arg(f.Frames);
    lines << Tr(text::FactDelays).arg(f.ShortestDelayMs).arg(f.LongestDelayMs);
    lines << Tr(text::FactRate).arg(Decimal(f.FramesPerSecond, 1));
    lines << Tr(text::FactTransparency).arg(Tr(f.Transparency ? text::Yes : text::No));
    lines << Tr(text::FactInterlaced).arg(Tr(f.Interlaced ? text::Yes : text::No));
    return lines.join('\n');
}

constexpr int kBarHeight = 36;

}  // namespace

TPlaybackBar::TPlaybackBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    Text = new QLabel(this);
    QPalette pal = Text->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    Text->setPalette(pal);
    Slider = new QSlider(Qt::Horizontal, this);
    Slider->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(Text);
    layout->addWidget(Slider, 1);
    hide();
}

void TPlaybackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 170));
}

TPlaybackControls::TPlaybackControls(QWidget* list, TScrollBox* box, TImageControl* image)
    : QObject(box), box_(box), image_(image) {
    image_->FitArea = box->maximumViewportSize();
    Menu = new QMenu(box);
    auto make = [&](const char* label, std::initializer_list<QKeySequence> keys, auto handler) {
        auto* action = new QAction(Tr(label), this);
        action->setShortcuts(QList<QKeySequence>(keys));
        // Only while the file list or the viewing area has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        list->addAction(action);
        box->addAction(action);
        Menu->addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Pause = make(text::Pause, {QKeySequence(Qt::Key_P)}, [this] {
        if (TGIFImage* animation = Animation()) {
            TGIFPresentation& presentation = Presentation(*animation);
            presentation.SetPaused(!presentation.Paused);
        }
        Refresh();
    });
    NextFrame = make(text::NextFrame, {QKeySequence(Qt::Key_Period)}, [this] { Step(1); });
    PreviousFrame = make(text::PreviousFrame, {QKeySequence(Qt::Key_Comma)}, [this] { Step(-1); });
    Menu->addSeparator();
    Faster = make(text::Faster, {QKeySequence(Qt::Key_BracketRight)}, [this] { SetSpeed(1); });
    Slower = make(text::Slower, {QKeySequence(Qt::Key_BracketLeft)}, [this] { SetSpeed(-1); });
    NormalSpeed = make(text::NormalSpeed, {QKeySequence(Qt::Key_Backslash)}, [this] { SetSpeed(0); });
    Menu->addSeparator();
    Fit = make(text::Fit, {QKeySequence(Qt::Key_F)}, [this] {
        image_->SetZoom(image_->Zoom().Mode == TZoomMode::Fit ? TZoom {} : TZoom {TZoomMode::Fit, {}});
    });
    ZoomIn = make(text::ZoomIn, {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, [this] { Zoom(1); });
    ZoomOut = make(text::ZoomOut, {QKeySequence(Qt::Key_Minus)}, [this] { Zoom(-1); });
    NaturalSize = make(text::NaturalSize, {QKeySequence(Qt::Key_0)}, [this] { image_->SetZoom(TZoom {}); });

    // The menu opens on a right click anywhere in the viewing area.
    for (QWidget* w : {static_cast<QWidget*>(box), box->viewport(), box->Client(), static_cast<QWidget*>(image)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) { Menu->popup(w->mapToGlobal(at)); });
    }
    connect(box, &TScrollBox::ZoomWheel, this, [this](int steps) { Zoom(steps); });

    Bar = new TPlaybackBar(box);
    connect(Bar->Slider, &QSlider::valueChanged, this, [this](int frame) { StepTo(frame); });
    connect(image, &TImageControl::Changed, this, [this] { Refresh(); });
    box->installEventFilter(this);
    PictureShown();
}

TGIFImage* TPlaybackControls::Picture() const { return dynamic_cast<TGIFImage*>(image_->Picture().Graphic()); }

TGIFImage* TPlaybackControls::Animation() {
    TGIFImage* picture = Picture();
    if (!picture || picture->Frames->Count() < 2 || !(picture->PaintOptions & PaintAnimate)) return nullptr;
    // Stepping needs the animation drawn once (it is, unless no repaint came yet).
    if (!Presentation(*picture).Stepper) image_->repaint();
    return Presentation(*picture).Stepper ? picture : nullptr;
}

void TPlaybackControls::PictureShown() {
    TGIFImage* picture = Picture();
    const bool animated = picture && picture->Frames->Count() > 1;
    // A new picture plays; the speed and the zoom stay.
    if (picture) Presentation(*picture).SetPaused(false);
    const QString facts = animated ? FactsText(AnimationFacts(*picture)) : QString();
    for (QWidget* w : {static_cast<QWidget*>(box_), static_cast<QWidget*>(image_), static_cast<QWidget*>(Bar)}) w->setToolTip(facts);
    Refresh();
}

void TPlaybackControls::Step(int direction) {
    TGIFImage* animation = Animation();
    if (!animation) return;
    const TGIFFrameStepper& stepper = *Presentation(*animation).Stepper;
    StepTo(direction > 0 ? stepper.NextFrame() : stepper.PreviousFrame());
}

void TPlaybackControls::StepTo(int frame) {
    TGIFImage* animation = Animation();
    if (!animation || frame < 0) return;
    TGIFPresentation& presentation = Presentation(*animation);
    if (presentation.Stepper->Position() != frame || !presentation.Paused) presentation.StepTo(frame);
    Refresh();
}

void TPlaybackControls::SetSpeed(int direction) {
    TGIFImage* picture = Picture();
    if (!picture) return;
    TGIFPresentation& presentation = Presentation(*picture);
    const int32_t now = presentation.SpeedPercent;
    presentation.SetSpeedPercent(direction > 0 ? FasterSpeed(now) : direction < 0 ? SlowerSpeed(now) : 100);
    Refresh();
}

void TPlaybackControls::Zoom(int steps) {
    TGIFImage* picture = Picture();
    if (!picture || picture->PictureWidth() <= 0 || picture->PictureHeight() <= 0) return;
    TZoom zoom = image_->Zoom();
    for (int i = 0; i < std::abs(steps); ++i)
        zoom = steps > 0 ? tbx::ZoomIn(zoom, picture->PictureWidth(), picture->PictureHeight(), image_->FitArea.width(), image_->FitArea.height())
                         : tbx::ZoomOut(zoom, picture->PictureWidth(), picture->PictureHeight(), image_->FitArea.width(), image_->FitArea.height());
    image_->SetZoom(zoom);
}

bool TPlaybackControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        hovered_ = event->type() == QEvent::Enter;
        Refresh();
    }
    return QObject::eventFilter(watched, event);
}

void TPlaybackControls::Refresh() {
    TGIFImage* picture = Picture();
    TGIFPresentation* presentation = picture ? FindPresentation(*picture) : nullptr;
    const bool animated = picture && picture->Frames->Count() > 1 && (picture->PaintOptions & PaintAnimate);
    const bool paused = presentation && presentation->Paused;
    if (!animated || !(hovered_ || paused)) {
        Bar->hide();
        return;
    }
    const TAnimationFacts facts = AnimationFacts(*picture);
    const int position = presentation && presentation->Stepper ? std::max(presentation->Stepper->Position(), 0) : 0;
    const int32_t speed = presentation ? presentation->SpeedPercent : 100;
    QString line = Tr(text::Frame).arg(position + 1).arg(facts.Frames) + QStringLiteral("   ") +
                   Tr(text::Time).arg(Seconds(facts.FrameStartMs[size_t(position)])).arg(Seconds(facts.PassMs)) + QStringLiteral("   ") +
                   Tr(text::Speed).arg(Decimal(speed / 100.0, speed % 100 == 0 ? 0 : speed % 10 == 0 ? 1 : 2));
    if (paused) line += QStringLiteral("   ") + Tr(text::Paused);
    Bar->Text->setText(line);
    {
        const QSignalBlocker quiet(Bar->Slider);
        Bar->Slider->setRange(0, facts.Frames - 1);
        Bar->Slider->setValue(position);
    }
    const QRect area = box_->viewport()->geometry();
    Bar->setGeometry(area.left(), area.bottom() + 1 - kBarHeight, area.width(), kBarHeight);
    Bar->show();
    Bar->raise();
}

}  // namespace tbx
