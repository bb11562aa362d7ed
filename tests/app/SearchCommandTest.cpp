// The search command through its button: the search over a temporary folder, then the pass that
// opens every found file to count its frames.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <memory>

#include "../gif/CraftedFiles.h"
#include "AppTestSupport.h"
#include "gif/GifBytes.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ListBox.h"
#include "app/Sorter.h"
#include "app/Unit1.h"
#include "gif/GIFImage.h"

using namespace tbx;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;

namespace {

std::vector<std::string> Items(const TStringList& list) { return list.Items(); }

std::vector<std::string> ListBoxItems(TForm1& form) { return form.ListBoxKepek->Model()->Items(); }

bool BusyCursorShown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

bool CommandsEnabled(TForm1& form) {
    return form.btnKeres->isEnabled() && form.RBOssz->isEnabled() && form.RBAni->isEnabled() &&
           form.RBSort->isEnabled();
}

// Runs a step at every pass of the event loop until stopped: the pass pumps events once per
// file, and events posted while the queue is being worked off wait for the next pass.
class TPumpProbe {
public:
    explicit TPumpProbe(std::function<void()> step) : step_(std::move(step)) { Arm(); }
    ~TPumpProbe() { context_.reset(); }
    int Passes() const { return passes_; }

private:
    void Arm() {
        QMetaObject::invokeMethod(
            context_.get(),
            [this] {
                ++passes_;
                step_();
                Arm();
            },
            Qt::QueuedConnection);
    }
    std::function<void()> step_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    int passes_ = 0;
};

class SearchCommandTest : public ::testing::Test {
protected:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form{std::unique_ptr<TDialogService>(dialogs)};
    TTempFolder folder;

    void Search(bool subfolders) {
        form.ChekSubDir->setChecked(subfolders);
        form.btnKeres->click();
    }
    std::string In(const std::string& relative) const { return folder.Path() + "/" + relative; }
};

TEST_F(SearchCommandTest, FindsTheSourceFolderWithOrWithoutSubfolders) {
    const std::vector<uint8_t> broken = apptest::NotAGif();  // skipped by the pass without a word
    for (const char* name : {"a.gif", "B.GIF", "notes.txt", "sub/c.gif", "sub/deeper/d.gif", ".hidden/h.gif",
                             "zed/e.gif"})
        folder.Write(name, broken);

    struct Row {
        const char* name;
        bool computerSelected;
        bool subfolders;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        {"folder alone", false, false, {In("a.gif"), In("B.GIF")}},
        {"with subfolders, files first, depth first, hidden left out",
         false,
         true,
         {In("a.gif"), In("B.GIF"), In("sub/c.gif"), In("sub/deeper/d.gif"), In("zed/e.gif")}},
        {"the computer itself", true, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 f{std::unique_ptr<TDialogService>(d)};
        if (!row.computerSelected) {
            ASSERT_TRUE(f.Forras->SelectPath(folder.Path()));
        }
        f.ChekSubDir->setChecked(row.subfolders);
        QSignalSpy inserts(f.ListBoxKepek->Model(), &QAbstractItemModel::rowsInserted);

        // Twice: successive searches add up in the list box, in AllFiles and in the count.
        for (int round = 1; round <= 2; ++round) {
            f.btnKeres->click();
            std::vector<std::string> expected;
            for (int i = 0; i < round; ++i) expected.insert(expected.end(), row.found.begin(), row.found.end());
            EXPECT_EQ(Items(f.AllFiles), expected);
            EXPECT_EQ(ListBoxItems(f), expected);
            EXPECT_EQ(f.lblBeol->text(), QString::number(expected.size()));
        }
        // The names arrive in one block per search.
        EXPECT_EQ(inserts.count(), row.found.empty() ? 0 : 2);
        EXPECT_EQ(f.lblKi->text(), QStringLiteral("0"));
        EXPECT_TRUE(d->Errors.empty());
        EXPECT_TRUE(CommandsEnabled(f));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(f.ListMode, "Sima");
    }
}

TEST_F(SearchCommandTest, CountsOnlyGoodFilesWithMoreThanTwoFrames) {
    folder.Write("1_broken.gif", apptest::NotAGif());
    folder.Write("2_still.gif", TinyGif(1));
    folder.Write("3_two.gif", TinyGif(2));
    folder.Write("4_three.gif", TinyGif(3));
    folder.Write("5_long_app_block.gif", apptest::GifWithLongAppBlock());
    folder.Write("6_three.gif", TinyGif(3));
    ASSERT_TRUE(form.Forras->SelectPath(folder.Path()));

    // What the window looks like each time the command lets events through.
    struct Seen {
        int found;
        int animated;
        bool commandsEnabled;
        bool busy;
    };
    std::vector<Seen> seen;
    {
        TPumpProbe probe([&] {
            seen.push_back({form.AllFiles.Count(), form.AnimatedFiles.Count(), CommandsEnabled(form), BusyCursorShown()});
        });
        Search(false);
    }
    // First one pass with the busy cursor set and nothing searched yet, so the cursor is on
    // screen before the search; then one pass after every file, skipped files included, with
    // the commands disabled and the cursor still busy.
    const std::vector<int> expectedAnimated = {0, 0, 0, 0, 1, 1, 2};
    ASSERT_EQ(seen.size(), expectedAnimated.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pass " << i);
        EXPECT_EQ(seen[i].found, i == 0 ? 0 : 6);
        EXPECT_EQ(seen[i].animated, expectedAnimated[i]);
        EXPECT_FALSE(seen[i].commandsEnabled);
        EXPECT_TRUE(seen[i].busy);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_EQ(Items(form.AnimatedFiles), (std::vector<std::string>{In("4_three.gif"), In("6_three.gif")}));
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("2"));
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("6"));
    EXPECT_TRUE(dialogs->Errors.empty());
    EXPECT_TRUE(CommandsEnabled(form));
    // The pass leaves the list box as the search filled it.
    EXPECT_EQ(ListBoxItems(form).size(), 6u);

    Search(false);
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("4"));
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("12"));
}

TEST_F(SearchCommandTest, ALargeLogicalScreenWithSmallFramesIsCounted) {
    // Only screen-sized bitmaps are bounded by the screen's size; reading and counting are not.
    gifbytes::Builder g;
    g.Header().Screen(65535, 65535, 0x80).Raw({0, 0, 0, 255, 255, 255});
    for (int i = 0; i < 3; ++i) g.SimpleImage(1, 1, {static_cast<uint8_t>(i % 2)});
    folder.Write("huge.gif", g.Trailer().b);
    ASSERT_TRUE(form.Forras->SelectPath(folder.Path()));
    Search(false);
    EXPECT_EQ(Items(form.AnimatedFiles), (std::vector<std::string>{In("huge.gif")}));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(SearchCommandTest, SkipsFilesOverTheLoadLimitsSilently) {
    // Crafted files that a load refuses before they cost gigabytes, each followed by a good
    // animated file; the search lists them in name order.
    std::vector<std::string> expected;
    int n = 0;
    auto numbered = [&](const std::string& name) { return std::string(1, static_cast<char>('a' + n++)) + "_" + name; };
    auto good = [&] {
        const std::string name = numbered("good.gif");
        folder.Write(name, TinyGif(3));
        expected.push_back(In(name));
    };
    good();
    for (const crafted::File& f : crafted::Files()) {
        if (f.outcome.rfind("GIFException", 0) != 0) continue;
        folder.Write(numbered(f.name), f.bytes);
        good();
    }
    for (const crafted::SparseFile& f : crafted::SparseFiles()) {
        ASSERT_TRUE(crafted::WriteSparse(In(numbered(f.name)), f));
        good();
    }
    ASSERT_TRUE(form.Forras->SelectPath(folder.Path()));
    Search(false);
    EXPECT_EQ(Items(form.AnimatedFiles), expected);
    EXPECT_EQ(form.lblKi->text(), QString::number(expected.size()));
    EXPECT_TRUE(dialogs->Errors.empty());
    EXPECT_TRUE(CommandsEnabled(form));
}

TEST(SearchCommand, AFileThatCannotBeOpenedEndsThePassWithAnErrorReport) {
    TTempFolder a, b, c;
    const std::string aFirst = a.Write("a.gif", TinyGif(3));
    const std::string aFolder = a.MakeFolder("x.gif");  // listed by the search without subfolders
    a.Write("z.gif", TinyGif(3));
    const std::string bFirst = b.Write("a.gif", TinyGif(3));
    const std::string bVanishing = b.Write("b.gif", TinyGif(3));
    b.Write("c.gif", TinyGif(3));
    const std::string cFirst = c.Write("a.gif", TinyGif(3));
    const std::string cPipe = c.Path() + "/p.gif";  // would wait for a writer if opened blocking
    ASSERT_EQ(::mkfifo(cPipe.c_str(), 0600), 0);
    c.Write("z.gif", TinyGif(3));

    const struct {
        const char* name;
        const TTempFolder& source;
        std::string first;
        std::string unreadable;  // the entry the pass fails on
        bool removeDuringPass;
    } rows[] = {
        {"a folder named like a GIF", a, aFirst, aFolder, false},
        {"a file removed after the search", b, bFirst, bVanishing, true},
        {"a named pipe", c, cFirst, cPipe, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TRecordingDialogs* d = new TRecordingDialogs;
        TForm1 f{std::unique_ptr<TDialogService>(d)};
        f.lblKi->setText(QStringLiteral("7"));  // what an earlier search showed
        ASSERT_TRUE(f.Forras->SelectPath(row.source.Path()));
        {
            TPumpProbe probe([&] {
                // Once the search has listed it (the first pass comes before the search).
                if (row.removeDuringPass && f.AllFiles.Count() > 0) std::filesystem::remove(row.unreadable);
            });
            f.btnKeres->click();
        }

        // The failure is the engine's own open error, not a GIF error, reported with its message.
        std::string message;
        try {
            TGIFImage().LoadFromPath(row.unreadable);
        } catch (const GIFException&) {
            FAIL() << "expected an open error";
        } catch (const EFOpenError& e) {
            message = e.Message;
        }
        ASSERT_FALSE(message.empty());
        ASSERT_EQ(d->Errors.size(), 1u);
        EXPECT_EQ(d->Errors[0], QString::fromStdString(ErrorReportText(message)));
        EXPECT_TRUE(d->Errors[0].endsWith('.'));

        // What was classified before stays; the rest of this search is not looked at.
        EXPECT_EQ(Items(f.AnimatedFiles), std::vector<std::string>{row.first});
        EXPECT_EQ(f.lblKi->text(), QStringLiteral("7"));
        EXPECT_EQ(f.lblBeol->text(), QStringLiteral("3"));
        EXPECT_TRUE(CommandsEnabled(f));
        // The busy cursor goes with the failure too.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(ErrorReportText, AddsAFullStopAfterCharactersBeyondIt) {
    const struct {
        const char* message;
        const char* shown;
    } rows[] = {
        {"Hibás GIF data", "Hibás GIF data."},
        {"Done!", "Done!"},
        {"ends in a blank ", "ends in a blank "},
        {"already.", "already."},
        {"path/", "path/."},       // '/' comes after '.'
        {"dash-", "dash-"},        // '-' comes before '.'
        {"Érvénytelen á", "Érvénytelen á."},  // a UTF-8 letter's last byte is above 0x7F
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(ErrorReportText(row.message), row.shown) << row.message;
}

}  // namespace
