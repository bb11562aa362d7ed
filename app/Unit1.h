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
#include "platform/Classes.h"
#include "platform/FileSystem.h"
#include "platform/Graphics.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tbx {

class TFolderTree;
class TGlyphButton;
class TImageControl;
class TListBox;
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
    // Without a dialog service the window uses modal Qt boxes.
    explicit TForm1(std::unique_ptr<TDialogService> dialogs = nullptr, QWidget* parent = nullptr);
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
    // Loads the entries shown in the viewing area.
    TEntryViewer Viewer;

    // ---- handlers; a failure they do not catch goes to the default error report ----
    void FormCreate();
    void FormCloseQuery(bool& canClose);
    void btnHatterClick();
    void ForrasExit();
    void CelExit();
    void btnKeresClick();
    void ListBoxKepekClick();
    void RBValtas();
    void ListBoxKepekKeyUp(uint16_t key);
    void btnKezdClick();

    TDialogService& Dialogs() { return *dialogs_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ConnectEvents();
    void LoadStoredPicture();
    // Runs a handler at the boundary to Qt: what escapes it is reported, and the program goes on.
    // Returns false when the handler failed.
    template <typename Handler>
    bool Run(Handler&& handler) noexcept;
    void ShowException(const std::string& message) noexcept;

    std::unique_ptr<TDialogService> dialogs_;
};

}  // namespace tbx
