/*
 * Builds the viewing area's playback and zoom actions, which serve as the area's right-click menu
 * and as shortcuts in both the file list and the area, and a bar at the area's foot that shows the
 * frame, time and speed with a frame slider. Each action works on the shown picture's presentation
 * or on the image control's zoom, then calls Refresh, which hides, fills or places the bar.
 * Changes the caller should keep are reported through ViewChanged, and notes for the user through
 * the optional Tell callback. The pace (the file's own delays or DelayUnitMs) follows the OwnPace
 * check. The hover state comes from an event filter on the box. The constructor calls PictureShown
 * once for the picture the control already holds.
 */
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
#include "gif/display/GIFPainter.h"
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
constexpr char OwnPace[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "A file saját tempója");
constexpr char Frame[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "%1 / %2");
constexpr char Time[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "%1 / %2 mp");
constexpr char Speed[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "%1×");
constexpr char Paused[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "szünet");
constexpr char FactPass[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Egy kör: %1 mp");
constexpr char FactForever[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Ismétlés: végtelen");
constexpr char FactPasses[] = QT_TRANSLATE_N_NOOP("tbx::TPlaybackControls", "Ismétlés: %n kör");
constexpr char FactFrames[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Képek: %1");
constexpr char FactDelays[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Késleltetés: %1 – %2 ms");
// Where the picture plays at the painter's pace: the file's own delays and pass.
constexpr char FactFilePass[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "A file saját tempója: egy kör %1 mp, késleltetés %2 – %3 ms");
constexpr char FactRate[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Képkocka/mp: %1");
constexpr char FactTransparency[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Átlátszóság: %1");
constexpr char FactInterlaced[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Váltottsoros: %1");
// Why a key could not act.
constexpr char NoAnimation[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "A kép nem animált: nincs mit megállítani vagy léptetni.");
constexpr char NoPicture[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Nincs kép a nézetben.");
constexpr char Fastest[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Ez a legnagyobb sebesség (%1×).");
constexpr char Slowest[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Ez a legkisebb sebesség (%1×).");
constexpr char LargestZoom[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Ennél jobban nem nagyítható.");
constexpr char SmallestZoom[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Ennél jobban nem kicsinyíthető.");
constexpr char Yes[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "van");
constexpr char No[] = QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "nincs");
}  // namespace text

// The context matches the one the texts above are marked in, so the stored Hungarian strings are
// the lookup keys.
QString Tr(const char* s) { return QCoreApplication::translate("tbx::TPlaybackControls", s); }

// The decimal separator of the window's language: a comma in Hungarian.
QString Decimal(double value, int decimals) {
    // Formats with a dot and then puts in the translated separator; the source text is a comma, so
    // with no translation 1.5 with one decimal becomes "1,5".
    return QString::number(value, 'f', decimals)
        .replace(QLatin1Char('.'), QCoreApplication::translate("tbx::TPlaybackControls", ",", "decimal separator"));
}

// Milliseconds as seconds with two decimals: 1234 gives "1,23" untranslated.
QString Seconds(int64_t ms) { return Decimal(static_cast<double>(ms) / 1000.0, 2); }

// f as the picture plays, own at the file's own pace (the same when it plays so).
QString FactsText(const TAnimationFacts& f, const TAnimationFacts& own) {
    // The line with the file's own pace is added only when its pass length differs from the chosen
    // pace's. A Passes of 0 means endless repetition, and any other count picks a plural form
    // through %n.
    QStringList lines;
    lines << Tr(text::FactPass).arg(Seconds(f.PassMs));
    if (own.PassMs != f.PassMs)
        lines << Tr(text::FactFilePass).arg(Seconds(own.PassMs)).arg(own.ShortestDelayMs).arg(own.LongestDelayMs);
    lines << (f.Passes == 0 ? Tr(text::FactForever) : QCoreApplication::translate("tbx::TPlaybackControls", text::FactPasses, nullptr, f.Passes));
    lines << Tr(text::FactFrames).arg(f.Frames);
    lines << Tr(text::FactDelays).arg(f.ShortestDelayMs).arg(f.LongestDelayMs);
    lines << Tr(text::FactRate).arg(Decimal(f.FramesPerSecond, 1));
    lines << Tr(text::FactTransparency).arg(Tr(f.Transparency ? text::Yes : text::No));
    lines << Tr(text::FactInterlaced).arg(Tr(f.Interlaced ? text::Yes : text::No));
    return lines.join('\n');
}

// Pixel height of the playback bar; Refresh places it this high at the bottom of the viewport.
constexpr int kBarHeight = 36;

}  // namespace

// White label text over the translucent black that paintEvent fills. The bar stays hidden until
// Refresh finds something to show.
TPlaybackBar::TPlaybackBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    Text = new QLabel(this);
    QPalette pal = Text->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    Text->setPalette(pal);
    Slider = new QSlider(Qt::Horizontal, this);
    // A click on the slider leaves the keyboard focus where it was.
    Slider->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(Text);
    layout->addWidget(Slider, 1);
    hide();
}

void TPlaybackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Alpha 170 lets the picture show through the bar.
    painter.fillRect(rect(), QColor(0, 0, 0, 170));
}

TPlaybackControls::TPlaybackControls(QWidget* list, TScrollBox* box, TImageControl* image)
    : QObject(box), box_(box), image_(image) {
    // The fit zoom and the zoom steps measure against this size.
    image_->FitArea = box->maximumViewportSize();
    Menu = new QMenu(box);
    // Each action gets its shortcuts, is added to the list, the box and the menu, and runs handler
    // with this as context.
    auto make = [&](const char* label, std::initializer_list<QKeySequence> keys, auto handler) {
        auto* action = new QAction(Tr(label), this);
        action->setShortcuts(QList<QKeySequence>(keys));
        // Only while the file list or the viewing area has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // With WidgetWithChildrenShortcut a shortcut works only while its own widget or a child
        // has the focus, so adding the action to both widgets makes it work from either.
        list->addAction(action);
        box->addAction(action);
        Menu->addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Pausing a still picture only tells the user why nothing happens. Refresh then keeps the bar
    // up while paused.
    Pause = make(text::Pause, {QKeySequence(Qt::Key_P)}, [this] {
        if (TGIFImage* animation = Animation()) {
            TGIFPresentation& presentation = Presentation(*animation);
            presentation.SetPaused(!presentation.Paused);
        } else {
            Say(text::NoAnimation);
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
        SetFitted(!Fitted());
        emit ViewChanged();
    });
    ZoomIn = make(text::ZoomIn, {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, [this] { Zoom(1); });
    ZoomOut = make(text::ZoomOut, {QKeySequence(Qt::Key_Minus)}, [this] { Zoom(-1); });
    NaturalSize = make(text::NaturalSize, {QKeySequence(Qt::Key_0)}, [this] {
        image_->SetZoom(TZoom {});
        emit ViewChanged();
    });
    Menu->addSeparator();
    // OwnPace has no shortcut. toggled does the work; triggered comes only from the user or
    // trigger(), not from setChecked, so only a user's choice raises ViewChanged.
    OwnPace = new QAction(Tr(text::OwnPace), this);
    OwnPace->setCheckable(true);
    Menu->addAction(OwnPace);
    connect(OwnPace, &QAction::toggled, this, [this](bool on) { SetOwnPace(on); });
    connect(OwnPace, &QAction::triggered, this, [this] { emit ViewChanged(); });

    // The menu opens on a right click anywhere in the viewing area.
    for (QWidget* w : {static_cast<QWidget*>(box), box->viewport(), box->Client(), static_cast<QWidget*>(image)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) { Menu->popup(w->mapToGlobal(at)); });
    }
    connect(box, &TScrollBox::ZoomWheel, this, [this](int steps) { Zoom(steps); });

    Bar = new TPlaybackBar(box);
    // Moving the slider steps to that frame; Refresh blocks the slider's signals when it sets the
    // value, so that no loop starts.
    connect(Bar->Slider, &QSlider::valueChanged, this, [this](int frame) { StepTo(frame); });
    connect(image, &TImageControl::Changed, this, [this] { Refresh(); });
    // The filter below watches the box's Enter and Leave to know whether the pointer is over the
    // area.
    box->installEventFilter(this);
    PictureShown();
}

// Null when the control shows no picture or its graphic is no TGIFImage.
TGIFImage* TPlaybackControls::Picture() const { return dynamic_cast<TGIFImage*>(image_->Picture().Graphic()); }

// Null unless the picture has at least two frames and animates. A picture that has not been
// painted yet has no stepper, so it is repainted at once; if that still makes none, the result is
// null.
TGIFImage* TPlaybackControls::Animation() {
    TGIFImage* picture = Picture();
    if (!picture || picture->Frames->Count() < 2 || !(picture->PaintOptions & PaintAnimate)) return nullptr;
    // Stepping needs the animation drawn once (it is, unless no repaint came yet).
    if (!Presentation(*picture).Stepper) image_->repaint();
    return Presentation(*picture).Stepper ? picture : nullptr;
}

void TPlaybackControls::PictureShown() {
    // A new picture plays; the speed and the zoom stay.
    if (TGIFImage* picture = Picture()) Presentation(*picture).SetPaused(false);
    TellFacts();
    Refresh();
}

void TPlaybackControls::TellFacts() {
    TGIFImage* picture = Picture();
    const bool animated = picture && picture->Frames->Count() > 1;
    // The picture plays at the pace chosen, from its painter's next wait on.
    if (picture) Presentation(*picture).SetUnitMs(UnitMs());
    // Facts are made twice, at the chosen pace and at the file's own, so that FactsText can add
    // the own-pace line when they differ. A still picture gets an empty tooltip, which removes an
    // earlier one.
    const QString facts =
        animated ? FactsText(AnimationFacts(*picture, false, UnitMs()), AnimationFacts(*picture, false, FileDelayUnitMs)) : QString();
    for (QWidget* w : {static_cast<QWidget*>(box_), static_cast<QWidget*>(image_), static_cast<QWidget*>(Bar)}) w->setToolTip(facts);
}

// The checked OwnPace uses the file's delay unit; otherwise the chosen DelayUnitMs applies.
int TPlaybackControls::UnitMs() const { return OwnPace->isChecked() ? FileDelayUnitMs : DelayUnitMs; }

// Called with a state the check does not have, it only sets the check. toggled then calls back
// with matching states, so TellFacts and Refresh run once.
void TPlaybackControls::SetOwnPace(bool on) {
    if (OwnPace->isChecked() != on) {
        OwnPace->setChecked(on);  // comes back here through toggled
        return;
    }
    TellFacts();
    Refresh();
}

void TPlaybackControls::Say(const char* text) const {
    // Without a Tell callback the note is dropped.
    if (Tell) Tell(Tr(text));
}

void TPlaybackControls::Step(int direction) {
    TGIFImage* animation = Animation();
    if (!animation) {
        Say(text::NoAnimation);
        return;
    }
    const TGIFFrameStepper& stepper = *Presentation(*animation).Stepper;
    // Which frame is next or previous is the stepper's choice.
    StepTo(direction > 0 ? stepper.NextFrame() : stepper.PreviousFrame());
}

void TPlaybackControls::StepTo(int frame) {
    TGIFImage* animation = Animation();
    // A negative frame is ignored.
    if (!animation || frame < 0) return;
    TGIFPresentation& presentation = Presentation(*animation);
    // On the frame already shown while paused nothing is done; during play even the same frame
    // goes through StepTo.
    if (presentation.Stepper->Position() != frame || !presentation.Paused) presentation.StepTo(frame);
    Refresh();
}

void TPlaybackControls::SetSpeed(int direction) {
    TGIFImage* picture = Picture();
    if (!picture) return;
    TGIFPresentation& presentation = Presentation(*picture);
    const int32_t now = presentation.SpeedPercent;
    // Direction 0 resets to 100 percent. At a limit FasterSpeed or SlowerSpeed returns the speed
    // unchanged, which is what the check below detects.
    const int32_t next = direction > 0 ? FasterSpeed(now) : direction < 0 ? SlowerSpeed(now) : 100;
    presentation.SetSpeedPercent(next);
    if (next != now) emit ViewChanged();
    if (next == now && direction != 0) {
        const int32_t percent = now;
        // The decimals fit the value: 300 shows as "3", 250 as "2,5", 125 as "1,25"
        // (untranslated).
        if (Tell) Tell(Tr(direction > 0 ? text::Fastest : text::Slowest).arg(Decimal(percent / 100.0, percent % 100 == 0 ? 0 : percent % 10 == 0 ? 1 : 2)));
    }
    Refresh();
}

void TPlaybackControls::Zoom(int steps) {
    TGIFImage* picture = Picture();
    if (!picture || picture->PictureWidth() <= 0 || picture->PictureHeight() <= 0) {
        Say(text::NoPicture);
        return;
    }
    TZoom zoom = image_->Zoom();
    // Applies one step per wheel notch or key press, each from the previous result, so steps of 3
    // zooms in three times against FitArea.
    for (int i = 0; i < std::abs(steps); ++i)
        zoom = steps > 0 ? tbx::ZoomIn(zoom, picture->PictureWidth(), picture->PictureHeight(), image_->FitArea.width(), image_->FitArea.height())
                         : tbx::ZoomOut(zoom, picture->PictureWidth(), picture->PictureHeight(), image_->FitArea.width(), image_->FitArea.height());
    const TZoom before = image_->Zoom();
    // Only when the steps left both the mode and the fixed zoom unchanged is the user told that a
    // limit was reached; steps of 0 never tell.
    if (steps != 0 && zoom.Mode == before.Mode && zoom.Fixed == before.Fixed) Say(steps > 0 ? text::LargestZoom : text::SmallestZoom);
    image_->SetZoom(zoom);
    emit ViewChanged();
}

bool TPlaybackControls::Fitted() const { return image_->Zoom().Mode == TZoomMode::Fit; }

void TPlaybackControls::SetFitted(bool on, bool now) {
    // Off means the default TZoom, the same natural size the NaturalSize action sets.
    const TZoom zoom = on ? TZoom {TZoomMode::Fit, {}} : TZoom {};
    if (now)
        image_->SetZoom(zoom);
    else
        image_->TakeZoom(zoom);
}

int32_t TPlaybackControls::SpeedPercent() const {
    TGIFImage* picture = Picture();
    // 100 percent when no picture is shown.
    return picture ? Presentation(*picture).SpeedPercent : 100;
}

void TPlaybackControls::SetSpeedPercent(int32_t percent) {
    if (TGIFImage* picture = Picture()) Presentation(*picture).SetSpeedPercent(percent);
    Refresh();
}

bool TPlaybackControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        // Enter shows the bar and Leave hides it unless the picture is paused; the event still
        // goes on to the box.
        hovered_ = event->type() == QEvent::Enter;
        Refresh();
    }
    return QObject::eventFilter(watched, event);
}

void TPlaybackControls::Refresh() {
    TGIFImage* picture = Picture();
    // FindPresentation makes no presentation, so this may be null and every use below checks it.
    TGIFPresentation* presentation = picture ? FindPresentation(*picture) : nullptr;
    const bool animated = picture && picture->Frames->Count() > 1 && (picture->PaintOptions & PaintAnimate);
    const bool paused = presentation && presentation->Paused;
    // The bar shows only for an animating picture, and only while the pointer is over the area or
    // the picture is paused.
    if (!animated || !(hovered_ || paused)) {
        Bar->hide();
        return;
    }
    const TAnimationFacts facts = AnimationFacts(*picture, false, UnitMs());
    // A position below 0 counts as the first frame, since it also indexes FrameStartMs.
    const int position = presentation && presentation->Stepper ? std::max(presentation->Stepper->Position(), 0) : 0;
    const int32_t speed = presentation ? presentation->SpeedPercent : 100;
    // With frame index 2 of 10, start at 450 ms, pass 1200 ms and speed 150, this reads "3 / 10
    // 0,45 / 1,20 mp   1,5×" untranslated.
    QString line = Tr(text::Frame).arg(position + 1).arg(facts.Frames) + QStringLiteral("   ") +
                   Tr(text::Time).arg(Seconds(facts.FrameStartMs[size_t(position)])).arg(Seconds(facts.PassMs)) + QStringLiteral("   ") +
                   Tr(text::Speed).arg(Decimal(speed / 100.0, speed % 100 == 0 ? 0 : speed % 10 == 0 ? 1 : 2));
    if (paused) line += QStringLiteral("   ") + Tr(text::Paused);
    Bar->Text->setText(line);
    {
        // Setting the range and value would otherwise raise valueChanged and step the animation.
        const QSignalBlocker quiet(Bar->Slider);
        Bar->Slider->setRange(0, facts.Frames - 1);
        Bar->Slider->setValue(position);
    }
    const QRect area = box_->viewport()->geometry();
    // QRect's bottom is inclusive: a viewport from y 0 that is 400 high has bottom 399, so the bar
    // starts at 400 - 36 = 364.
    Bar->setGeometry(area.left(), area.bottom() + 1 - kBarHeight, area.width(), kBarHeight);
    Bar->show();
    // Raised above the picture and the area's other children so that it is drawn on top.
    Bar->raise();
}

}  // namespace tbx
