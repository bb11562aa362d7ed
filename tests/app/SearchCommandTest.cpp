// The search command through its button: the search over a temporary folder, then the pass that
// opens every found file to count its frames.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "../gif/CraftedFiles.h"
#include "AppTestSupport.h"
#include "gif/GifBytes.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ListBox.h"
#include "app/Sorter.h"
#include "app/Search.h"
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

TEST(SearchCommand, FilesThatCannotBeOpenedAreListedOnceWhenThePassEnds) {
    // A dangling link first, a pipe, a file removed after the search, a folder named like a GIF
    // (listed by the search without subfolders) and, for a user who is not root, a file that
    // cannot be read last, among pictures: the pass goes on past each of them.
    TTempFolder folder;
    const std::string link = folder.Path() + "/0-link.gif";
    ASSERT_EQ(::symlink("nowhere.gif", link.c_str()), 0);
    const std::string a = folder.Write("a.gif", TinyGif(3));
    folder.Write("c.gif", TinyGif(1));
    const std::string pipe = folder.Path() + "/m-pipe.gif";  // would wait for a writer if opened blocking
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string vanishing = folder.Write("n.gif", TinyGif(3));
    const std::string x = folder.MakeFolder("x.gif");
    const std::string y = folder.Write("y.gif", TinyGif(4));
    const bool root = ::geteuid() == 0;
    const std::string locked = folder.Write("z-locked.gif", TinyGif(3));
    ::chmod(locked.c_str(), root ? 0644 : 0);

    TRecordingDialogs* d = new TRecordingDialogs;
    TForm1 f{std::unique_ptr<TDialogService>(d)};
    ASSERT_TRUE(f.Forras->SelectPath(folder.Path()));
    {
        TPumpProbe probe([&] {
            // Once the search has listed it (the first pass comes before the search).
            if (f.AllFiles.Count() > 0) std::filesystem::remove(vanishing);
        });
        f.btnKeres->click();
    }
    std::vector<std::string> animated = {a, y};
    if (root) animated.push_back(locked);
    EXPECT_EQ(Items(f.AnimatedFiles), animated);
    EXPECT_EQ(f.lblKi->text(), QString::number(animated.size()));
    EXPECT_EQ(f.lblBeol->text(), QStringLiteral("8"));
    EXPECT_TRUE(d->Errors.empty());
    EXPECT_TRUE(CommandsEnabled(f));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // One note for all of them, with the system's reason for each.
    const auto item = [](const std::string& path, const std::string& reason) {
        return QString::fromStdString(path + "  (" + reason + ")");
    };
    QStringList items = {item(link, SystemErrorText(ENOENT)), item(pipe, "Not a regular file"),
                         item(vanishing, SystemErrorText(ENOENT)), item(x, SystemErrorText(EISDIR))};
    if (!root) items << item(locked, SystemErrorText(EACCES));
    ASSERT_EQ(d->Lists.size(), 1u);
    EXPECT_EQ(d->Lists[0], items);
    EXPECT_EQ(d->Informations,
              std::vector<QString>{QString::fromUtf8("%1 file nem nyitható meg, ezek kimaradtak az animált képek számlálásából:")
                                       .arg(items.size())});
    // The same search again lists them again, once.
    f.btnKeres->click();
    EXPECT_EQ(d->Lists.size(), 2u);
    EXPECT_EQ(d->Informations.size(), 2u);
}

const QString kSearchStopped = QString::fromUtf8("A keresés megszakítva !");

// Search commands over many files, with the window on screen so that keys reach it.
class LongSearchTest : public SearchCommandTest {
protected:
    void SetUp() override {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_TRUE(form.Forras->SelectPath(folder.Path()));
    }
    // count files f000.gif, ...; those for which animated(i) have three frames, the others one.
    std::vector<std::string> ManyFiles(int count, const std::function<bool(int)>& animated) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.gif", i);
            names.push_back(folder.Write(name, TinyGif(animated(i) ? 3 : 1)));
        }
        return names;
    }
    // File i of subfolder d.
    static std::string InFolder(int d, int i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d/%d.gif", d, i);
        return name;
    }
    // The state of the window when the command ends, whichever way it ended.
    void ExpectEndedCleanly() {
        EXPECT_TRUE(CommandsEnabled(form));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(dialogs->Errors.empty());
        EXPECT_EQ(RunningPassWorkers(), 0);
    }
};

TEST_F(LongSearchTest, TheCountsFollowThePassAtMostEveryTenthOfASecond) {
    const std::vector<std::string> names = ManyFiles(300, [](int i) { return i % 2 == 1; });
    struct Seen {
        qint64 ms;
        int shown;     // lblKi
        int animated;  // AnimatedFiles then
        QString found; // lblBeol
    };
    std::vector<Seen> seen;
    QElapsedTimer clock;
    clock.start();
    {
        TPumpProbe probe([&] {
            if (form.AllFiles.Count() == 0) return;  // the pass from the second pump on
            // A slower machine: the pass takes about a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            seen.push_back({clock.elapsed(), form.lblKi->text().toInt(), form.AnimatedFiles.Count(), form.lblBeol->text()});
        });
        Search(false);
    }
    ASSERT_GE(seen.size(), 300u);
    std::vector<const Seen*> changes;
    int last = 0;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.found, QStringLiteral("300"));
        EXPECT_LE(s.shown, s.animated);
        if (s.shown != last) changes.push_back(&s);
        last = s.shown;
    }
    // New counts while the pass runs, no closer together than a tenth of a second (as seen one
    // file later).
    EXPECT_GE(changes.size(), 4u);
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i]->ms - changes[i - 1]->ms, 90) << i;
    for (const Seen* c : changes) EXPECT_LT(c->shown, 150);
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("150"));
    EXPECT_EQ(form.AnimatedFiles.Count(), 150);
    EXPECT_TRUE(dialogs->Informations.empty());
    ExpectEndedCleanly();
}

TEST_F(LongSearchTest, TheFoundCountFollowsTheSearchFolderByFolder) {
    for (int d = 0; d < 12; ++d)
        for (int i = 0; i < 5; ++i) folder.Write(InFolder(d, i), TinyGif(1));
    form.ProgressIntervalMs = 0;
    std::vector<QString> duringSearch;
    {
        TPumpProbe probe([&] {
            if (form.AllFiles.Count() == 0) duringSearch.push_back(form.lblBeol->text());
        });
        Search(true);
    }
    // Once before the search, then after each folder: the source folder itself holds no files.
    std::vector<QString> expected = {"0", "0"};
    for (int d = 1; d <= 12; ++d) expected.push_back(QString::number(5 * d));
    EXPECT_EQ(duringSearch, expected);
    EXPECT_EQ(form.AllFiles.Count(), 60);
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("60"));
    ExpectEndedCleanly();
}

TEST_F(LongSearchTest, EscapeStopsThePassAndKeepsWhatWasClassified) {
    const std::vector<std::string> names = ManyFiles(300, [](int) { return true; });
    // A shortcut of the list's own on Escape: the running command takes the key before it.
    QAction escapeAction(form.ListBoxKepek);
    escapeAction.setShortcut(Qt::Key_Escape);
    escapeAction.setShortcutContext(Qt::WidgetShortcut);
    form.ListBoxKepek->addAction(&escapeAction);
    QSignalSpy shortcutUsed(&escapeAction, &QAction::triggered);
    form.ListBoxKepek->setFocus();
    int pressedAt = -1;
    {
        TPumpProbe probe([&] {
            if (pressedAt < 0 && form.AnimatedFiles.Count() >= 40) {
                pressedAt = form.AnimatedFiles.Count();
                QTest::keyClick(form.ListBoxKepek, Qt::Key_Escape);
            }
        });
        Search(false);
    }
    ASSERT_GE(pressedAt, 40);
    EXPECT_EQ(Items(form.AnimatedFiles), std::vector<std::string>(names.begin(), names.begin() + pressedAt));
    EXPECT_EQ(form.lblKi->text(), QString::number(pressedAt));
    EXPECT_EQ(Items(form.AllFiles), names);
    EXPECT_EQ(ListBoxItems(form), names);
    EXPECT_EQ(form.lblBeol->text(), QStringLiteral("300"));
    EXPECT_EQ(dialogs->Informations, std::vector<QString> {kSearchStopped});
    EXPECT_EQ(dialogs->BusyWhenShown, std::vector<bool> {false});
    ExpectEndedCleanly();

    EXPECT_EQ(shortcutUsed.count(), 0);

    // Escape with no command running stops nothing and says nothing (it is the shortcut's
    // again); the next search runs whole.
    QTest::keyClick(form.ListBoxKepek, Qt::Key_Escape);
    EXPECT_EQ(shortcutUsed.count(), 1);
    Search(false);
    EXPECT_EQ(form.AnimatedFiles.Count(), pressedAt + 300);
    EXPECT_EQ(form.lblKi->text(), QString::number(pressedAt + 300));
    EXPECT_EQ(dialogs->Informations.size(), 1u);
    ExpectEndedCleanly();
}

TEST_F(LongSearchTest, EscapeStopsTheSearchAndKeepsWhatWasFoundInOrder) {
    for (int d = 0; d < 30; ++d)
        for (int i = 0; i < 3; ++i) folder.Write(InFolder(d, i), TinyGif(3));
    TStringList everything;
    SearchWithSubfolders(everything, folder.Path(), "*.gif");
    ASSERT_EQ(everything.Count(), 90);
    form.ProgressIntervalMs = 0;
    form.lblKi->setText(QStringLiteral("7"));
    int pressedAt = -1;
    {
        TPumpProbe probe([&] {
            if (pressedAt < 0 && form.AllFiles.Count() == 0 && form.lblBeol->text().toInt() >= 30) {
                pressedAt = form.lblBeol->text().toInt();
                // The key goes to whichever control has the focus.
                form.Forras->setFocus();
                QTest::keyClick(form.Forras, Qt::Key_Escape);
            }
        });
        Search(true);
    }
    ASSERT_GE(pressedAt, 30);
    EXPECT_EQ(Items(form.AllFiles), std::vector<std::string>(everything.begin(), everything.begin() + pressedAt));
    EXPECT_EQ(ListBoxItems(form), Items(form.AllFiles));
    EXPECT_EQ(form.lblBeol->text(), QString::number(pressedAt));
    // Nothing was classified.
    EXPECT_EQ(form.AnimatedFiles.Count(), 0);
    EXPECT_EQ(form.lblKi->text(), QStringLiteral("0"));
    EXPECT_EQ(dialogs->Informations, std::vector<QString> {kSearchStopped});
    ExpectEndedCleanly();
}

TEST_F(LongSearchTest, ClosingTheWindowEndsTheCommandWithoutAWord) {
    const std::vector<std::string> names = ManyFiles(200, [](int) { return true; });
    using TAnswer = TDialogService::TAnswer;
    for (const TAnswer answer : {TAnswer::No, TAnswer::Yes}) {
        SCOPED_TRACE(answer == TAnswer::Yes ? "closed" : "kept open");
        form.AnimatedFiles.Clear();
        int closedAt = -1;
        {
            TPumpProbe probe([&] {
                if (closedAt < 0 && form.AnimatedFiles.Count() >= 20) {
                    closedAt = form.AnimatedFiles.Count();
                    dialogs->Answers = {answer};
                    form.close();
                }
            });
            Search(false);
        }
        ASSERT_GE(closedAt, 20);
        EXPECT_EQ(form.AnimatedFiles.Count(), answer == TAnswer::Yes ? closedAt : 200);
        EXPECT_EQ(form.isVisible(), answer == TAnswer::No);
        EXPECT_TRUE(dialogs->Informations.empty());
        ExpectEndedCleanly();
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
