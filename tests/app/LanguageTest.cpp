// The window in its two languages: the language a locale chooses, every text and box of the user's
// way through the window against one table of Hungarian and English texts, the copy logs that
// stay the same in both, and the English translation file complete.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "AppTestSupport.h"
#include "app/CopyFiles.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/Language.h"
#include "app/ListBox.h"
#include "app/Notice.h"
#include "app/Playback.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/Unit1.h"
#include "gif/GifBytes.h"
#include "platform/Exceptions.h"

// Texts as text in the failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace tbx;
using apptest::ReadBytes;
using apptest::TinyGif;
using apptest::TRecordingDialogs;
using apptest::TBoxSeen;
using apptest::TTempFolder;
using TAnswer = TDialogService::TAnswer;
namespace fs = std::filesystem;

namespace {

// Every text the window shows on the user's way through it, in both languages. %1, %2 are filled
// in as the window fills them.
struct TText {
    const char* key;
    const char* hungarian;
    const char* english;
};

const TText kTexts[] = {
    {"caption", "Tobrenix - A Tobrenix fejlesztői, 2026. december - https://tobrenix.example",
     "Tobrenix - The Tobrenix developers, December 2026 - https://tobrenix.example"},
    {"source", "Forrás könyvtár", "Source folder"},
    {"target", "Cél könyvtár", "Target folder"},
    {"search", "Keres", "Search"},
    {"background", "Háttérszín", "Background"},
    {"copy", "Start\nmásolás", "Start\ncopying"},
    {"subfolders", "Alkönyvtárakban is", "Subfolders too"},
    {"width", "Szélesség:", "Width:"},
    {"height", "Magasság:", "Height:"},
    {"frames", "Képek:", "Frames:"},
    {"size", "Méret:", "Size:"},
    {"all", "Összes", "All"},
    {"animated", "Animált", "Animated"},
    {"selected", "Válogatott", "Selected"},
    {"computer", "Számítógép", "Computer"},
    {"hintAdd", " Szóköz -> Hozzáadás a válogatott listához ", " Space -> Add to the selection "},
    {"hintDelete", " Del -> Törlés a listából ", " Del -> Remove from the list "},
    // The list's menu.
    {"menuStore", "Célhely beállítása a Cél könyvtárra", "Set target slot to the target folder"},
    {"menuCopy", "Másolás célhelyre", "Copy to target slot"},
    {"menuSlot", "&%1. célhely: %2", "Slot &%1: %2"},
    {"menuEmpty", "(üres)", "(empty)"},
    {"menuUndo", "Utolsó másolás visszavonása", "Undo the last copy"},
    {"menuSkipHeld", "Ami már megvan a célban, kimarad", "Skip files the target already holds"},
    {"menuSpaceMovesOn", "Szóköz után a következő file", "Next file after Space"},
    {"menuMove", "Áthelyezés másolás helyett", "Move instead of copying"},
    {"menuTrash", "A file kukába dobása", "Move the file to the trash"},
    {"menuFilter", "Szűrő...", "Filter..."},
    {"menuClearFilter", "Szűrő törlése", "Clear the filter"},
    {"menuOrder", "Rendezés", "Order"},
    {"orderSearch", "A keresés sorrendjében", "In the order of the search"},
    {"orderFrames", "Képek száma szerint", "By frames"},
    {"orderDuration", "Időtartam szerint (a file saját tempója)", "By duration (the file's own pace)"},
    {"orderSize", "Fileméret szerint", "By file size"},
    {"orderArea", "Szélesség x magasság szerint", "By width x height"},
    {"orderName", "Név szerint (a2 a10 előtt)", "By name (a2 before a10)"},
    {"orderModified", "Módosítás ideje szerint", "By modification time"},
    {"menuClearList", "Lista ürítése", "Clear the list"},
    {"menuAdd", "Hozzáadás a válogatott listához\tSzóköz", "Add to the selection\tSpace"},
    {"menuRemove", "Törlés a listából\tDel", "Remove from the list\tDel"},
    {"orderAscending", "Növekvő", "Ascending"},
    {"orderDescending", "Csökkenő", "Descending"},
    {"menuRemoveSame", "Azonos képek kivétele a válogatásból", "Remove the same pictures from the selection"},
    {"menuClearIndex", "Index törlése", "Clear the index"},
    // The viewing area's menu, bar and facts.
    {"pause", "Szünet / folytatás", "Pause / resume"},
    {"next", "Következő kép", "Next frame"},
    {"previous", "Előző kép", "Previous frame"},
    {"faster", "Gyorsabban", "Faster"},
    {"slower", "Lassabban", "Slower"},
    {"normalSpeed", "Eredeti sebesség", "Normal speed"},
    {"fit", "Igazítás a területhez / eredeti méret", "Fit to the area / natural size"},
    {"zoomIn", "Nagyítás", "Zoom in"},
    {"zoomOut", "Kicsinyítés", "Zoom out"},
    {"naturalSize", "Eredeti méret", "Natural size"},
    {"ownPace", "A file saját tempója", "The file's own pace"},
    {"bar", "3 / 4   0,07 / 0,14 mp   1×   szünet", "3 / 4   0.07 / 0.14 s   1×   paused"},
    {"facts",
     "Egy kör: 0,14 mp\nA file saját tempója: egy kör 0,12 mp, késleltetés 30 – 30 ms\nIsmétlés: végtelen\nKépek: 4\n"
     "Késleltetés: 36 – 36 ms\nKépkocka/mp: 27,8\nÁtlátszóság: nincs\nVáltottsoros: nincs",
     "One pass: 0.14 s\nThe file's own pace: one pass 0.12 s, delays 30 – 30 ms\nRepeats: forever\nFrames: 4\n"
     "Delays: 36 – 36 ms\nFrames/s: 27.8\nTransparency: no\nInterlaced: no"},
    {"factsTwice", "Ismétlés: 2 kör", "Repeats: 2 passes"},
    // Boxes and notes.
    {"noSuchFolder", "Nincs ilyen könyvtár:\n%1", "No such folder:\n%1"},
    {"cannotChoose", "A könyvtár nem választható ki:\n%1", "The folder cannot be chosen:\n%1"},
    {"noTarget", "Nincs kimeneti könyvtár kiválasztva !", "No target folder selected!"},
    {"alreadyListed", "A file már szerepel a listában !", "The file is in the list already!"},
    {"copyDone", "Másolás kész !", "Copying done!"},
    {"copyFailed", "Nem lehet átmásolni a %1 filet. %2.", "Cannot copy the file %1. %2."},
    {"folderGone", "A kimeneti könyvtárat törölték a másolás közben !", "The target folder was removed during the copy!"},
    {"reallyDelete", "Biztosan törlöd a kijelölt filet ?", "Remove the selected file from the list?"},
    {"quit", " Egész biztosan kilépsz ? ", " Do you really want to quit? "},
    {"stopped", "A keresés megszakítva !", "Search stopped!"},
    {"slotNoFolder", "A(z) 2. célhelyhez nincs könyvtár beállítva (Ctrl+2) !", "No folder is set for slot 2 (Ctrl+2)!"},
    {"slotGone", "A(z) 3. célhely könyvtára nincs meg:\n%1", "The folder of slot 3 is gone:\n%1"},
    {"slotStored", "1. célhely: %1", "Slot 1: %1"},
    {"slotCopied", "1. célhely → %1\n%2", "Slot 1 → %1\n%2"},
    {"slotHeld", "1. célhely → %1\nMár megvan: %2", "Slot 1 → %1\nAlready there: %2"},
    {"undone1", "Visszavonva, 1 másolat törölve:\n%1", "Undone, 1 copy removed:\n%1"},
    {"undoneKept0", "Visszavonva, 0 másolat törölve (%1).\n\nMegmaradt, mert a másolás óta megváltozott:\n%2",
     "Undone, 0 copies removed (%1).\n\nKept, as it has changed since it was copied:\n%2"},
    {"undoneReplaced", "Visszavonva, 0 másolat törölve (%1).\n\nMegmaradt, mert a helyén már egy másik file van:\n%2",
     "Undone, 0 copies removed (%1).\n\nKept, as another file has taken its place:\n%2"},
    {"unread2", "2 file nem nyitható meg, ezek kimaradtak az animált képek számlálásából:",
     "2 files could not be opened; they were left out of the count of animated pictures:"},
    {"settingsNotSaved", "A beállítások nem menthetők ide:\n%1", "The settings cannot be saved to:\n%1"},
    {"slotNotWritable", "4. célhely: %1\nEbbe a könyvtárba nem lehet filet írni: %2", "Slot 4: %1\nNo file can be written into this folder: %2"},
    {"copyStopped", "A másolás megszakítva, %1 nem másolódott át !", "Copying stopped: %1 was not copied!"},
    {"heldLooking", "Összevetés a célban lévő filekkal: %1 / %2 file, %3 MB beolvasva (Esc: megszakítás)",
     "Comparing with the files in the target: %1 / %2 files, %3 MB read (Esc: cancel)"},
    {"logLacks", "A napló (%1) nem sorolja fel ezeket a másolatokat:", "The log %1 does not list these copies:"},
    {"nothingToUndo", "Nincs mit visszavonni.", "Nothing to undo."},
    {"indexUnavailable", "Az index nem használható: %1; minden file beolvasásra kerül", "Index unavailable: %1; reading every file"},
    {"indexNewer", "a Tobrenix egy újabb változata készítette", "made by a newer version of Tobrenix"},
    {"indexSetAside", "sérült volt, ezért félre lett téve, és új indult", "it was damaged, so it was set aside and a new one begun"},
    {"indexLocked", "egy másik program zárolja", "locked by another program"},
    {"indexReadOnly", "a mappája nem írható", "its folder cannot be written"},
    {"indexFull", "megtelt a lemez", "the disk is full"},
    {"indexCleared", "Az index kiürítve.", "The index has been emptied."},
    // The real boxes.
    {"confirm", "Megerősítés", "Confirm"},
    {"yes", "&Igen", "&Yes"},
    {"no", "&Nem", "&No"},
};

// A fixed clock for the window, so the names of the copy logs it writes are predictable; its
// fields give the stamp in those names, year, month and day, then hour, minute and second.
const TLocalDateTime kNow{2024, 3, 5, 9, 7, 3, 0};

// fromStdString reads the bytes as UTF-8, so paths built with std::string compare directly with
// the window's texts.
QString Q(const std::string& bytes) { return QString::fromStdString(bytes); }

// Builds the expected content of a copy log: each line, the last one included, ends in CR LF, so
// {"x", ";"} gives "x\r\n;\r\n".
std::string Log(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Four frames of 2 x 1, 36 ms each, looping forever (or passes times when given).
std::vector<uint8_t> FourFrames(int loops = 0) {
    // The builder's byte vector b is returned by the chained Trailer() call below.
    gifbytes::Builder g;
    g.Header().Screen(2, 1, 0x81).Raw({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    // Loop(0) is the forever case the table's "facts" text expects; Loop(2) gives the "factsTwice"
    // row.
    g.Loop(loops);
    // Each frame paints both of its pixels with one palette index, 0 to 3, so every frame differs
    // from the one before. With a delay value of 3 hundredths, the table expects the file's own
    // pace as 30 ms a frame and 4 × 30 = 0.12 s a pass. The delays it reports as played are 36 ms,
    // 4 × 36 = 144 ms ≈ 0.14 s, and 1000 / 36 ≈ 27.8 frames a second.
    for (uint8_t index : {0, 1, 2, 3}) g.GraphicControl(1 << 2, 3, 0).SimpleImage(2, 1, {index, index});
    return g.Trailer().b;
}

// Notes what the next modal message box shows, then presses the button with text press.
void WhenBoxShows(TBoxSeen& seen, const QString& press) {
    // The button is looked up by its visible text, so press must be given in the language under
    // test; when no button carries that text, nothing is clicked.
    apptest::WhenBoxShows(seen, [press](QMessageBox& box) {
        if (QAbstractButton* b = apptest::ButtonWithText(box, press)) b->click();
    });
}

// Each test runs once per language. SetUp switches the whole application to the parameter's
// language and stops the test at once if that fails. TearDown goes back to Hungarian, so tests
// that run later start in the source language.
class LanguageTest : public ::testing::TestWithParam<TLanguage> {
protected:
    void SetUp() override { ASSERT_TRUE(UseLanguage(GetParam())); }
    void TearDown() override { UseLanguage(TLanguage::Hungarian); }

    // Scans the table for the first row whose key matches and returns its text for the current
    // parameter. An unknown key records a failure and returns an empty string, so the comparison
    // that uses it fails too and names the key.
    static QString T(const char* key) {
        for (const TText& t : kTexts)
            if (std::string_view(t.key) == key)
                return QString::fromUtf8(GetParam() == TLanguage::English ? t.english : t.hungarian);
        ADD_FAILURE() << "no text " << key;
        return {};
    }
};

// Each row pairs a locale with the language the program should pick for it; the C and POSIX
// locales name no language and fall to Hungarian.
TEST(Language, TheLocaleChoosesEnglishOnlyWhenItsLanguagesSpeakItFirst) {
    struct TRow {
        QLocale locale;
        TLanguage language;
    };
    const TRow rows[] = {
        {QLocale::c(), TLanguage::Hungarian},
        {QLocale(QStringLiteral("POSIX")), TLanguage::Hungarian},
        {QLocale(QStringLiteral("hu_HU")), TLanguage::Hungarian},
        {QLocale(QStringLiteral("en_US")), TLanguage::English},
        {QLocale(QStringLiteral("en_GB")), TLanguage::English},
        // A language the program does not speak: its source language.
        {QLocale(QStringLiteral("de_DE")), TLanguage::Hungarian},
    };
    // The locale's name is streamed with a failure so the failing row can be told apart.
    for (const TRow& row : rows) EXPECT_EQ(LanguageFor(row.locale), row.language) << row.locale.name().toStdString();
}

// Walks the user's way through a started window, in order. Later steps rely on the state that
// earlier ones leave: the chosen folders, the selection, the slot contents and the undo history.
TEST_P(LanguageTest, EveryTextOfTheWindowAndItsBoxesFollowsTheTable) {
    TTempFolder source, target;
    // The search is expected to list the three files as a, b, c, so the row numbers below mean
    // a.gif = 0, b.gif = 1, c.gif = 2.
    const std::string four = source.Write("a.gif", FourFrames());
    const std::string one = source.Write("b.gif", TinyGif(1));
    const std::string twice = source.Write("c.gif", FourFrames(2));
    // Notes that name the target folder show it with a trailing slash; those that show the slot's
    // own folder use target.Path() without one.
    const std::string folder = target.Path() + "/";
    const std::string gone = target.MakeFolder("gone");

    // Started with a folder that is not there: the note comes once the event loop runs.
    auto* dialogs = new TRecordingDialogs;
    TCommandLine commandLine;
    commandLine.Folder = Q(source.Path() + "/missing");
    // StartWindow takes ownership of the recording dialogs, and the raw pointer dialogs stays
    // usable only while owned lives.
    const std::unique_ptr<TForm1> owned = StartWindow(commandLine, std::unique_ptr<TDialogService>(dialogs));
    TForm1& form = *owned;
    form.LocalClock = [] { return kNow; };
    // The window must be active for the simulated key clicks to reach the list.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // QTRY_COMPARE spins the event loop until the note arrives, because it is posted only once the
    // loop runs.
    QTRY_COMPARE(dialogs->Informations.size(), size_t(1));
    EXPECT_EQ(dialogs->Informations.back(), T("noSuchFolder").arg(*commandLine.Folder));

    // What the window shows from the start.
    EXPECT_EQ(form.windowTitle(), T("caption"));
    // Each pair holds the text a control shows and the table key it must equal.
    const std::pair<QString, const char*> shown[] = {
        {form.lblForrasDir->text(), "source"},     {form.lblCelDir->text(), "target"},
        {form.btnKeres->text(), "search"},         {form.btnHatter->text(), "background"},
        {form.btnKezd->text(), "copy"},            {form.ChekSubDir->text(), "subfolders"},
        {form.lblWidth->text(), "width"},          {form.lblHeight->text(), "height"},
        {form.lblFrames->text(), "frames"},        {form.lblSize->text(), "size"},
        {form.RBOssz->text(), "all"},              {form.RBAni->text(), "animated"},
        {form.RBSort->text(), "selected"},         {form.ListBoxKepek->toolTip(), "hintAdd"},
        {form.Forras->ComputerItem()->text(0), "computer"}, {form.Cel->ComputerItem()->text(0), "computer"},
        {form.ListMenu->actions().value(0)->text(), "menuStore"},
        {form.ListMenu->actions().value(1)->text(), "menuCopy"},
        {form.actUndo->text(), "menuUndo"},        {form.actSkipHeld->text(), "menuSkipHeld"},
        {form.actSpaceMovesOn->text(), "menuSpaceMovesOn"}, {form.actMove->text(), "menuMove"},
        {form.actTrash->text(), "menuTrash"},
        {form.actFilter->text(), "menuFilter"},    {form.actClearFilter->text(), "menuClearFilter"},
        {form.OrderMenu->title(), "menuOrder"},    {form.actOrder[0]->text(), "orderSearch"},
        {form.actOrder[1]->text(), "orderFrames"}, {form.actOrder[2]->text(), "orderDuration"},
        {form.actOrder[3]->text(), "orderSize"},   {form.actOrder[4]->text(), "orderArea"},
        {form.actOrder[5]->text(), "orderName"},   {form.actOrder[6]->text(), "orderModified"},
        {form.actClearList->text(), "menuClearList"}, {form.actAdd->text(), "menuAdd"},
        {form.actRemove->text(), "menuRemove"},
        {form.actAscending->text(), "orderAscending"}, {form.actDescending->text(), "orderDescending"},
        {form.actRemoveSame->text(), "menuRemoveSame"},    {form.actClearIndex->text(), "menuClearIndex"},
        {form.Playback->Pause->text(), "pause"},   {form.Playback->NextFrame->text(), "next"},
        {form.Playback->PreviousFrame->text(), "previous"}, {form.Playback->Faster->text(), "faster"},
        {form.Playback->Slower->text(), "slower"}, {form.Playback->NormalSpeed->text(), "normalSpeed"},
        {form.Playback->Fit->text(), "fit"},       {form.Playback->ZoomIn->text(), "zoomIn"},
        {form.Playback->ZoomOut->text(), "zoomOut"}, {form.Playback->NaturalSize->text(), "naturalSize"},
        {form.Playback->OwnPace->text(), "ownPace"},
    };
    // The key is streamed with a failure so the control that differs is named.
    for (const auto& [text, key] : shown) EXPECT_EQ(text, T(key)) << key;
    // Slot indices are 0-based in the action arrays and 1-based in the text. Every slot starts
    // empty: slot 1 reads "Slot &1: (empty)" in English and "&1. célhely: (üres)" in Hungarian.
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        EXPECT_EQ(form.actSlotStore[slot - 1]->text(), T("menuSlot").arg(slot).arg(T("menuEmpty")));
        EXPECT_EQ(form.actSlotCopy[slot - 1]->text(), T("menuSlot").arg(slot).arg(T("menuEmpty")));
    }
    // The computer is a name in the user's language, never a path.
    form.Cel->setFocus();
    // Focus moves into the target tree and away again; the edit must then show the computer's
    // translated name, and the tree's selection must also be that name rather than a file system
    // path.
    form.ListBoxKepek->setFocus();
    EXPECT_EQ(form.edCel->text(), T("computer"));
    EXPECT_EQ(form.Cel->SelectedFolderPath(), T("computer").toStdString());
    // No target folder has been chosen, so the copy command only reports "noTarget".
    form.btnKezd->click();
    EXPECT_EQ(dialogs->Informations.back(), T("noTarget"));

    // The search, an animation on show with its facts and its bar.
    ASSERT_TRUE(form.ChooseFolder(form.Forras, source.Path()));
    // The search runs to completion inside the click, so the list can be checked right after.
    form.btnKeres->click();
    ASSERT_EQ(form.AllFiles.Items(), (std::vector<std::string>{four, one, twice}));
    // Clicks the centre of a row's rectangle in the viewport, which selects that row the way a
    // user would.
    const auto clickRow = [&](int row) {
        const QRect r = form.ListBoxKepek->visualRect(form.ListBoxKepek->Model()->index(row));
        QTest::mouseClick(form.ListBoxKepek->viewport(), Qt::LeftButton, {}, r.center());
    };
    const auto key = [&](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(form.ListBoxKepek, static_cast<Qt::Key>(k), modifiers);
    };
    // Row 2 is c.gif, which repeats twice, so its facts contain the two-pass text rather than
    // "forever".
    clickRow(2);
    EXPECT_TRUE(form.ScrollBoxKep->toolTip().contains(T("factsTwice"))) << form.ScrollBoxKep->toolTip().toStdString();
    // Row 0 is a.gif, whose whole facts text is compared.
    clickRow(0);
    EXPECT_EQ(form.ScrollBoxKep->toolTip(), T("facts"));
    form.Playback->Refresh();
    // The slider is 0-based and the bar 1-based: value 2 shows frame "3 / 4". The elapsed time
    // shows 2 × 36 ms ≈ 0.07 of the 0.14 s pass, while paused.
    form.Playback->Bar->Slider->setValue(2);
    EXPECT_EQ(form.Playback->Bar->Text->text(), T("bar"));

    // Space adds, Space again says it is listed; the copy command copies and logs.
    form.ListBoxKepek->setFocus();
    // The first Space adds a.gif to the selection; the second finds it listed already.
    key(Qt::Key_Space);
    key(Qt::Key_Space);
    EXPECT_EQ(dialogs->Informations.back(), T("alreadyListed"));
    ASSERT_TRUE(form.ChooseFolder(form.Cel, target.Path()));
    // The copy command copies the selection, a.gif, into the target as a.gif.
    form.btnKezd->click();
    EXPECT_EQ(dialogs->Informations.back(), T("copyDone"));

    // Slots: one without a folder, one stored, a copy, a file held, and undo.
    form.ListBoxKepek->setFocus();
    clickRow(0);
    // A plain digit copies to that slot; slot 2 has no folder yet.
    key(Qt::Key_2);
    EXPECT_EQ(dialogs->Informations.back(), T("slotNoFolder"));
    // Ctrl with a digit stores the target folder in that slot. The note and the slot's menu text
    // then show the path.
    key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(form.Notice->text(), T("slotStored").arg(Q(target.Path())));
    EXPECT_EQ(form.actSlotCopy[0]->text(), T("menuSlot").arg(1).arg(Q(target.Path())));
    // The target already holds a.gif from the copy command, so the slot copy is written as
    // a0000.gif.
    key(Qt::Key_1);
    EXPECT_EQ(form.Notice->text(), T("slotCopied").arg(Q(folder), QStringLiteral("a0000.gif")));
    // Undo removes the slot copy just made.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form.Notice->text(), T("undone1").arg(Q(folder)));
    // Turns on skipping files the target already holds, so the next copy of a.gif finds an equal
    // file and copies nothing.
    form.actSkipHeld->trigger();
    clickRow(0);
    key(Qt::Key_1);
    EXPECT_EQ(form.Notice->text(), T("slotHeld").arg(Q(folder), QStringLiteral("a.gif")));
    // The file held leaves nothing to take back; the copy command's a.gif changed since: undo
    // keeps it and says why.
    std::ofstream(folder + "a.gif", std::ios::app) << "changed";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialogs->Informations.back(), T("undoneKept0").arg(Q(folder), QStringLiteral("a.gif")));
    // Both undoable steps have been used, so a third undo has nothing to take back.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form.Notice->text(), T("nothingToUndo"));
    // The second trigger turns skipping off again.
    form.actSkipHeld->trigger();

    // A copy that fails: the error in the user's language, the log in its own.
    clickRow(1);
    key(Qt::Key_Space);
    fs::remove(one);
    form.btnKezd->click();
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    // The window's error must carry the same system text for "no such file" that SystemErrorText
    // gives, followed by a full stop.
    const std::string reason = SystemErrorText(ENOENT);
    EXPECT_EQ(dialogs->Errors.back(), T("copyFailed").arg(QStringLiteral("b.gif"), Q(reason)));
    // A slot's folder removed while its log is written again, and then used.
    form.Sorting.BeforeLogRename = [&] { fs::remove_all(gone); };
    ASSERT_TRUE(form.ChooseFolder(form.Cel, gone));
    form.ListBoxKepek->setFocus();
    // Stores the soon-removed folder in slot 3, then copies c.gif to it.
    key(Qt::Key_3, Qt::ControlModifier);
    clickRow(2);
    key(Qt::Key_3);
    key(Qt::Key_3);
    // The count of two includes the failed copy of b.gif above.
    ASSERT_EQ(dialogs->Errors.size(), 2u);
    EXPECT_EQ(dialogs->Errors.back(), T("folderGone"));
    // With the folder gone before the copy starts, the slot reports its missing folder as an
    // information rather than an error.
    key(Qt::Key_3);
    EXPECT_EQ(dialogs->Informations.back(), T("slotGone").arg(Q(gone)));

    // The selection on show: its hint, and the question of Del.
    form.RBSort->click();
    EXPECT_EQ(form.ListBoxKepek->toolTip(), T("hintDelete"));
    // The queued answer No keeps the file in the selection after the question.
    dialogs->Answers = {TAnswer::No};
    form.ListBoxKepek->setFocus();
    clickRow(0);
    key(Qt::Key_Delete);
    EXPECT_EQ(dialogs->Questions.back(), T("reallyDelete"));

    // A search stopped with Escape.
    // The key comes from the pass's pump, the second time events are let through while the
    // command runs (the first is the busy cursor's, before the key is watched).
    form.RBOssz->click();
    // probe is the context for the queued calls, so any call still pending when it is destroyed is
    // dropped.
    QObject probe;
    int whileRunning = 0;
    // Re-posts itself on every turn of the event loop and counts the turns during which the search
    // button is disabled, which is while the search runs. If the search never lets events through,
    // the count stays below 2, no Escape is sent and the checks after the click fail.
    std::function<void()> arm = [&] {
        QMetaObject::invokeMethod(
            &probe,
            [&] {
                if (!form.btnKeres->isEnabled() && ++whileRunning == 2) {
                    QTest::keyClick(form.ListBoxKepek, Qt::Key_Escape);
                    return;
                }
                arm();
            },
            Qt::QueuedConnection);
    };
    arm();
    // The click returns only when the search has stopped.
    form.btnKeres->click();
    EXPECT_EQ(whileRunning, 2);
    EXPECT_EQ(dialogs->Informations.back(), T("stopped"));

    // Closing asks.
    dialogs->Answers = {TAnswer::No};
    form.close();
    EXPECT_EQ(dialogs->Questions.back(), T("quit"));
    // Nothing after the two earlier failures reported an error.
    EXPECT_EQ(dialogs->Errors.size(), 2u);
}

// A folder whose name starts with a dot is one the tree does not show, so starting with it gives
// the "cannotChoose" note with the folder's path.
TEST_P(LanguageTest, AFolderTheTreeDoesNotShowIsNotedAtTheStart) {
    TTempFolder source;
    auto* dialogs = new TRecordingDialogs;
    TCommandLine commandLine;
    commandLine.Folder = Q(source.MakeFolder(".hidden"));
    const std::unique_ptr<TForm1> form = StartWindow(commandLine, std::unique_ptr<TDialogService>(dialogs));
    QTRY_COMPARE(dialogs->Informations.size(), size_t(1));
    EXPECT_EQ(dialogs->Informations.back(), T("cannotChoose").arg(*commandLine.Folder));
}

// Runs the same copies in both languages; the logs must hold the same Hungarian lines either way.
TEST_P(LanguageTest, TheCopyLogsAreTheSameInEveryLanguage) {
    TTempFolder source, target;
    const std::string a = source.Write("a.gif", TinyGif(1));
    const std::string b = source.Write("b.gif", TinyGif(2));
    const std::string folder = target.Path() + "/";
    // Built directly rather than through StartWindow, so no command line folder is involved.
    TForm1 form{std::make_unique<TRecordingDialogs>()};
    form.LocalClock = [] { return kNow; };
    form.show();
    ASSERT_TRUE(form.ChooseFolder(form.Forras, source.Path()));
    ASSERT_TRUE(form.ChooseFolder(form.Cel, target.Path()));
    form.btnKeres->click();
    form.ListBoxKepek->setFocus();
    form.ListBoxKepek->SetItemIndex(0);
    QTest::keyClick(form.ListBoxKepek, Qt::Key_Space);
    // The copy command writes the first log, naming the copy of a.gif.
    form.btnKezd->click();
    // A slot copy of a file held, one taken back, and a command that fails.
    form.actSkipHeld->trigger();
    // Stores the target in slot 1; with skipping on, the slot copy of a.gif finds it held and logs
    // "Már megvan".
    QTest::keyClick(form.ListBoxKepek, Qt::Key_1, Qt::ControlModifier);
    form.ListBoxKepek->SetItemIndex(0);
    QTest::keyClick(form.ListBoxKepek, Qt::Key_1);
    form.actSkipHeld->trigger();
    form.ListBoxKepek->SetItemIndex(0);
    // With skipping off, the same copy writes a0000.gif, and the undo logs its removal in the same
    // slot log, log0000.
    QTest::keyClick(form.ListBoxKepek, Qt::Key_1);
    QTest::keyClick(form.ListBoxKepek, Qt::Key_Z, Qt::ControlModifier);
    // b.gif is put straight into the selection and then deleted, so the next copy command fails.
    // It gets its own log, log0001, with the error line after the credit.
    form.SelectedFiles.Add(b);
    fs::remove(b);
    form.btnKezd->click();

    // Checked on its own so that a change of the credit line shows up as a separate failure rather
    // than in every log comparison.
    const std::string credit = "Tobrenix - A Tobrenix fejlesztői - fejlesztok@tobrenix.example ; Verzió:1.0.0.0 ";
    ASSERT_EQ(credit, CopyLogCreditLine());
    EXPECT_EQ(ReadBytes(folder + "20240305_090703_log.csv"), Log({a + "; --> " + folder + "a.gif", ";", credit}));
    EXPECT_EQ(ReadBytes(folder + "20240305_090703_log0000.csv"),
              Log({a + "; Már megvan: " + folder + "a.gif", a + "; --> " + folder + "a0000.gif",
                   a + "; Visszavonva, törölve: " + folder + "a0000.gif", ";", credit}));
    EXPECT_EQ(ReadBytes(folder + "20240305_090703_log0001.csv"),
              Log({";", credit, b + "; Nem lehet átmásolni a b.gif filet. " + SystemErrorText(ENOENT)}));
}

TEST_P(LanguageTest, TheNotesOfFaultsAndOfLongComparisonsFollowTheTable) {
    TTempFolder source, target;
    // The picture last, so that a slot copy stays on it.
    const std::string a = source.Write("z.gif", TinyGif(3));
    const std::string folder = target.Path() + "/";
    // A dangling link and a folder named like a picture are the two entries the search cannot
    // open.
    ASSERT_EQ(::symlink("nowhere", (source.Path() + "/b.gif").c_str()), 0);
    source.MakeFolder("x.gif");
    // The settings path is a folder, so the settings can never be written there.
    const std::string settings = target.MakeFolder("settings.ini");
    auto* dialogs = new TRecordingDialogs;
    TForm1 form(std::unique_ptr<TDialogService>(dialogs), std::make_unique<TSettings>(Q(settings)));
    form.LocalClock = [] { return kNow; };
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto key = [&](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(form.ListBoxKepek, static_cast<Qt::Key>(k), modifiers);
    };

    // A folder nothing can be created in, for later.
    const bool root = ::geteuid() == 0;
    std::optional<apptest::TSmallFileSystem> readOnly;
    if (root) readOnly.emplace(target.Path() + "/readonly", 64 * 1024, true);
    const std::string locked = root ? readOnly->Path() : target.MakeFolder("locked");
    if (!root) ::chmod(locked.c_str(), 0555);

    // Settings that cannot be saved, said once in the note.
    ASSERT_TRUE(form.ChooseFolder(form.Forras, source.Path()));
    // Choosing a folder tries to save the settings, and the failure shows in the note rather than
    // in a box.
    EXPECT_EQ(form.Notice->text(), T("settingsNotSaved").arg(Q(settings)));
    // Files the pass cannot open, in one note.
    form.btnKeres->click();
    EXPECT_EQ(dialogs->Informations.back(), T("unread2"));
    // The two unread files are passed as a single list alongside the one note.
    ASSERT_EQ(dialogs->Lists.size(), 1u);

    // A slot log whose new version cannot be written names the copy it lacks.
    ASSERT_TRUE(form.ChooseFolder(form.Cel, target.Path()));
    bool failing = false;
    // Throws a write error just before the slot log is renamed, but only while failing is set.
    form.Sorting.BeforeLogRename = [&] {
        if (failing) throw EWriteError("injected");
    };
    form.ListBoxKepek->setFocus();
    key(Qt::Key_1, Qt::ControlModifier);
    form.ListBoxKepek->SetItemIndex(2);
    // The first slot copy writes z.gif into the target; the second writes z0000.gif while the log
    // update throws.
    key(Qt::Key_1);
    failing = true;
    key(Qt::Key_1);
    failing = false;
    ASSERT_EQ(dialogs->Errors.size(), 1u);
    // The error joins the thrown text with a full stop and names the log that lacks the copy. It
    // is followed by the copy's own path and a final full stop.
    EXPECT_EQ(dialogs->Errors.back(), QStringLiteral("injected.\n") + T("logLacks").arg(Q(folder + "20240305_090703_log.csv")) +
                                          QLatin1Char('\n') + Q(folder + "z0000.gif."));
    // Undo of a copy whose place another file took.
    // (Made while the copy still exists, so it cannot take the copy's inode number.)
    std::ofstream(folder + "z.new") << "another";
    std::filesystem::rename(folder + "z.new", folder + "z0000.gif");
    // Undo finds another file where z0000.gif was, keeps it and says why.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialogs->Informations.back(), T("undoneReplaced").arg(Q(folder), QStringLiteral("z0000.gif")));
    // Keeping the replaced file counts as an information, not as an error.
    EXPECT_EQ(dialogs->Errors.size(), 1u);

    // A comparison with the target that takes a while, stopped with Escape.
    std::string big(32 << 20, 'g');
    std::ofstream(a, std::ios::binary | std::ios::trunc) << big;
    big.back() = 'h';
    std::ofstream(folder + "almost.gif", std::ios::binary) << big;
    form.actSkipHeld->trigger();
    // Progress is updated every millisecond so it appears early in the comparison.
    form.Sorting.Options.WhileLookingEveryMs = 1;
    QString progress;
    QObject probe;
    std::function<void()> arm = [&] {
        QMetaObject::invokeMethod(
            &probe,
            [&] {
                // The note is recognised by the table text before its first placeholder, e.g.
                // "Comparing with the files in the target: " in English.
                if (form.Notice->isVisible() && form.Notice->text().startsWith(T("heldLooking").section(QLatin1Char('%'), 0, 0))) {
                    progress = form.Notice->text();
                    QTest::keyClick(form.ListBoxKepek, Qt::Key_Escape);
                    return;
                }
                arm();
            },
            Qt::QueuedConnection);
    };
    arm();
    form.ListBoxKepek->SetItemIndex(2);
    key(Qt::Key_1);
    // escape turns each "%" into "\%", and each "\%1" to "\%3" is then replaced by "\d+". The note
    // matches only if every filled-in number is made of whole digits.
    QString pattern = QRegularExpression::escape(T("heldLooking"));
    for (const char* n : {"1", "2", "3"}) pattern.replace(QStringLiteral("\\%") + QLatin1String(n), QStringLiteral("\\d+"));
    EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(progress).hasMatch()) << progress.toStdString();
    // Escape stops the comparison, and with it the copy of z.gif.
    EXPECT_EQ(dialogs->Informations.back(), T("copyStopped").arg(QStringLiteral("z.gif")));

    // A slot stored for a folder nothing can be created in.
    if (root && !readOnly->Mounted()) return;
    ASSERT_TRUE(form.ChooseFolder(form.Cel, locked));
    form.ListBoxKepek->setFocus();
    key(Qt::Key_4, Qt::ControlModifier);
    // The reason is the system text for a read-only file system as root, and for permission denied
    // otherwise.
    EXPECT_EQ(dialogs->Informations.back(), T("slotNotWritable").arg(Q(locked), Q(SystemErrorText(root ? EROFS : EACCES))));
    // Gives the folder back its write permission.
    if (!root) ::chmod(locked.c_str(), 0755);
}

// Drives the real message boxes rather than the recording service.
TEST_P(LanguageTest, TheRealBoxesSpeakTheLanguage) {
    TQtDialogService boxes(nullptr);
    TBoxSeen question;
    WhenBoxShows(question, T("no"));
    // Confirm returns the answer of the button pressed.
    EXPECT_EQ(boxes.Confirm(T("quit")), TAnswer::No);
    EXPECT_EQ(question.title, T("confirm"));
    EXPECT_EQ(question.text, T("quit"));
    // The buttons must come in the order Yes, then No.
    EXPECT_EQ(question.buttons, (QStringList{T("yes"), T("no")}));
    TBoxSeen note;
    // The note's OK button and its title, the program's name, are the same in both languages.
    WhenBoxShows(note, QStringLiteral("OK"));
    boxes.Information(T("copyDone"));
    EXPECT_EQ(note.title, QStringLiteral("Tobrenix"));
    EXPECT_EQ(note.buttons, QStringList{QStringLiteral("OK")});
}

TEST_P(LanguageTest, TheCommandLineHelpSpeaksTheLanguage) {
    // --help succeeds with exit status 0, and its output carries the one-line description in the
    // current language.
    const TCommandLine help = ParseCommandLine({QStringLiteral("tobrenix"), QStringLiteral("--help")});
    ASSERT_EQ(help.ExitStatus, 0);
    const bool english = GetParam() == TLanguage::English;
    EXPECT_TRUE(help.Output.contains(english ? QStringLiteral("Sorts collections of GIF pictures.")
                                             : QString::fromUtf8("GIF-képek gyűjteményeinek válogatása.")));
    // Two folder arguments are refused with a message in the current language.
    const TCommandLine two = ParseCommandLine({QStringLiteral("tobrenix"), QStringLiteral("/a"), QStringLiteral("/b")});
    EXPECT_TRUE(two.Output.contains(english ? QStringLiteral("At most one folder can be given.")
                                            : QString::fromUtf8("Legfeljebb egy könyvtár adható meg.")));
}

TEST_P(LanguageTest, TheIndexNotesSpeakTheLanguage) {
    TTempFolder folder;
    folder.Write("pics/a.gif", TinyGif(3));
    TForm1 form{std::make_unique<TRecordingDialogs>()};
    // A damaged index is set aside and begun anew, and said so; emptying it says so too.
    form.IndexFile = folder.Write("index.sqlite", std::vector<uint8_t>(8192, 'x'));
    ASSERT_TRUE(form.ChooseFolder(form.Forras, folder.Path() + "/pics"));
    form.btnKeres->click();
    EXPECT_EQ(form.Notice->text(), T("indexUnavailable").arg(T("indexSetAside")));
    form.actClearIndex->trigger();
    EXPECT_EQ(form.Notice->text(), T("indexCleared"));
    // Every text of the index (the other reasons too) as the window translates it.
    for (const TText& t : kTexts) {
        if (std::string_view(t.key).substr(0, 5) == "index") {
            EXPECT_EQ(QCoreApplication::translate("tbx::TForm1", t.hungarian), T(t.key)) << t.key;
        }
    }
}

// Each visible label or button with text must be at least as wide as it asks to be, so no
// translation is cut off.
TEST_P(LanguageTest, EveryTextFitsItsControl) {
    TForm1 form{std::make_unique<TRecordingDialogs>()};
    form.show();
    int texts = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        if (text.isEmpty() || !w->isVisible()) continue;
        ++texts;
        EXPECT_LE(w->sizeHint().width(), w->width()) << text.toStdString();
    }
    // At least 19 controls must have been checked, so the test cannot pass by finding nothing to
    // measure.
    EXPECT_GE(texts, 19);
}

// Names the two instances after their language, so a failure reads as English or Hungarian.
INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageTest, ::testing::Values(TLanguage::Hungarian, TLanguage::English),
                         [](const ::testing::TestParamInfo<TLanguage>& info) {
                             return info.param == TLanguage::English ? "English" : "Hungarian";
                         });

// The English translation file has every text of the code translated, with the same places to
// fill in and the same number of mnemonics, so no text shows up half in Hungarian.
TEST(Language, TheEnglishTranslationIsCompleteAndKeepsThePlaceholders) {
    // The translation file's path comes in as a macro defined for the build.
    QFile file(QStringLiteral(TOBRENIX_TS_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TOBRENIX_TS_FILE;
    QXmlStreamReader xml(&file);
    // Matches %0 to %9 and the plural %n.
    const QRegularExpression placeholder(QStringLiteral("%(\\d|n)"));
    // Sorted, so a translation may fill its places in another order: "%2 of %1" and "%1 of %2"
    // both give [%1, %2].
    const auto placeholders = [&](const QString& text) {
        QStringList found;
        for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) found << m.captured(0);
        found.sort();
        return found;
    };
    // A doubled ampersand is a literal one and is removed first, so "&Yes" counts 1 and "A && B"
    // counts 0.
    const auto mnemonics = [](QString text) { return text.replace(QStringLiteral("&&"), QString()).count(QLatin1Char('&')); };
    int messages = 0;
    QString source;
    bool numerus = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("message")) {
            // The plural flag is read from the message element and kept for its translation
            // element, which comes later.
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source")) {
            // The source text is kept for the comparisons and for naming the message in failures.
            source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("translation")) {
            ++messages;
            // A translation with any type attribute, such as unfinished, counts as not done.
            EXPECT_TRUE(xml.attributes().value(QLatin1String("type")).isEmpty())
                << source.toStdString() << ": " << xml.attributes().value(QLatin1String("type")).toString().toStdString();
            QStringList forms;
            // A plural message must hold exactly two forms, each checked like a plain translation.
            if (numerus) {
                while (xml.readNextStartElement()) forms << xml.readElementText(QXmlStreamReader::IncludeChildElements);
                EXPECT_EQ(forms.size(), 2) << source.toStdString();
            } else {
                forms << xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
            for (const QString& translation : forms) {
                EXPECT_FALSE(translation.isEmpty()) << source.toStdString();
                EXPECT_EQ(placeholders(translation), placeholders(source)) << source.toStdString();
                EXPECT_EQ(mnemonics(translation), mnemonics(source)) << source.toStdString();
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // At least 50 translations must have been read, so an empty or truncated file fails.
    EXPECT_GE(messages, 50);
}

}  // namespace
