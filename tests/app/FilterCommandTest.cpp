// The lists narrowed and ordered by the files' facts, through the window: Space and the copy
// work on what is shown, positions keep to their files, and clearing brings back the lists, texts
// and counts exactly; and the selection without the files that show the same as an earlier one.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "AppTestSupport.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ListBox.h"
#include "app/Unit1.h"

using namespace tbx;
using apptest::FolderNames;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;

namespace {

// Drives the main window through a fixture that writes five small GIFs into a source folder, picks
// the target and source trees and runs the search, so every test starts from the same found list
// with the list box focused. Filters reach the form only through the recording dialog service:
// Filter queues one TFactsFilter and then triggers actFilter. The tests read back the shown items,
// the current entry and the count labels. In the first test each expectation depends on the state
// left by the step before it, so the order of the steps matters.
class FilterCommandTest : public ::testing::Test {
protected:
    // The form takes ownership through the unique_ptr below, and this raw pointer stays usable for
    // queuing answers and reading records while form lives. It must be declared before form,
    // because members initialise in declaration order.
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form {std::unique_ptr<TDialogService>(dialogs)};
    TTempFolder source;
    TTempFolder target;
    std::string a, b, c, d, e;

    void SetUp() override {
        // A fixed clock, so the log file written by the copy gets the predictable name checked in
        // the first test.
        form.LocalClock = [] { return TLocalDateTime {2024, 3, 5, 9, 7, 3, 412}; };
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // The target is chosen before any file exists, and the source only after all five are
        // written, so the search run by btnKeres finds every one of them.
        ASSERT_TRUE(form.Cel->SelectPath(target.Path()));
        a = source.Write("a.gif", TinyGif(1));
        b = source.Write("b.gif", TinyGif(5));
        c = source.Write("c.gif", TinyGif(3));
        d = source.Write("d.gif", TinyGif(4));
        e = source.Write("e.gif", TinyGif(2));
        ASSERT_TRUE(form.Forras->SelectPath(source.Path()));
        form.btnKeres->click();
        form.ListBoxKepek->setFocus();
    }
    void ClickRow(int row) {
        // visualRect is in viewport coordinates, so the click goes to the viewport, at the row's
        // centre.
        const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
    std::vector<std::string> Items() { return form.ListBoxKepek->Model()->Items(); }
    std::string OnShow() { return form.ListBoxKepek->Item(form.ListBoxKepek->ItemIndex()); }
    // Only the minimum of the frames is set, and each call queues one answer and runs the command
    // once.
    void Filter(std::optional<int64_t> minFrames) {
        TFactsFilter f;
        f.Frames.Min = minFrames;
        dialogs->Filters.push_back(f);
        form.actFilter->trigger();
    }
};

TEST_F(FilterCommandTest, FilterOrderSpaceAndCopyWorkOnWhatIsShownAndClearingRestoresTheLists) {
    const std::vector<std::string> all {a, b, c, d, e};
    ASSERT_EQ(Items(), all);
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("5"));
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("3"));
    EXPECT_FALSE(form.lblView->isVisible());
    ClickRow(1);
    ASSERT_EQ(OnShow(), b);

    // A minimum of 3 keeps b, c and d, whose TinyGif numbers are 5, 3 and 4, and drops a and e, so
    // the found count reads 3 of the 5.
    Filter(3);
    EXPECT_EQ(Items(), (std::vector<std::string> {b, c, d}));
    EXPECT_EQ(OnShow(), b) << "the position keeps to its file";
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("3 / 5"));
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("3 / 3"));
    EXPECT_TRUE(form.lblView->isVisible());
    EXPECT_TRUE(form.lblView->text().startsWith(QString::fromUtf8("Szűrő: képek ≥ 3")));

    // By frames, the most first.
    form.actOrder[static_cast<int>(TOrderKey::Frames)]->trigger();
    // Descending by that number gives b 5, d 4, c 3, and b stays current because the position
    // follows the file, not the row.
    form.actDescending->trigger();
    EXPECT_EQ(Items(), (std::vector<std::string> {b, d, c}));
    EXPECT_EQ(OnShow(), b);
    // Row 1 now holds d, so Space adds d rather than c, which sat on row 1 before the reordering.
    ClickRow(1);
    QTest::keyClick(form.ListBoxKepek, Qt::Key_Space);
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string> {d}));
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("1"));

    form.RBAni->click();
    EXPECT_EQ(Items(), (std::vector<std::string> {b, d, c}));
    // Only d, the one selected file, reaches the target, together with the log named from the
    // fixed clock.
    form.btnKezd->click();
    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string> {"20240305_090703_log.csv", "d.gif"}));
    EXPECT_EQ(Items(), (std::vector<std::string> {b, d, c})) << "the copy shows the list as it is shown";

    // A filter that leaves nothing, then none.
    Filter(100);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("0 / 5"));
    // The filter is cleared while the animated list is shown, and ordering by search position
    // ascending then brings back b, c, d, the order in which the search found them.
    form.actClearFilter->trigger();
    form.actOrder[static_cast<int>(TOrderKey::Search)]->trigger();
    form.actAscending->trigger();
    EXPECT_EQ(Items(), (std::vector<std::string> {b, c, d}));
    form.RBOssz->click();
    EXPECT_EQ(Items(), all);
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("5"));
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("3"));
    EXPECT_FALSE(form.lblView->isVisible());
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(FilterCommandTest, AFilterHoldsForTheNextSearchAndACancelledDialogChangesNothing) {
    // A minimum of 4 keeps only b 5 and d 4.
    Filter(4);
    ASSERT_EQ(Items(), (std::vector<std::string> {b, d}));
    form.actFilter->trigger();  // cancelled
    EXPECT_EQ(Items(), (std::vector<std::string> {b, d}));
    // sub/f.gif exists only for the second search, which looks into subfolders because ChekSubDir
    // is checked.
    const std::string f = source.Write("sub/f.gif", TinyGif(6));
    form.ChekSubDir->setChecked(true);
    form.btnKeres->click();
    // The new search adds to the earlier results instead of replacing them, so b and d pass the
    // standing filter twice, and f passes too with 6.
    EXPECT_EQ(Items(), (std::vector<std::string> {b, d, b, d, f}));
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("5 / 7"));
}

TEST_F(FilterCommandTest, TheSamePicturesLeaveTheSelectionAndFilesThatDoNotLoadStay) {
    // copy of b.gif has the same content as b, and the two broken files are alike but do not load.
    const std::string copy = source.Write("copy of b.gif", TinyGif(5));
    const std::string broken = source.Write("broken.gif", apptest::NotAGif());
    const std::string broken2 = source.Write("broken2.gif", apptest::NotAGif());
    for (const std::string& p : {b, c, copy, broken, broken2}) form.SelectedFiles.Add(p);
    // Only copy leaves. b comes earlier in the selection and stays, and the two broken files stay
    // although they are alike, because they do not load.
    form.actRemoveSame->trigger();
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string> {b, c, broken, broken2}));
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("4"));
    // The removed files are listed in one dialog, each line beginning with the removed file's
    // path.
    ASSERT_EQ(dialogs->Lists.size(), 1u);
    ASSERT_EQ(dialogs->Lists[0].size(), 1);
    EXPECT_TRUE(dialogs->Lists[0][0].startsWith(QString::fromStdString(copy)));
    EXPECT_TRUE(dialogs->Informations.back().startsWith(QString::fromUtf8("1 file kivéve a válogatásból")));
    EXPECT_TRUE(form.btnKeres->isEnabled());
    EXPECT_TRUE(form.RBOssz->isEnabled());
}

}  // namespace
