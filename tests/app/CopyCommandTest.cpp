// Selecting with the keyboard and the copy command, through the window, on temporary folders.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "CsvReader.h"
#include "app/CopyFiles.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ListBox.h"
#include "app/Sorter.h"
#include "app/Unit1.h"
#include "platform/Exceptions.h"

using namespace tbx;
using apptest::FolderNames;
using apptest::ReadBytes;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TTempFolder;
using TAnswer = TDialogService::TAnswer;
namespace fs = std::filesystem;

namespace {

const QString kAlreadyListed = QString::fromUtf8("A file már szerepel a listában !");
const QString kReallyDelete = QString::fromUtf8("Biztosan törlöd a kijelölt filet ?");
const QString kNoTarget = QString::fromUtf8("Nincs kimeneti könyvtár kiválasztva !");
const QString kCopyDone = QString::fromUtf8("Másolás kész !");
const std::string kCredit = "Tobrenix - A Tobrenix fejlesztői - fejlesztok@tobrenix.example ; Verzió:1.0.0.0 ";
const char kLogName[] = "20240305_090703_log.csv";

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CopyCommandTest : public ::testing::Test {
protected:
    TRecordingDialogs* dialogs = new TRecordingDialogs;
    TForm1 form{std::unique_ptr<TDialogService>(dialogs)};
    TTempFolder source;
    TTempFolder target;

    void SetUp() override {
        form.LocalClock = [] { return TLocalDateTime{2024, 3, 5, 9, 7, 3, 412}; };
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_TRUE(form.Cel->SelectPath(target.Path()));
    }
    std::string Target(const std::string& name) const { return target.Path() + "/" + name; }
    void ClickRow(int row) {
        const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    }
    void Key(Qt::Key key) { QTest::keyClick(form.ListBoxKepek, key); }
    std::vector<std::string> ListBoxItems() { return form.ListBoxKepek->Model()->Items(); }
    void Select(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) form.SelectedFiles.Add(p);
    }
    void Copy() { form.btnKezd->click(); }
    // The log with its lines, each ended by CR LF.
    static std::string Log(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }
};

TEST_F(CopyCommandTest, SpaceAddsEachPathOnceAndLetterCaseTellsFilesApart) {
    const std::string a = source.Write("a.gif", TinyGif(3));
    const std::string b = source.Write("b.gif", TinyGif(3));
    const std::string c = source.Write("c.gif", TinyGif(1));
    ASSERT_TRUE(form.Forras->SelectPath(source.Path()));
    form.btnKeres->click();
    ASSERT_EQ(form.AllFiles.Items(), (std::vector<std::string>{a, b, c}));
    form.ListBoxKepek->setFocus();

    ClickRow(0);
    Key(Qt::Key_Space);
    EXPECT_EQ(form.SelectedFiles.Items(), std::vector<std::string>{a});
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("1"));

    // Again: the same path is listed already.
    Key(Qt::Key_Space);
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{kAlreadyListed});
    EXPECT_EQ(form.SelectedFiles.Items(), std::vector<std::string>{a});

    // A.gif beside a.gif is another file (as a second search lists it): both can be selected.
    const std::string upper = source.Write("A.gif", TinyGif(2));
    TStringList found;
    found.Add(upper);
    form.ListBoxKepek->AppendStrings(found);
    ClickRow(3);
    Key(Qt::Key_Space);
    Key(Qt::Key_Space);
    EXPECT_EQ(dialogs->Informations, (std::vector<QString>{kAlreadyListed, kAlreadyListed}));
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{a, upper}));
    form.SelectedFiles.Delete(1);

    // Nothing selected: nothing added, the count still shown; also where a row has the focus
    // without being selected (as after tabbing into the list).
    form.ListBoxKepek->SetItemIndex(-1);
    form.lblVal->setText(QStringLiteral("?"));
    Key(Qt::Key_Space);
    EXPECT_EQ(form.SelectedFiles.Count(), 1);
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("1"));
    form.ListBoxKepek->selectionModel()->setCurrentIndex(form.ListBoxKepek->Model()->index(1), QItemSelectionModel::NoUpdate);
    Key(Qt::Key_Space);
    EXPECT_EQ(form.SelectedFiles.Count(), 1);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), -1);

    // From the animated list too.
    form.RBAni->click();
    ASSERT_EQ(ListBoxItems(), (std::vector<std::string>{a, b}));
    ClickRow(1);
    Key(Qt::Key_Space);
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{a, b}));

    // Space in the selection and Del in the other lists change nothing and ask nothing.
    form.RBSort->click();
    ClickRow(0);
    Key(Qt::Key_Space);
    form.RBOssz->click();
    ClickRow(2);
    Key(Qt::Key_Delete);
    Key(Qt::Key_A);
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("2"));
    EXPECT_TRUE(dialogs->Questions.empty());
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(CopyCommandTest, DelRemovesFromTheSelectionOnlyWhenAnsweredYes) {
    std::vector<std::string> files;  // 1, 2, 3 and 4 frames, to tell which one is shown
    int frames = 0;
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) files.push_back(source.Write(name, TinyGif(++frames)));
    Select(files);
    for (QRadioButton* r : {form.RBOssz, form.RBAni, form.RBSort}) r->setEnabled(true);
    form.RBSort->click();
    form.ListBoxKepek->setFocus();

    // No, and a box closed without an answer, keep everything.
    ClickRow(1);
    dialogs->Answers = {TAnswer::No, TAnswer::Dismissed};
    form.lblVal->setText(QStringLiteral("?"));
    Key(Qt::Key_Delete);
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("?"));  // "no" stops before the count
    Key(Qt::Key_Delete);
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("4"));
    EXPECT_EQ(dialogs->Questions, (std::vector<QString>{kReallyDelete, kReallyDelete}));
    EXPECT_EQ(form.SelectedFiles.Items(), files);

    // Yes: the entry leaves the selection; the next one moves into its place and is selected.
    dialogs->Answers = {TAnswer::Yes};
    Key(Qt::Key_Delete);
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{files[0], files[2], files[3]}));
    EXPECT_EQ(ListBoxItems(), form.SelectedFiles.Items());
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(form.SavedIndexSelected, 1);
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("3"));
    EXPECT_EQ(form.lblFrameNum->text(), QStringLiteral("3"));  // the moved-in entry is shown
    EXPECT_TRUE(fs::exists(files[1]));

    // The last entry: the new last one is selected.
    ClickRow(2);
    dialogs->Answers = {TAnswer::Yes};
    Key(Qt::Key_Delete);
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{files[0], files[2]}));
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 1);
    EXPECT_EQ(form.SavedIndexSelected, 1);

    // An entry a search appended while the selection was on show is not in the selection:
    // nothing is removed and nothing asked.
    TStringList found;
    found.Add(files[3]);
    form.ListBoxKepek->AppendStrings(found);
    ClickRow(2);
    const size_t asked = dialogs->Questions.size();
    Key(Qt::Key_Delete);
    EXPECT_EQ(dialogs->Questions.size(), asked);
    EXPECT_EQ(form.SelectedFiles.Count(), 2);
    EXPECT_EQ(form.ListBoxKepek->Count(), 3);

    // Down to an empty list.
    for (int left = 2; left > 0; --left) {
        ClickRow(0);
        dialogs->Answers = {TAnswer::Yes};
        Key(Qt::Key_Delete);
    }
    EXPECT_EQ(form.SelectedFiles.Count(), 0);
    EXPECT_EQ(form.ListBoxKepek->Count(), 0);
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), -1);
    EXPECT_EQ(form.SavedIndexSelected, -1);
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("0"));
    for (const std::string& f : files) EXPECT_TRUE(fs::exists(f));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(CopyCommandTest, CopiesUnderFreeNamesAndLogsEveryCopy) {
    TTempFolder other;
    const std::string a = source.Write("a.gif", TinyGif(3));
    const std::string readme = source.Write("readme", TinyGif(1));
    const std::string b1 = source.Write("b.gif", TinyGif(2));
    const std::string b2 = other.Write("b.gif", TinyGif(4));
    target.Write("a.gif", {'o', 'l', 'd'});
    target.Write("a0000.gif", {'o', 'l', 'd', '0'});
    target.Write("readme", {'o', 'l', 'd', 'r'});
    Select({a, readme, b1, b2});
    // The list box shows all files, the last one was chosen there last.
    form.AllFiles.AddStrings(form.SelectedFiles);
    form.ListBoxKepek->AppendStrings(form.AllFiles);
    form.SavedIndexAll = 3;

    Copy();

    EXPECT_TRUE(dialogs->Errors.empty()) << dialogs->Errors.front().toStdString();
    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string>{kLogName, "a.gif", "a0000.gif", "a0001.gif",
                                                                     "b.gif", "b0000.gif", "readme", "readme0000"}));
    EXPECT_EQ(ReadBytes(Target("a0001.gif")), AsString(TinyGif(3)));
    EXPECT_EQ(ReadBytes(Target("readme0000")), AsString(TinyGif(1)));
    EXPECT_EQ(ReadBytes(Target("b.gif")), AsString(TinyGif(2)));
    EXPECT_EQ(ReadBytes(Target("b0000.gif")), AsString(TinyGif(4)));
    EXPECT_EQ(ReadBytes(Target("a.gif")), "old");
    EXPECT_EQ(ReadBytes(Target("a0000.gif")), "old0");
    EXPECT_EQ(ReadBytes(Target("readme")), "oldr");

    const std::string folder = target.Path() + "/";
    EXPECT_EQ(ReadBytes(Target(kLogName)), Log({a + "; --> " + folder + "a0001.gif",
                                                readme + "; --> " + folder + "readme0000",
                                                b1 + "; --> " + folder + "b.gif",
                                                b2 + "; --> " + folder + "b0000.gif",
                                                ";",
                                                kCredit}));

    // The selection is emptied, the list shown afresh, and the user told, with the busy cursor
    // on while the copy ran and off afterwards.
    EXPECT_EQ(form.SelectedFiles.Count(), 0);
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("0"));
    EXPECT_EQ(ListBoxItems(), form.AllFiles.Items());
    EXPECT_EQ(form.ListBoxKepek->ItemIndex(), 3);
    EXPECT_EQ(form.lblFrameNum->text(), QStringLiteral("4"));
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{kCopyDone});
    EXPECT_EQ(dialogs->BusyWhenShown, std::vector<bool>{true});
    EXPECT_FALSE(apptest::BusyCursorOn());
}

TEST_F(CopyCommandTest, AnEntryOnShowThatNoLongerLoadsDoesNotHideAFinishedCopy) {
    const std::string a = source.Write("a.gif", TinyGif(3));
    const std::string broken = source.Write("broken.gif", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'});
    Select({a});
    form.AllFiles.Add(a);
    form.AllFiles.Add(broken);
    form.ListBoxKepek->AppendStrings(form.AllFiles);
    form.SavedIndexAll = 1;

    Copy();

    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string>{kLogName, "a.gif"}));
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("0"));
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{kCopyDone});
    // The entry's own failure is reported once, after the message, as a click on it would.
    EXPECT_EQ(dialogs->Errors, std::vector<QString>{QString::fromUtf8("Érvénytelen GIF signature.")});
}

TEST_F(CopyCommandTest, AnEmptySelectionWritesTheClosingLinesAndTwoCopiesInOneSecondKeepBothLogs) {
    Copy();
    EXPECT_EQ(ReadBytes(Target(kLogName)), Log({";", kCredit}));
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{kCopyDone});

    const std::string a = source.Write("a.gif", TinyGif(3));
    Select({a});
    Copy();
    Select({a});
    Copy();
    const std::string folder = target.Path() + "/";
    EXPECT_EQ(ReadBytes(Target(kLogName)), Log({";", kCredit}));
    EXPECT_EQ(ReadBytes(Target("20240305_090703_log0000.csv")), Log({a + "; --> " + folder + "a.gif", ";", kCredit}));
    EXPECT_EQ(ReadBytes(Target("20240305_090703_log0001.csv")),
              Log({a + "; --> " + folder + "a0000.gif", ";", kCredit}));
    EXPECT_TRUE(dialogs->Errors.empty());
}

TEST_F(CopyCommandTest, WithoutATargetFolderNothingHappens) {
    const std::string a = source.Write("a.gif", TinyGif(3));
    Select({a});
    form.lblVal->setText(QStringLiteral("1"));

    // The computer itself, and a folder removed after it was chosen.
    form.Cel->collapseItem(form.Cel->ComputerItem());
    ASSERT_EQ(form.Cel->SelectedFolderPath(), TFolderTree::kComputerName);
    Copy();
    const std::string gone = target.MakeFolder("gone");
    ASSERT_TRUE(form.Cel->SelectPath(gone));
    fs::remove(gone);
    Copy();

    EXPECT_EQ(dialogs->Informations, (std::vector<QString>{kNoTarget, kNoTarget}));
    EXPECT_EQ(form.SelectedFiles.Items(), std::vector<std::string>{a});
    EXPECT_EQ(form.lblVal->text(), QStringLiteral("1"));
    EXPECT_TRUE(FolderNames(target.Path()).empty());
    EXPECT_FALSE(apptest::BusyCursorOn());
}

// The folders below are made inside the target folder: the tree reads a folder's subfolders
// when it first opens it, and it has opened the target's parent already.

TEST_F(CopyCommandTest, AFileThatCannotBeCopiedEndsTheCommandAndKeepsTheSelection) {
    const std::string first = source.Write("first.gif", TinyGif(3));
    const std::string last = source.Write("last.gif", TinyGif(3));
    const std::string vanished = source.Write("vanished.gif", TinyGif(3));
    fs::remove(vanished);
    const std::string folderEntry = source.MakeFolder("folder.gif");  // listed by a search without subfolders
    const std::string pipe = source.Path() + "/pipe.gif";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    const struct {
        const char* name;
        std::string failing;
        std::string chosen;  // the name the error tells
        std::string reason;  // and the reason
    } rows[] = {
        {"a source that vanished", vanished, "vanished.gif", SystemErrorText(ENOENT)},
        {"a folder", folderEntry, "folder.gif", SystemErrorText(EISDIR)},
        {"a named pipe", pipe, "pipe.gif", "Not a regular file"},
    };
    const std::string folder = target.Path() + "/";
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dialogs->Errors.clear();
        form.SelectedFiles.Clear();
        Select({first, row.failing, last});
        form.lblVal->setText(QStringLiteral("3"));
        Copy();

        const std::string failure = "Nem lehet átmásolni a " + row.chosen + " filet. " + row.reason;
        ASSERT_EQ(dialogs->Errors.size(), 1u);
        EXPECT_EQ(dialogs->Errors[0], QString::fromStdString(failure + "."));
        // The copy before it stays, and so does its log, which ends with the failure; nothing
        // else is written; the selection is kept.
        const std::string firstCopy = round == 0 ? "first.gif" : NumberedName("first.gif", round - 1);
        const std::string logName = round == 0 ? kLogName : NumberedName(kLogName, round - 1);
        EXPECT_EQ(ReadBytes(Target(firstCopy)), AsString(TinyGif(3)));
        EXPECT_EQ(ReadBytes(Target(logName)),
                  Log({first + "; --> " + folder + firstCopy, ";", kCredit, row.failing + "; " + failure}));
        std::vector<std::string> expected = {"first.gif"};
        for (int i = 0; i <= round; ++i) {
            expected.push_back(i == 0 ? kLogName : NumberedName(kLogName, i - 1));
            if (i < round) expected.push_back(NumberedName("first.gif", i));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(target.Path()), expected);
        EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{first, row.failing, last}));
        EXPECT_EQ(form.lblVal->text(), QStringLiteral("3"));
        EXPECT_TRUE(dialogs->Informations.empty());
        EXPECT_FALSE(apptest::BusyCursorOn());
        ++round;
    }

    // Once the file is back, the same selection copies; what was copied before counts as a clash.
    source.Write("vanished.gif", TinyGif(2));
    form.SelectedFiles.Clear();
    Select({first, vanished, last});
    dialogs->Errors.clear();
    Copy();
    EXPECT_TRUE(dialogs->Errors.empty());
    EXPECT_EQ(ReadBytes(Target("vanished.gif")), AsString(TinyGif(2)));
    EXPECT_EQ(ReadBytes(Target("last.gif")), AsString(TinyGif(3)));
    EXPECT_TRUE(fs::exists(Target("first0002.gif")));
    EXPECT_TRUE(fs::exists(Target(NumberedName(kLogName, 2))));
}

TEST_F(CopyCommandTest, AFolderOfTheNameIsAClashLikeAFile) {
    const std::string a = source.Write("a.gif", TinyGif(3));
    const std::string readme = source.Write("readme", TinyGif(1));
    target.MakeFolder("a.gif");
    target.MakeFolder("readme");
    target.MakeFolder(kLogName);
    Select({a, readme});
    Copy();

    EXPECT_TRUE(dialogs->Errors.empty()) << dialogs->Errors.front().toStdString();
    EXPECT_EQ(dialogs->Informations, std::vector<QString>{kCopyDone});
    const std::string log = NumberedName(kLogName, 0);
    EXPECT_EQ(FolderNames(target.Path()), (std::vector<std::string>{kLogName, log, "a.gif", "a0000.gif", "readme",
                                                                     "readme0000"}));
    EXPECT_EQ(ReadBytes(Target("a0000.gif")), AsString(TinyGif(3)));
    const std::string folder = target.Path() + "/";
    EXPECT_EQ(ReadBytes(Target(log)), Log({a + "; --> " + folder + "a0000.gif", readme + "; --> " + folder + "readme0000",
                                           ";", kCredit}));
    EXPECT_EQ(form.SelectedFiles.Count(), 0);
}

TEST_F(CopyCommandTest, NamesWithSemicolonsAndQuotesReadBackFromTheLog) {
    const std::string semicolon = source.Write("x;y.gif", TinyGif(1));
    const std::string quote = source.Write("say \"hi\".gif", TinyGif(1));
    const std::string plain = source.Write("plain.gif", TinyGif(1));
    Select({semicolon, quote, plain});
    Copy();
    ASSERT_TRUE(dialogs->Errors.empty());

    const std::string log = ReadBytes(Target(kLogName));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u);
    const std::string folder = target.Path() + "/";
    const std::vector<std::pair<std::string, std::string>> copies = {
        {semicolon, "x;y.gif"}, {quote, "say \"hi\".gif"}, {plain, "plain.gif"}};
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto fields = apptest::ReadCsvRecord(lines[i], ';');
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(*fields, (std::vector<std::string>{copies[i].first, " --> " + folder + copies[i].second}));
        EXPECT_EQ(ReadBytes(Target(copies[i].second)), AsString(TinyGif(1)));
    }
    EXPECT_EQ(lines[2], plain + "; --> " + folder + "plain.gif");
    EXPECT_EQ(lines[3], ";");
    EXPECT_EQ(lines[4], kCredit);
}

TEST_F(CopyCommandTest, AFolderWhereNothingCanBeCreated) {
    // Permission bits do not stop root, so root gets a read-only file system of its own.
    const bool root = ::geteuid() == 0;
    std::optional<apptest::TSmallFileSystem> readOnly;
    if (root) {
        readOnly.emplace(Target("readonly"), 64 * 1024, true);
        if (!readOnly->Mounted()) GTEST_SKIP() << readOnly->WhyNot();
    }
    const std::string folder = root ? readOnly->Path() : target.MakeFolder("locked");
    if (!root) ::chmod(folder.c_str(), 0555);
    ASSERT_TRUE(form.Cel->SelectPath(folder));

    // Refused before the first copy, with the system's reason: nothing written, no log (there
    // can be none), the selection kept. With nothing to copy, writing the log fails.
    const std::string a = source.Write("a.gif", TinyGif(3));
    const std::string b = source.Write("b.gif", TinyGif(1));
    Select({a, b});
    Copy();
    EXPECT_EQ(form.SelectedFiles.Items(), (std::vector<std::string>{a, b}));
    form.SelectedFiles.Clear();
    Copy();
    if (!root) ::chmod(folder.c_str(), 0755);

    const std::string reason = SystemErrorText(root ? EROFS : EACCES);
    const std::string cannotCreate = "Cannot create file \"" + folder + "/" + kLogName + "\". " + reason + ".";
    ASSERT_EQ(dialogs->Errors.size(), 2u);
    EXPECT_EQ(dialogs->Errors[0].toStdString(), "Nem lehet átmásolni a a.gif filet. " + reason + ".");
    EXPECT_EQ(dialogs->Errors[1].toStdString(), cannotCreate);
    EXPECT_TRUE(FolderNames(folder).empty());
    EXPECT_TRUE(dialogs->Informations.empty());
    EXPECT_FALSE(form.Sorting.CanUndo());
}

TEST_F(CopyCommandTest, AFullDiskLeavesNoPartialFile) {
    apptest::TSmallFileSystem disk(Target("disk"), 64 * 1024, false);
    if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
    ASSERT_TRUE(form.Cel->SelectPath(disk.Path()));
    const std::string folder = disk.Path() + "/";

    // A file larger than the disk: the error, and no truncated copy under its name.
    std::vector<uint8_t> big = TinyGif(1);
    big.resize(200 * 1024, 0x55);
    const std::string small = source.Write("small.gif", TinyGif(3));
    const std::string large = source.Write("large.gif", big);
    Select({small, large});
    Copy();
    const std::string failure = "Nem lehet átmásolni a large.gif filet. " + SystemErrorText(ENOSPC);
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_EQ(dialogs->Errors[0].toStdString(), failure + ".");
    EXPECT_EQ(FolderNames(disk.Path()), (std::vector<std::string>{kLogName, "small.gif"}));
    EXPECT_EQ(ReadBytes(folder + kLogName), Log({small + "; --> " + folder + "small.gif", ";", kCredit, large + "; " + failure}));
    EXPECT_EQ(form.SelectedFiles.Count(), 2);

    // Copies that fill the disk exactly leave no room for the log: the copies stay, the log that
    // could not be written whole leaves nothing, the failure is reported and the selection kept.
    fs::remove(folder + "small.gif");
    fs::remove(folder + kLogName);
    std::vector<uint8_t> fill = TinyGif(1);
    fill.resize(64 * 1024, 0x55);
    const std::string filler = source.Write("fill.gif", fill);
    form.SelectedFiles.Clear();
    Select({filler});
    dialogs->Errors.clear();
    Copy();
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    EXPECT_TRUE(dialogs->Errors[0].startsWith(QString::fromStdString("Cannot write file \"" + folder + kLogName)))
        << dialogs->Errors[0].toStdString();
    EXPECT_EQ(FolderNames(disk.Path()), std::vector<std::string>{"fill.gif"});
    EXPECT_EQ(ReadBytes(folder + "fill.gif"), AsString(fill));
    EXPECT_EQ(form.SelectedFiles.Items(), std::vector<std::string>{filler});
    EXPECT_TRUE(dialogs->Informations.empty());
}

}  // namespace
