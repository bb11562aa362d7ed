#pragma once
// The main window: two folder trees, the list of found pictures, the viewing area with the
// picture's numbers, the search, background and copy commands, and the state they share.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/EntryView.h"
#include "app/Facts.h"
#include "app/Settings.h"
#include "app/Slots.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"
#include "platform/Graphics.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;

namespace tbx {

class TBusyCursor;
class TCommandStop;
class TFolderTree;
class TGlyphButton;
class TIndex;
class TImageControl;
class TListBox;
class TNotice;
class TPlaybackControls;
class TScrollBox;

// The colour dialog: starts at the colour it was last confirmed with.
struct TColorDialog {
    TColor Color = RGBColor(0, 0, 102);
    bool Execute(TDialogService& dialogs);
};

class TForm1 final : public QWidget {
    Q_OBJECT
public:
    // Without a dialog service the window uses modal Qt boxes. With settings it starts with what
    // they remember and tells them every change; without, it remembers nothing.
    explicit TForm1(std::unique_ptr<TDialogService> dialogs = nullptr, std::unique_ptr<TSettings> settings = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- controls ----
    QLabel* lblForrasDir;
    QLabel* lblCelDir;
    QLineEdit* edForras;
    QLineEdit* edCel;
    TFolderTree* Forras;
    TFolderTree* Cel;
    TListBox* ListBoxKepek;
    TGlyphButton* btnKeres;
    TGlyphButton* btnHatter;
    TGlyphButton* btnKezd;
    QCheckBox* ChekSubDir;
    TScrollBox* ScrollBoxKep;
    TImageControl* Kep;
    QLabel* lblWidth;
    QLabel* lblWidhtNum;
    QLabel* lblHeight;
    QLabel* lblHeightNum;
    QLabel* lblFrames;
    QLabel* lblFrameNum;
    QLabel* lblSize;
    QLabel* lblSizeNum;
    QGroupBox* GroupBox1;
    QRadioButton* RBOssz;
    QRadioButton* RBAni;
    QRadioButton* RBSort;
    QLabel* lblBeol;
    QLabel* lblKi;
    QLabel* lblVal;
    TColorDialog dlgColor;
    // A short note over the viewing area: what a slot key or undo has just done.
    TNotice* Notice;
    // The file list's menu (a right click) and its actions, whose keys work while the list has
    // the focus: Ctrl+1 ... Ctrl+9 store the target folder in a slot, 1 ... 9 copy into a slot,
    // Ctrl+Z takes the last copy back; the two options.
    QMenu* ListMenu;
    QAction* actSlotStore[kSlotCount];
    QAction* actSlotCopy[kSlotCount];
    QAction* actUndo;
    // Space and Del, named in the menu: "Hozzáadás a válogatott listához", "Törlés a listából".
    QAction* actAdd;
    QAction* actRemove;
    QAction* actSkipHeld;
    QAction* actSpaceMovesOn;
    // "Áthelyezés másolás helyett": the copy command and the slots move the files (asked first).
    QAction* actMove;
    // Shift+Del in "Összes", "Animált" and the viewing area: the file on show goes to the trash.
    QAction* actTrash;
    // The lists narrowed and ordered by the files' facts, and the selection without the files that
    // show the same as one before them.
    QAction* actFilter;
    QAction* actClearFilter;
    QMenu* OrderMenu;
    QAction* actOrder[kOrderKeyCount];  // by TOrderKey
    QAction* actAscending;
    QAction* actDescending;
    QAction* actRemoveSame;
    // "Lista ürítése": empties the list on show, after a question.
    QAction* actClearList;
    // "Index törlése": empties the index of what earlier runs learnt of files.
    QAction* actClearIndex;
    // Over the list while a filter or an order is in force: which.
    QLabel* lblView;
    // Pause, steps, speed and zoom of the viewing area, its bar and the animation's facts.
    TPlaybackControls* Playback;

    // ---- state of the run ----
    TStringList AllFiles;
    TStringList AnimatedFiles;
    TStringList SelectedFiles;
    // "Sima", "Anim" or "Valogatott": which list the list box shows.
    std::string ListMode = "Sima";
    int32_t SavedIndexAll = -1;
    int32_t SavedIndexAnimated = -1;
    int32_t SavedIndexSelected = -1;
    // The local date and time the copy log is named after; tests set a fixed one.
    std::function<TLocalDateTime()> LocalClock = NowLocal;
    // How often, at most, the search command shows its counts while it runs (and, while it
    // searches, lets events through); tests set 0 to see every step.
    uint32_t ProgressIntervalMs = 100;
    // Loads the entries shown in the viewing area.
    TEntryViewer Viewer;
    // The target slots, the copy options, the run's slot logs and the copies undo can take back.
    TSortingRun Sorting;
    // Space moves on to the next entry after adding one.
    bool SpaceMovesOn = false;
    // Puts a file in the desktop's trash (QFile::moveToTrash); tests may put another.
    TTrasher Trasher;
    // The facts the classification pass read of each file, and what "Összes" and "Animált" show of
    // their files: all of them in search order unless a filter or an order is in force.
    TFactsTable Facts;
    TFactsFilter Filter;
    TListOrder Order;
    // Fingerprints of what files show, computed once for the run.
    TFingerprintCache FingerprintCache;
    // The index the search and the same pictures use (opened at the first of them); empty: the
    // one in the user's cache folder.
    std::string IndexFile;

    // ---- handlers; a failure they do not catch goes to the default error report ----
    void FormCreate();
    void FormCloseQuery(bool& canClose);
    void btnHatterClick();
    void ForrasExit();
    void CelExit();
    void btnKeresClick();
    void ListBoxKepekClick();
    void ShowEntry(const TEntryView& view);
    void RBValtas();
    void ListBoxKepekKeyUp(uint16_t key);
    void btnKezdClick();
    // Ctrl+1 ... Ctrl+9: the folder selected in Cel becomes the slot's folder.
    void SlotStore(int slot);
    // 1 ... 9: the entry on show is copied into the slot's folder, and the next entry is shown.
    void SlotCopy(int slot);
    // Ctrl+Z: the last copy command, slot copy, move or file put in the trash is taken back.
    void UndoCopy();
    // Shift+Del: after a question, the file on show goes to the trash and leaves the lists, and
    // the next entry is shown.
    void TrashFile();
    // The options' menu items were switched.
    void OptionsChanged();
    // "Szűrő...": the filter dialog; "Szűrő törlése".
    void EditFilter();
    // Puts a filter and an order in force: the lists show what passes, in that order, and the
    // remembered positions keep to their files.
    void SetView(const TFactsFilter& filter, const TListOrder& order);
    // "Azonos képek kivétele a válogatásból".
    void RemoveSamePictures();
    // "Index törlése".
    void ClearIndex();
    // "Lista ürítése": the list on show (all, animated or selected files) emptied after a question;
    // nothing is on show then.
    void ClearList();
    // The index of what earlier runs learnt of files: on unless the setting Index/Enabled or
    // --no-index turns it off. Off, every file is read and nothing is kept.
    void SetIndexEnabled(bool on);
    bool IndexEnabled() const { return indexEnabled_; }
    // The index, opened when first asked for; nothing while it is off or cannot be used. Shows
    // the note that says why it cannot be used.
    TIndex* CommandIndex();
    // What list mode's list shows: all of its entries, or those the filter passes in the order.
    TStringList Shown(const TStringList& list) const;

    TDialogService& Dialogs() { return *dialogs_; }

    // The search command in the source folder chosen, then the entry of path selected and shown
    // (a file given on the command line). False when the search did not find it.
    bool SearchAndShow(const std::string& path);

    // Selects the folder (an absolute path) in Forras or Cel, opened and scrolled into view, and
    // shows it in the tree's edit box. False, changing nothing, when the tree cannot show it.
    bool ChooseFolder(TFolderTree* tree, const std::string& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    // One folder dropped on a tree or its edit box chooses it there.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateListMenu();
    void CreateViewMenu();
    // The counts under the lists ("shown / all" while a filter is in force) and the line over them.
    void ShowCounts();
    void ConnectEvents();
    // The menu items of a slot name its folder.
    void ShowSlotFolder(int slot);
    // Nothing on show: no picture, and the numbers 0.
    void ClearView();
    // Selects the entry of the list box that names path, when there is one, and shows it.
    void ShowEntry(const std::string& path);
    // Selects the entry after index, when there is one, and shows it.
    void ShowNextEntry(int index);
    // Puts back the selection as it was before a copy command (entries added since stay).
    void RestoreSelection(const TStringList& before);
    // Takes a file moved away out of the three lists; where it stood.
    TListPlaces TakeOutOfLists(const std::string& path);
    // After a command that may have moved files (undoBefore: the undo count before it): they
    // leave the lists, and their command keeps where they stood. True when any left.
    bool TakeMovedOutOfLists(int undoBefore);
    // The list shown again after a command that moved files failed part-way.
    void ShowListAfterFailure() noexcept;
    // Puts entries moved back where they stood, and shows the last of them.
    void PutBackInLists(const std::vector<TListPlaces>& places);
    // The list shown again after entries left it or came back, with the entry at row selected
    // (the last one when row is past it) and on show.
    void ShowListAt(int row);
    void LoadStoredPicture();
    void RestoreSettings();
    // Tells the settings everything and writes them; false when they could not be written (the
    // first such failure of the run is told in the note over the viewing area).
    bool SaveSettings();
    // The tree whose rectangle, or whose edit box's, holds pos (window coordinates); or none.
    TFolderTree* DropTreeAt(const QPoint& pos) const;
    // Runs a handler at the boundary to Qt: what escapes it is reported, and the program goes on.
    // Returns false when the handler failed.
    template <typename Handler>
    bool Run(Handler&& handler) noexcept;
    void ShowException(const std::string& message) noexcept;
    // "Az index nem használható: ..." for the index as it is; empty while it is usable.
    QString IndexNote() const;
    // Shows that note when something happened to the index since the last look.
    void TellIndexNews();
    // The message of a failure in the user's language where the window words it (the copy
    // command's), otherwise the failure's own.
    static std::string UserMessage(const std::exception& error) noexcept;
    // For every log of the run whose version on disk lacks copies: its failure and the copies it
    // lacks; "" when every log is whole.
    std::string LogsBehindText() const;
    // Tells the sources that killed moves left beside their copies, as the run's logs found them,
    // then raises the logs that are behind for the error report, or failure when none is but it
    // is set.
    void TellLogsBehind(const std::string& failure = {});
    // Raises failure again, with the logs that are behind when there are any.
    [[noreturn]] void ThrowWithLogsBehind(const Exception& failure) const;

    // While a copy compares its file with what the target folder holds (on a worker thread): the
    // busy cursor, the progress in the note, Escape or closing the window cancel the copy, and no
    // other input reaches the window.
    class TLookWatch {
    public:
        explicit TLookWatch(TForm1& form);
        ~TLookWatch();
        TLookWatch(const TLookWatch&) = delete;
        TLookWatch& operator=(const TLookWatch&) = delete;

    private:
        bool Pump(const THeldLookProgress& progress);
        TForm1& form_;
        const bool wasRunning_;
        std::unique_ptr<TBusyCursor> busy_;
        std::unique_ptr<TCommandStop> stop_;
    };

    std::unique_ptr<TDialogService> dialogs_;
    std::unique_ptr<TSettings> settings_;
    bool indexEnabled_ = true;
    std::unique_ptr<TIndex> index_;
    // The search command runs; the window was closed while it ran (which ends it).
    bool commandRunning_ = false;
    bool closedDuringCommand_ = false;
    // The settings could not be written, and the user was told so.
    bool settingsFailureTold_ = false;
};

}  // namespace tbx
