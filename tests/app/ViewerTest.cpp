// Viewing: a click on a list entry shows the file at the top-left of the viewing area with its
// numbers, transparent over the chosen colour; the list switch remembers a position per list; a
// broken file leaves the previous picture on show; the opening animation is on show at start.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <set>

#include "AppTestSupport.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/StoredPicture.h"
#include "app/Unit1.h"
#include "gif/GifBytes.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPresentation.h"

using namespace tbx;
using apptest::TRecordingDialogs;
using gifbytes::Builder;
using gifbytes::Bytes;

namespace {

// A global table of four plain colours: red, green, blue, yellow.
Builder WithTable(int width, int height) {
    Builder g;
    g.Header().Screen(width, height, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    return g;
}

Bytes Pixels(int width, int height, const Bytes& pixels, int transparent = -1) {
    Builder g = WithTable(width, height);
    if (transparent >= 0) g.GraphicControl(1, 0, transparent);
    return g.SimpleImage(width, height, pixels).Trailer().b;
}

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

class ViewerTest : public ::testing::Test {
protected:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form {std::unique_ptr<TDialogService>(dialogs)};
    apptest::TTempFolder folder;

    void SetUp() override {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void AddFiles(const std::vector<std::string>& paths) {
        TStringList names;
        for (const auto& p : paths) names.Add(p);
        form.ListBoxKepek->AppendStrings(names);
        form.AllFiles.AddStrings(names);
    }
    void ClickRow(int row) {
        const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
    QImage Shown() { return form.Kep->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QStringList Numbers() {
        return {form.lblWidhtNum->text(), form.lblHeightNum->text(), form.lblFrameNum->text(), form.lblSizeNum->text()};
    }
};

TEST_F(ViewerTest, AClickShowsTheFileAtTheTopLeftWithItsNumbersTransparentOverTheChosenColour) {
    const Bytes still = Pixels(3, 2, {0, 1, 2, 3, 0, 1});
    const Bytes transparent = Pixels(2, 2, {0, 1, 1, 2}, 1);
    AddFiles({folder.Write("still.gif", still), folder.Write("transparent.gif", transparent)});
    dialogs->Colors = {QColor(10, 20, 30)};
    form.btnHatter->click();

    ClickRow(0);
    EXPECT_EQ(form.Kep->geometry(), QRect(0, 0, 3, 2));
    EXPECT_EQ(Numbers(), (QStringList {"3", "2", "1", QString::number(still.size())}));
    QImage shown = Shown();
    const QRgb expected[2][3] = {{Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}, {Rgb(255, 255, 0), Rgb(255, 0, 0), Rgb(0, 255, 0)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(shown.pixel(x, y), expected[y][x]) << x << "," << y;

    ClickRow(1);
    EXPECT_EQ(form.Kep->geometry(), QRect(0, 0, 2, 2));
    EXPECT_EQ(Numbers(), (QStringList {"2", "2", "1", QString::number(transparent.size())}));
    shown = Shown();
    EXPECT_EQ(shown.pixel(0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(1, 0), Rgb(10, 20, 30));  // the transparent index lets the colour through
    EXPECT_EQ(shown.pixel(0, 1), Rgb(10, 20, 30));
    EXPECT_EQ(shown.pixel(1, 1), Rgb(0, 0, 255));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(ViewerTest, TheOpeningAnimationIsOnShowAtStart) {
    // What the engine draws of the stored picture's first frame over the viewing area's colour.
    TGIFImage builtin;
    const auto bytes = StoredKepPicture();
    TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    builtin.LoadFromStream(stream);
    builtin.SetAnimated(false);
    TBitmap expected(132, 114, TPixelFormat::pf32bit);
    expected.Canvas().Brush.Color = RGBColor(0, 0, 102);
    expected.Canvas().FillRect({0, 0, 132, 114});
    builtin.DrawOn(expected.Canvas(), {0, 0, 132, 114});

    const QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(132, 114));
    int differentFromBackground = 0;
    for (int y = 0; y < 114; ++y)
        for (int x = 0; x < 132; ++x) {
            ASSERT_EQ(shown.pixel(x, y) | 0xFF000000u, expected.Row32(y)[x] | 0xFF000000u) << x << "," << y;
            if (shown.pixel(x, y) != Rgb(0, 0, 102)) ++differentFromBackground;
        }
    EXPECT_GT(differentFromBackground, 1000);
}

TEST_F(ViewerTest, EachListRemembersItsPositionAcrossSwitches) {
    // File i is i + 1 pixels wide, so the width label tells which one is on show.
    for (int i = 0; i < 8; ++i) form.AllFiles.Add(folder.Write(std::string("all").append(std::to_string(i)).append(".gif"), Pixels(i + 1, 1, Bytes(static_cast<size_t>(i + 1), 0))));
    for (int i = 0; i < 3; ++i) form.AnimatedFiles.Add(folder.Write(std::string("anim").append(std::to_string(i)).append(".gif"), Pixels(20 + i, 1, Bytes(static_cast<size_t>(20 + i), 1))));
    form.SelectedFiles.Add(form.AllFiles[0]);
    form.ListBoxKepek->AppendStrings(form.AllFiles);
    for (QRadioButton* r : {form.RBOssz, form.RBAni, form.RBSort}) r->setEnabled(true);

    ClickRow(5);
    EXPECT_EQ(form.SavedIndexAll, 5);
    EXPECT_EQ(form.lblWidhtNum->text(), "6");

    form.RBAni->click();
    EXPECT_EQ(form.ListMode, "Anim");
    EXPECT_EQ(form.ListBoxKepek->Count(), 3);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), -1);
    EXPECT_EQ(form.lblWidhtNum->text(), "6");  // nothing selected: the last picture stays
    ClickRow(1);
    EXPECT_EQ(form.SavedIndexAnimated, 1);
    EXPECT_EQ(form.lblWidhtNum->text(), "21");

    form.RBOssz->click();
    EXPECT_EQ(form.ListMode, "Sima");
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 5);
    EXPECT_EQ(form.lblWidhtNum->text(), "6");

    // A remembered position past the end of a list that became shorter selects nothing and is
    // forgotten.
    form.SavedIndexSelected = 4;
    form.RBSort->click();
    EXPECT_EQ(form.ListMode, "Valogatott");
    EXPECT_EQ(form.ListBoxKepek->toolTip(), QString::fromUtf8(" Del -> Törlés a listából "));
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), -1);
    EXPECT_EQ(form.SavedIndexSelected, -1);
    EXPECT_EQ(form.lblWidhtNum->text(), "6");

    form.RBAni->click();
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(form.lblWidhtNum->text(), "21");
    EXPECT_EQ(form.ListBoxKepek->toolTip(), QString::fromUtf8(" Szóköz -> Hozzáadás a válogatott listához "));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(ViewerTest, ABrokenFileLeavesThePreviousPictureOnShowAtTheTopLeft) {
    const Bytes good = Pixels(2, 1, {2, 3});
    AddFiles({folder.Write("good.gif", good), folder.Write("broken.gif", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'}), folder.Path() + "/gone.gif"});
    ClickRow(0);
    const QImage before = Shown();
    form.Kep->move(50, 50);
    ClickRow(1);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0], QString::fromUtf8("Érvénytelen GIF signature."));
    EXPECT_EQ(form.Kep->pos(), QPoint(0, 0));
    EXPECT_EQ(form.SavedIndexAll, 1);
    EXPECT_EQ(Numbers(), (QStringList {"2", "1", "1", QString::number(good.size())}));
    EXPECT_EQ(Shown(), before);
    ClickRow(2);  // a file that cannot be opened goes to the error report too
    EXPECT_EQ(dialogs->Errors.size(), 2u);
    EXPECT_EQ(Shown(), before);
}

TEST_F(ViewerTest, ADragAcrossTheListShowsTheEntryWhereItEnds) {
    AddFiles({folder.Write("one.gif", Pixels(1, 1, {0})), folder.Write("two.gif", Pixels(2, 1, {0, 1})),
              folder.Write("three.gif", Pixels(3, 1, {0, 1, 2}))});
    QWidget* rows = form.ListBoxKepek->viewport();
    const QPoint from = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(0)).center();
    const QPoint to = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(2)).center();
    QTest::mousePress(rows, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), rows->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows, &move);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, to);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 2);
    EXPECT_EQ(form.SavedIndexAll, 2);
    EXPECT_EQ(form.lblWidhtNum->text(), "3");
}

TEST_F(ViewerTest, APictureLargerThanTheAreaIsShownFromItsTopLeftAfterScrolling) {
    const Bytes large = Pixels(700, 700, Bytes(700 * 700, 2));
    AddFiles({folder.Write("one.gif", large), folder.Write("two.gif", large), folder.Write("broken.gif", {'G', 'I', 'F'})});
    QScrollBar* across = form.ScrollBoxKep->horizontalScrollBar();
    QScrollBar* down = form.ScrollBoxKep->verticalScrollBar();
    for (int row : {1, 2}) {
        ClickRow(0);
        ASSERT_GT(across->maximum(), 0);
        ASSERT_GT(down->maximum(), 0);
        across->setValue(across->maximum());
        down->setValue(down->maximum());
        ClickRow(row);  // another picture, or a broken file that leaves this one on show
        EXPECT_EQ(across->value(), 0) << row;
        EXPECT_EQ(down->value(), 0) << row;
        EXPECT_EQ(form.Kep->pos(), QPoint(0, 0)) << row;
    }
    EXPECT_EQ(dialogs->Errors.size(), 1u);
}

}  // namespace

namespace {

// Three frames of 2 x 1, red, green, blue, each on show for 3 units (36 ms), looping forever.
Bytes Animation() {
    Builder g = WithTable(2, 1);
    g.Loop(0);
    for (uint8_t index : {0, 1, 2}) g.GraphicControl(1 << 2, 3, 0).SimpleImage(2, 1, {index, index});
    return g.Trailer().b;
}

TEST_F(ViewerTest, AnAnimatedFilePlaysInTheViewingArea) {
    const Bytes gif = Animation();
    AddFiles({folder.Write("animation.gif", gif), folder.Write("still.gif", Pixels(1, 1, {3}))});
    ClickRow(0);
    EXPECT_EQ(Numbers(), (QStringList {"2", "1", "3", QString::number(gif.size())}));
    std::set<QRgb> seen;
    for (int i = 0; i < 40 && seen.size() < 3; ++i) {
        seen.insert(Shown().pixel(1, 0));
        QTest::qWait(15);
    }
    EXPECT_EQ(seen, (std::set<QRgb> {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}));
    // Another file replaces the animation: its painter stops and the still picture stays.
    ClickRow(1);
    QTest::qWait(100);
    EXPECT_EQ(Shown().pixel(0, 0), Rgb(255, 255, 0));
    auto* picture = dynamic_cast<TGIFImage*>(form.Kep->Picture().Graphic());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Presentation(*picture).ActivePainters->Count(), 0);
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(ViewerTest, AnAnimationTooLargeToDrawIsReportedOnce) {
    // Two small frames on a logical screen above the pixel bound: it loads and shows its numbers;
    // the bitmap an animation is played into cannot be made.
    Builder g;
    g.Header().Screen(65535, 65535, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    g.SimpleImage(1, 1, {0}).SimpleImage(1, 1, {1}).Trailer();
    AddFiles({folder.Write("huge.gif", g.b)});
    ClickRow(0);
    EXPECT_EQ(form.lblWidhtNum->text(), "65535");
    EXPECT_EQ(form.lblFrameNum->text(), "2");
    for (int i = 0; i < 10; ++i) QTest::qWait(20);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0], QString::fromUtf8("Image too large: 65535 x 65535 pixels."));
}

TEST_F(ViewerTest, AFailureOnThePaintersThreadIsReportedInTheWindowOnce) {
    // Nobody waits for a threaded painter: what ends its run in the middle of playing (here a
    // notification that fails at the second frame, as running out of memory would) must still
    // reach the user.
    AddFiles({folder.Write("animation.gif", Animation())});
    ClickRow(0);
    auto* picture = dynamic_cast<TGIFImage*>(form.Kep->Picture().Graphic());
    ASSERT_NE(picture, nullptr);
    Presentation(*picture).FrameDoneHandler = [](TGIFPainter* p) {
        if (p->CurrentFrame == 1) throw EOutOfMemory("Out of memory while playing");
    };
    // The next painter takes the notification.
    Presentation(*picture).HaltCurrentPainter();
    form.Kep->update();
    for (int i = 0; i < 100 && dialogs->Errors.empty(); ++i) QTest::qWait(20);
    QTest::qWait(100);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0], QString::fromUtf8("Out of memory while playing."));
}

}  // namespace
