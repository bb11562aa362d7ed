// The viewer's playing controls driven through the window: the keys on the file list and on the
// viewing area, the menu of the viewing area, the bar and the tooltip, fitting and zooming; and
// Space and Del keep their meaning.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "AppTestSupport.h"
#include "app/FolderTree.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Playback.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "gif/GifBytes.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPresentation.h"
#include "gif/display/GIFStepper.h"

using namespace tbx;
using apptest::TRecordingDialogs;
using gifbytes::Builder;
using gifbytes::Bytes;

namespace {

Builder WithTable(int width, int height) {
    Builder g;
    g.Header().Screen(width, height, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    return g;
}

// Four frames of 2 x 1 in red, green, blue and yellow, 36 ms each, looping forever.
Bytes FourColours() {
    Builder g = WithTable(2, 1);
    g.Loop(0);
    for (uint8_t index : {0, 1, 2, 3}) g.GraphicControl(1 << 2, 3, 0).SimpleImage(2, 1, {index, index});
    return g.Trailer().b;
}

const QRgb kColours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};

class PlaybackTest : public ::testing::Test {
protected:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form {std::unique_ptr<TDialogService>(dialogs)};
    apptest::TTempFolder folder;

    void SetUp() override {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void Show(const std::vector<std::string>& paths, int row = 0) {
        TStringList names;
        for (const auto& p : paths) names.Add(p);
        form.ListBoxKepek->AppendStrings(names);
        form.AllFiles.AddStrings(names);
        const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
        QTest::qWait(20);
    }
    TGIFPresentation& Presented() { return Presentation(*dynamic_cast<TGIFImage*>(form.Kep->Picture().Graphic())); }
    int Position() { return Presented().Stepper ? Presented().Stepper->Position() : -2; }
    QRgb Shown() { return form.Kep->grab().toImage().pixel(0, 0); }
    void Key(QWidget* to, Qt::Key key) { QTest::keyClick(to, key); }
};

TEST_F(PlaybackTest, KeysOnTheListPauseStepAndChangeTheSpeed) {
    Show({folder.Write("four.gif", FourColours())});
    QWidget* list = form.ListBoxKepek;
    list->setFocus();
    Key(list, Qt::Key_P);
    ASSERT_TRUE(Presented().Paused);
    const int at = Position();
    QTest::qWait(150);
    EXPECT_EQ(Position(), at);  // paused: no frame comes
    EXPECT_EQ(Shown(), kColours[at]);
    // Steps go round both ends and show what playing forward shows.
    std::vector<int> steps;
    for (Qt::Key key : {Qt::Key_Period, Qt::Key_Period, Qt::Key_Period, Qt::Key_Period, Qt::Key_Comma, Qt::Key_Comma}) {
        Key(list, key);
        steps.push_back(Position());
        EXPECT_EQ(Shown(), kColours[Position()]);
    }
    const int n = 4;
    EXPECT_EQ(steps, (std::vector<int> {(at + 1) % n, (at + 2) % n, (at + 3) % n, at, (at + 3) % n, (at + 2) % n}));
    EXPECT_TRUE(Presented().Paused);
    EXPECT_TRUE(form.Playback->Bar->isVisible());  // paused: the bar is up
    EXPECT_TRUE(form.Playback->Bar->Text->text().startsWith(QString("%1 / 4").arg(Position() + 1)));
    // P again: it plays on from there.
    Key(list, Qt::Key_P);
    EXPECT_FALSE(Presented().Paused);
    const int from = Position();
    QTRY_VERIFY_WITH_TIMEOUT(Position() != from, 2000);

    std::vector<int32_t> speeds;
    for (Qt::Key key : {Qt::Key_BracketRight, Qt::Key_BracketRight, Qt::Key_BracketRight, Qt::Key_BracketRight,
                        Qt::Key_Backslash, Qt::Key_BracketLeft, Qt::Key_BracketLeft, Qt::Key_BracketLeft}) {
        Key(list, key);
        speeds.push_back(Presented().SpeedPercent);
    }
    EXPECT_EQ(speeds, (std::vector<int32_t> {150, 200, 400, 400, 100, 50, 25, 25}));
    EXPECT_EQ(Presented().CurrentPainter ? Presented().CurrentPainter->SpeedPercent.load() : 25, 25);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(PlaybackTest, SpaceAndDelStillSelectAndRemove) {
    Show({folder.Write("four.gif", FourColours()), folder.Write("other.gif", FourColours())});
    QWidget* list = form.ListBoxKepek;
    list->setFocus();
    Key(list, Qt::Key_P);
    Key(list, Qt::Key_Space);
    ASSERT_EQ(form.SelectedFiles.Count(), 1);
    Key(list, Qt::Key_Down);  // the arrows still move through the list
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 1);
    form.RBSort->setEnabled(true);
    form.RBSort->click();
    form.ListBoxKepek->SetItemIndex(0);
    list->setFocus();
    dialogs->Answers = {TDialogService::TAnswer::Yes};
    Key(list, Qt::Key_Delete);
    EXPECT_EQ(form.SelectedFiles.Count(), 0);
}

TEST_F(PlaybackTest, TheViewingAreaTakesTheKeysAndItsMenuOffersTheSameCommands) {
    Show({folder.Write("four.gif", FourColours())});
    // A click in the viewing area gives it the focus; its keys work there.
    QTest::mouseClick(form.Kep, Qt::LeftButton, {}, QPoint(1, 0));
    ASSERT_TRUE(form.ScrollBoxKep->hasFocus() || form.ScrollBoxKep->isAncestorOf(QApplication::focusWidget()));
    Key(form.ScrollBoxKep, Qt::Key_P);
    EXPECT_TRUE(Presented().Paused);
    Key(form.ScrollBoxKep, Qt::Key_F);
    EXPECT_EQ(form.Kep->size(), QSize(400, 200));  // 2 x 1 enlarged 200 times to fit 401 x 349
    Key(form.ScrollBoxKep, Qt::Key_0);
    EXPECT_EQ(form.Kep->size(), QSize(2, 1));

    // The menu lists every command with its key, in Hungarian.
    QMenu* menu = form.Playback->Menu;
    QStringList entries;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) entries << a->text() + " " + a->shortcut().toString();
    EXPECT_EQ(entries, (QStringList {QString::fromUtf8("Szünet / folytatás P"), QString::fromUtf8("Következő kép ."),
                                     QString::fromUtf8("Előző kép ,"), "Gyorsabban ]", "Lassabban [",
                                     QString::fromUtf8("Eredeti sebesség \\"), QString::fromUtf8("Igazítás a területhez / eredeti méret F"),
                                     QString::fromUtf8("Nagyítás +"), QString::fromUtf8("Kicsinyítés -"), QString::fromUtf8("Eredeti méret 0"),
                                     QString::fromUtf8("A file saját tempója ")}));
    // A right click opens it; its entries do what the keys do.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(1, 0), form.Kep->mapToGlobal(QPoint(1, 0)));
    QApplication::sendEvent(form.Kep, &click);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    const int at = Position();
    form.Playback->NextFrame->trigger();
    EXPECT_EQ(Position(), (at + 1) % 4);
    form.Playback->ZoomIn->trigger();
    EXPECT_EQ(form.Kep->size(), QSize(4, 2));
    form.Playback->ZoomOut->trigger();
    EXPECT_EQ(form.Kep->size(), QSize(2, 1));
    // The keys belong to the list and the viewing area only.
    form.Forras->setFocus();
    Key(form.Forras, Qt::Key_Plus);
    EXPECT_EQ(form.Kep->size(), QSize(2, 1));
}

TEST_F(PlaybackTest, FittingKeepsTheAspectRatioAndTheChoiceStaysForOtherFiles) {
    // Logical screens of 4000 x 3000 and 4 x 4 (one small frame each: what counts is the size).
    Builder large = WithTable(4000, 3000);
    large.SimpleImage(2, 2, {0, 1, 2, 3});
    Builder small = WithTable(4, 4);
    small.SimpleImage(4, 4, Bytes(16, 1));
    Show({folder.Write("large.gif", large.Trailer().b), folder.Write("small.gif", small.Trailer().b)});
    ASSERT_EQ(form.Kep->size(), QSize(4000, 3000));
    form.ListBoxKepek->setFocus();
    Key(form.ListBoxKepek, Qt::Key_F);
    EXPECT_EQ(form.Kep->size(), QSize(401, 300));
    // Another file keeps the choice: a 4 x 4 picture is enlarged 87 times.
    Key(form.ListBoxKepek, Qt::Key_Down);
    QTest::qWait(20);
    EXPECT_EQ(form.lblWidhtNum->text(), "4");
    EXPECT_EQ(form.Kep->size(), QSize(348, 348));
    const QImage shown = form.Kep->grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), kColours[1]);
    EXPECT_EQ(shown.pixel(347, 347), kColours[1]);
    Key(form.ListBoxKepek, Qt::Key_F);
    EXPECT_EQ(form.Kep->size(), QSize(4, 4));
    Key(form.ListBoxKepek, Qt::Key_F);
    Key(form.ListBoxKepek, Qt::Key_0);
    EXPECT_EQ(form.Kep->size(), QSize(4, 4));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(PlaybackTest, TheBarScrubsAndTheTooltipTellsTheFacts) {
    Show({folder.Write("four.gif", FourColours()), folder.Write("still.gif", WithTable(1, 1).SimpleImage(1, 1, {2}).Trailer().b)});
    const QString facts = form.ScrollBoxKep->toolTip();
    for (const char* line : {"Egy kör: 0,14 mp", "Ismétlés: végtelen", "Képek: 4", "Késleltetés: 36 – 36 ms", "Képkocka/mp: 27,8",
                             "Átlátszóság: nincs", "Váltottsoros: nincs"})
        EXPECT_TRUE(facts.contains(QString::fromUtf8(line))) << line << " in " << facts.toStdString();
    EXPECT_EQ(form.Kep->toolTip(), facts);
    // Dragging the slider steps to the frame and pauses.
    form.Playback->Refresh();
    QSlider* slider = form.Playback->Bar->Slider;
    slider->setValue(2);
    EXPECT_TRUE(Presented().Paused);
    EXPECT_EQ(Position(), 2);
    EXPECT_EQ(Shown(), kColours[2]);
    EXPECT_TRUE(form.Playback->Bar->Text->text().contains(QString::fromUtf8("3 / 4   0,07 / 0,14 mp")));
    // A still shows no bar and tells no facts; the next animation plays again.
    const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(1));
    QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_FALSE(form.Playback->Bar->isVisible());
    EXPECT_TRUE(form.ScrollBoxKep->toolTip().isEmpty());
    EXPECT_FALSE(Presented().Paused);
}

// "A file saját tempója": off by default, the facts tell the file's own pass beside the one it
// plays; on, the picture plays 10 ms a unit, the speed steps scale that, and the choice is
// remembered.
TEST(OwnPace, AnOptionOfTheViewingAreaMenuRememberedWithTheFactsOfBothPaces) {
    apptest::TTempFolder folder;
    const QString file = QString::fromStdString(folder.Path() + "/settings.ini");
    const std::string four = folder.Write("four.gif", FourColours());
    const auto show = [&](TForm1& form) {
        TStringList names;
        names.Add(four);
        form.ListBoxKepek->AppendStrings(names);
        form.ListBoxKepek->SetItemIndex(0);
        form.ListBoxKepekClick();
        form.show();
        form.Kep->repaint();
    };
    {
        TForm1 form {std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file)};
        show(form);
        TGIFPresentation& presented = Presentation(*dynamic_cast<TGIFImage*>(form.Kep->Picture().Graphic()));
        EXPECT_FALSE(form.Playback->OwnPace->isChecked());
        EXPECT_EQ(presented.UnitMs, DelayUnitMs);
        QString facts = form.ScrollBoxKep->toolTip();
        EXPECT_TRUE(facts.startsWith(QString::fromUtf8("Egy kör: 0,14 mp\nA file saját tempója: egy kör 0,12 mp, késleltetés 30 – 30 ms\n")))
            << facts.toStdString();
        form.Playback->OwnPace->trigger();
        EXPECT_EQ(presented.UnitMs, FileDelayUnitMs);
        // The painter playing it takes the pace too (once the window has painted it).
        ASSERT_TRUE(QTest::qWaitFor([&] { return presented.CurrentPainter != nullptr; }));
        EXPECT_EQ(presented.CurrentPainter->UnitMs.load(), FileDelayUnitMs);
        // Both are the same now: told once.
        facts = form.ScrollBoxKep->toolTip();
        EXPECT_TRUE(facts.contains(QString::fromUtf8("Egy kör: 0,12 mp\n"))) << facts.toStdString();
        EXPECT_TRUE(facts.contains(QString::fromUtf8("Késleltetés: 30 – 30 ms"))) << facts.toStdString();
        EXPECT_FALSE(facts.contains(QString::fromUtf8("saját"))) << facts.toStdString();
        // The speed steps are relative to the pace: 2x of 30 ms.
        form.Playback->Faster->trigger();
        form.Playback->Faster->trigger();
        EXPECT_EQ(presented.SpeedPercent, 200);
        EXPECT_EQ(presented.UnitMs, FileDelayUnitMs);
        EXPECT_EQ(TSettings(file).OwnPace(), std::optional<bool>(true));
    }
    TForm1 again {std::make_unique<TRecordingDialogs>(), std::make_unique<TSettings>(file)};
    EXPECT_TRUE(again.Playback->OwnPace->isChecked());
    show(again);
    EXPECT_EQ(Presentation(*dynamic_cast<TGIFImage*>(again.Kep->Picture().Graphic())).UnitMs, FileDelayUnitMs);
    again.Playback->OwnPace->trigger();
    EXPECT_EQ(TSettings(file).OwnPace(), std::optional<bool>(false));
}

}  // namespace
