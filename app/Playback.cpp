#include "app/Playback.h"

#include <QAction>
#include <QCoreApplication>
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

// The window's texts of this part, in one place, marked for lupdate and translated by Tr.
namespace text {
constexpr char Pause[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Szünet / folytatás");
constexpr char NextFrame[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Következő kép");
constexpr char PreviousFrame[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Előző kép");
constexpr char Faster[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Gyorsabban");
constexpr char Slower[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Lassabban");
constexpr char NormalSpeed[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Eredeti sebesség");
constexpr char Fit[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Igazítás a területhez / eredeti méret");
constexpr char ZoomIn[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Nagyítás");
constexpr char ZoomOut[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Kicsinyítés");
constexpr char NaturalSize[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Eredeti méret");
constexpr char Frame[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "%1 / %2");
constexpr char Time[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "%1 / %2 mp");
constexpr char Speed[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "%1×");
constexpr char Paused[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "szünet");
constexpr char FactPass[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Egy kör: %1 mp");
constexpr char FactForever[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Ismétlés: végtelen");
constexpr char FactPasses[] = QT_TRANSLATE_N_NOOP("tbx::TPlaybackControls", "Ismétlés: %n kör");
constexpr char FactFrames[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Képek: %1");
constexpr char FactDelays[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Késleltetés: %1 – %2 ms");
constexpr char FactRate[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Képkocka/mp: %1");
constexpr char FactTransparency[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Átlátszóság: %1");
constexpr char FactInterlaced[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Váltottsoros: %1");
constexpr char Yes[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "van");
constexpr char No[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "nincs");
}  // namespace text

QString Tr(const char* s) { return QCoreApplication::translate("tbx::TPlaybackControls", s); }

// The decimal separator of the window's language: a comma in Hungarian.
QString Decimal(double value, int decimals) {
    return QString::number(value, 'f', decimals)
        .replace(QLatin1Char('.'), QCoreApplication::translate("tbx::TPlaybackControls", ",", "decimal separator"));
}

QString Seconds(int64_t ms) { return Decimal(static_cast<double>(ms) / 1000.0, 2); }

QString FactsText(const TAnimationFacts& f) {
    QStringList lines;
    lines << Tr(text::FactPass).arg(Seconds(f.PassMs));
    lines << (f.Passes == 0 ? Tr(text::FactForever) : QCoreApplication::translate("tbx::TPlaybackControls", text::FactPasses, nullptr, f.Passes));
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
