#include "app/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <iterator>
#include <span>

#include "app/BusyCursor.h"
#include "app/CopyFiles.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/ListBox.h"
#include "app/Playback.h"
#include "app/Search.h"
#include "app/Sorter.h"
#include "app/StoredPicture.h"
#include "gif/GIFImage.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

namespace tbx {
namespace {

constexpr TColor kDarkBlue = RGBColor(0, 0, 102);
const QColor kAqua(0, 255, 255);
const QColor kDisabledText(128, 128, 128);
// The folder edit boxes are disabled, yet they are the plain statement of the chosen folders:
// dark grey on light grey, about 6.7 : 1.
const QColor kDisabledEditText(85, 85, 85);
const QColor kDisabledEditBase(239, 239, 239);

constexpr char kWindowCaption[] = "Tobrenix - A Tobrenix fejlesztői, 2026. december - https://tobrenix.example";
constexpr char kHintAdd[] = " Szóköz -> Hozzáadás a válogatott listához ";
constexpr char kHintDelete[] = " Del -> Törlés a listából ";

// The outer size is 838 x 688 with a 4-pixel sizing frame and a 19-pixel caption bar; the window
// manager draws its own frame around the client area, so the client size is what is set.
constexpr int kClientWidth = 838 - 2 * 4;
constexpr int kClientHeight = 688 - 2 * 4 - 19;

// The window's sans-serif at a pixel height; Liberation Sans has the metrics the layout was made
// for, the others are stand-ins when it is missing.
QFont SansFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, color);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, color);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledText);
    widget->setPalette(pal);
}

QLabel* MakeLabel(QWidget* parent, const char* text, const QRect& geometry, Qt::Alignment horizontal) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(geometry);
    label->setFont(SansFont(13, true));
    SetTextColor(label, kAqua);
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

}  // namespace

bool TColorDialog::Execute(TDialogService& dialogs) {
    const std::optional<QColor> chosen = dialogs.ChooseColor(ToQColor(Color));
    if (!chosen) return false;
    Color = FromQColor(*chosen);
    return true;
}

TForm1::TForm1(std::unique_ptr<TDialogService> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)) {
    if (!dialogs_) dialogs_ = std::make_unique<TQtDialogService>(this);
    CreateControls();
    ConnectEvents();
    LoadStoredPicture();
    FormCreate();
    // Failures nobody waits for (a painter thread's) come here on the main thread; the report
    // box opens from the event loop, not from inside the step that found the failure.
    SetDefaultErrorReport([this](const std::exception& error) {
        const std::string message = error.what();
        QMetaObject::invokeMethod(this, [this, message] { ShowException(message); }, Qt::QueuedConnection);
    });
}

TForm1::~TForm1() { SetDefaultErrorReport(nullptr); }

void TForm1::CreateControls() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    resize(kClientWidth, kClientHeight);
    move(192, 107);
    setFont(SansFont(11, false));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(kDarkBlue));
    setPalette(pal);
    setAutoFillBackground(true);

    lblForrasDir = MakeLabel(this, "Forrás könyvtár", QRect(8, 0, 401, 16), Qt::AlignHCenter);
    lblCelDir = MakeLabel(this, "Cél könyvtár", QRect(416, 0, 401, 16), Qt::AlignHCenter);

    edForras = new QLineEdit(this);
    edForras->setGeometry(8, 16, 401, 21);
    edCel = new QLineEdit(this);
    edCel->setGeometry(416, 16, 401, 21);
    for (QLineEdit* edit : {edForras, edCel}) {
        edit->setReadOnly(true);
        edit->setEnabled(false);
        QPalette ep = edit->palette();
        ep.setColor(QPalette::Disabled, QPalette::Text, kDisabledEditText);
        ep.setColor(QPalette::Disabled, QPalette::Base, kDisabledEditBase);
        edit->setPalette(ep);
    }

    Forras = new TFolderTree(this);
    Forras->setGeometry(8, 40, 401, 97);
    Cel = new TFolderTree(this);
    Cel->setGeometry(416, 40, 401, 97);

    ListBoxKepek = new TListBox(this);
    ListBoxKepek->setGeometry(8, 152, 401, 433);
    ListBoxKepek->setFont(SansFont(11, true));
    {
        QPalette lp = ListBoxKepek->palette();
        lp.setColor(QPalette::Base, ToQColor(kDarkBlue));
        lp.setColor(QPalette::Text, Qt::white);
        ListBoxKepek->setPalette(lp);
    }
    ListBoxKepek->SetItemHeight(13);
    ListBoxKepek->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    ListBoxKepek->setToolTip(QString::fromUtf8(kHintAdd));

    btnKeres = new TGlyphButton(MagnifierGlyph(), this);
    btnKeres->setGeometry(416, 151, 129, 42);
    btnKeres->SetCaption(QStringLiteral("Keres"));
    btnHatter = new TGlyphButton(MonitorGlyph(), this);
    btnHatter->setGeometry(552, 151, 129, 74);
    btnHatter->SetCaption(QStringLiteral("Háttérszín"));
    btnKezd = new TGlyphButton(RunningFloppyGlyph(), this);
    btnKezd->setGeometry(688, 151, 129, 74);
    btnKezd->SetCaption(QStringLiteral("Start\r\nmásolás"));
    for (TGlyphButton* button : {btnKeres, btnHatter, btnKezd}) button->setFont(SansFont(11, true));

    ChekSubDir = new QCheckBox(QStringLiteral("Alkönyvtárakban is"), this);
    ChekSubDir->setGeometry(416, 206, 129, 17);
    ChekSubDir->setFont(SansFont(11, true));
    SetTextColor(ChekSubDir, kAqua);

    ScrollBoxKep = new TScrollBox(this);
    ScrollBoxKep->setGeometry(416, 236, 401, 349);
    ScrollBoxKep->SetColor(kDarkBlue);
    // A click gives the viewing area the focus, for the playing keys; it is no tab stop.
    ScrollBoxKep->setFocusPolicy(Qt::ClickFocus);
    Kep = new TImageControl(ScrollBoxKep->Client());
    Kep->setGeometry(144, 112, 132, 114);
    Playback = new TPlaybackControls(ListBoxKepek, ScrollBoxKep, Kep);

    lblWidth = MakeLabel(this, "Szélesség:", QRect(416, 600, 78, 16), Qt::AlignLeft);
    lblWidhtNum = MakeLabel(this, "0", QRect(504, 600, 81, 16), Qt::AlignRight);
    lblHeight = MakeLabel(this, "Magasság:", QRect(416, 622, 78, 16), Qt::AlignLeft);
    lblHeightNum = MakeLabel(this, "0", QRect(504, 622, 81, 16), Qt::AlignRight);
    lblFrames = MakeLabel(this, "Képek:", QRect(648, 600, 49, 16), Qt::AlignLeft);
    lblFrameNum = MakeLabel(this, "0", QRect(736, 600, 81, 16), Qt::AlignRight);
    lblSize = MakeLabel(this, "Méret:", QRect(648, 622, 44, 16), Qt::AlignLeft);
    lblSizeNum = MakeLabel(this, "0", QRect(736, 622, 81, 16), Qt::AlignRight);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(8, 592, 401, 41);
    GroupBox1->setFont(SansFont(11, true));
    SetTextColor(GroupBox1, kAqua);
    RBOssz = new QRadioButton(QStringLiteral("Összes"), GroupBox1);
    RBOssz->setGeometry(16, 16, 113, 17);
    RBAni = new QRadioButton(QStringLiteral("Animált"), GroupBox1);
    RBAni->setGeometry(152, 16, 113, 17);
    RBSort = new QRadioButton(QStringLiteral("Válogatott"), GroupBox1);
    RBSort->setGeometry(280, 16, 113, 17);
    RBOssz->setChecked(true);
    for (QRadioButton* radio : {RBOssz, RBAni, RBSort}) radio->setEnabled(false);

    lblBeol = MakeLabel(this, "0", QRect(8, 640, 113, 16), Qt::AlignHCenter);
    lblKi = MakeLabel(this, "0", QRect(144, 638, 113, 16), Qt::AlignHCenter);
    lblVal = MakeLabel(this, "0", QRect(288, 638, 113, 16), Qt::AlignHCenter);

    // The scroll box is not a tab stop; it stays in the chain only for its place.
    QWidget* const tabOrder[] = {btnKezd,  Forras,     Cel,          edForras,  edCel,  ListBoxKepek, btnKeres,
                                 ChekSubDir, ScrollBoxKep, btnHatter, RBOssz, RBAni,        RBSort};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::ConnectEvents() {
    connect(btnKeres, &QPushButton::clicked, this, [this] { Run([this] { btnKeresClick(); }); });
    connect(btnHatter, &QPushButton::clicked, this, [this] { Run([this] { btnHatterClick(); }); });
    connect(btnKezd, &QPushButton::clicked, this, [this] { Run([this] { btnKezdClick(); }); });
    connect(Forras, &TFolderTree::Click, this, [this] { Run([this] { ForrasExit(); }); });
    connect(Forras, &TFolderTree::Exit, this, [this] { Run([this] { ForrasExit(); }); });
    connect(Forras, &TFolderTree::SelectionMoved, this, [this] { Run([this] { ForrasExit(); }); });
    connect(Cel, &TFolderTree::Click, this, [this] { Run([this] { CelExit(); }); });
    connect(Cel, &TFolderTree::Exit, this, [this] { Run([this] { CelExit(); }); });
    connect(Cel, &TFolderTree::SelectionMoved, this, [this] { Run([this] { CelExit(); }); });
    connect(ListBoxKepek, &TListBox::Click, this, [this] { Run([this] { ListBoxKepekClick(); }); });
    connect(ListBoxKepek, &TListBox::KeyUp, this, [this](uint16_t key) { Run([this, key] { ListBoxKepekKeyUp(key); }); });
    // A radio button's click handler runs when it becomes checked, by the user or by code.
    for (QRadioButton* radio : {RBOssz, RBAni, RBSort})
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) Run([this] { RBValtas(); });
        });
}

void TForm1::LoadStoredPicture() {
    Kep->OnDrawError = [this](const std::string& message) { ShowException(message); };
    const std::span<const uint8_t> bytes = StoredKepPicture();
    Kep->LoadStoredPicture(bytes.data(), bytes.size());
    Playback->PictureShown();
}

template <typename Handler>
bool TForm1::Run(Handler&& handler) noexcept {
    try {
        handler();
        return true;
    } catch (const EAbort&) {
        // A silent abort is no failure to report.
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
    return false;
}

void TForm1::ShowException(const std::string& message) noexcept {
    try {
        dialogs_->ErrorReport(QString::fromStdString(ErrorReportText(message)));
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    if (!Run([&] { FormCloseQuery(canClose); })) canClose = false;
    event->setAccepted(canClose);
}

// ---- handlers ----

void TForm1::FormCreate() {
    btnHatter->RoundCorners(15, 15);
    btnKeres->RoundCorners(15, 15);
    btnKezd->RoundCorners(15, 15);
    AllFiles.Clear();
    AnimatedFiles.Clear();
    SelectedFiles.Clear();
    SavedIndexAll = -1;
    SavedIndexAnimated = -1;
    SavedIndexSelected = -1;
    ListMode = "Sima";
}

void TForm1::FormCloseQuery(bool& canClose) {
    switch (Dialogs().Confirm(QStringLiteral(" Egész biztosan kilépsz ? "))) {
        case TDialogService::TAnswer::Yes: canClose = true; break;
        case TDialogService::TAnswer::No: canClose = false; break;
        case TDialogService::TAnswer::Dismissed: break;
    }
}

void TForm1::btnHatterClick() {
    if (dlgColor.Execute(Dialogs())) ScrollBoxKep->SetColor(dlgColor.Color);
    if (ListBoxKepek->Count() > 0) ListBoxKepekClick();
}

void TForm1::ForrasExit() { edForras->setText(QString::fromStdString(Forras->SelectedFolderPath())); }

void TForm1::CelExit() { edCel->setText(QString::fromStdString(Cel->SelectedFolderPath())); }

void TForm1::btnKeresClick() {
    RBAni->setEnabled(false);
    RBOssz->setEnabled(false);
    RBSort->setEnabled(false);
    btnKeres->setEnabled(false);
    ScopeExit enableAgain([this] {
        RBAni->setEnabled(true);
        RBOssz->setEnabled(true);
        RBSort->setEnabled(true);
        btnKeres->setEnabled(true);
    });
    // From here to the end of the pass; on screen before the search begins.
    const TBusyCursor busy;

    // No events are processed until the names are in the list box.
    TStringList FoundFiles;
    const std::string folder = FolderString(Forras->SelectedFolderPath());
    if (IsFileSystemFolder(folder)) {
        if (ChekSubDir->isChecked())
            SearchWithSubfolders(FoundFiles, folder, "*.gif");
        else
            SearchFolder(FoundFiles, folder, "*.gif");
    }
    ListBoxKepek->AppendStrings(FoundFiles);
    AllFiles.AddStrings(FoundFiles);
    lblBeol->setText(QString::number(AllFiles.Count()));

    // The window stays usable while every file is opened to count its frames.
    ClassifyAnimated(FoundFiles, AnimatedFiles, [] { QCoreApplication::processEvents(); });
    lblKi->setText(QString::number(AnimatedFiles.Count()));
}

void TForm1::ListBoxKepekClick() {
    // The top-left of what the viewing area shows, also after a large picture was scrolled.
    ScrollBoxKep->ScrollToOrigin();
    Kep->move(0, 0);
    const int index = ListBoxKepek->ItemIndex();
    if (ListMode == "Sima")
        SavedIndexAll = index;
    else if (ListMode == "Anim")
        SavedIndexAnimated = index;
    else if (ListMode == "Valogatott")
        SavedIndexSelected = index;
    if (index < 0) return;
    const TEntryView view = Viewer.Load(ListBoxKepek->Item(index));
    // At the size the zoom in force shows it (its own size unless the user zoomed).
    Kep->resize(Kep->ShownSize(view.Width, view.Height));
    Kep->Picture().Graphic()->CopyFrom(view.Picture.get());
    Playback->PictureShown();
    lblWidhtNum->setText(QString::number(view.Width));
    lblHeightNum->setText(QString::number(view.Height));
    lblFrameNum->setText(QString::number(view.Frames));
    lblSizeNum->setText(QString::number(view.Size));
}

void TForm1::RBValtas() {
    struct TMode {
        QRadioButton* button;
        const TStringList& list;
        const char* name;
        int32_t& saved;
        const char* hint;
    };
    const TMode modes[] = {{RBOssz, AllFiles, "Sima", SavedIndexAll, kHintAdd},
                           {RBAni, AnimatedFiles, "Anim", SavedIndexAnimated, kHintAdd},
                           {RBSort, SelectedFiles, "Valogatott", SavedIndexSelected, kHintDelete}};
    for (const TMode& mode : modes) {
        if (!mode.button->isChecked()) continue;
        ListBoxKepek->setToolTip(QString::fromUtf8(mode.hint));
        ListBoxKepek->Assign(mode.list);
        ListMode = mode.name;
        if (mode.saved >= 0) ListBoxKepek->SetItemIndex(mode.saved);
        break;
    }
    ListBoxKepekClick();
}

void TForm1::ListBoxKepekKeyUp(uint16_t key) {
    constexpr uint16_t kSpace = 32;
    constexpr uint16_t kDelete = 46;
    const int index = ListBoxKepek->ItemIndex();

    // A search started while the selection was on show appends entries that SelectedFiles does
    // not hold; Del leaves those alone.
    if (key == kDelete && ListMode == "Valogatott" && index >= 0 && index < SelectedFiles.Count()) {
        switch (Dialogs().Confirm(QString::fromUtf8("Biztosan törlöd a kijelölt filet ?"))) {
            case TDialogService::TAnswer::Yes: {
                // Only the entry leaves the selection; the file stays. While the selection is on
                // show the viewing step keeps SavedIndexSelected equal to index.
                const int position = index;
                ListBoxKepek->DeleteItem(index);
                SelectedFiles.Delete(index);
                if (position > ListBoxKepek->Count() - 1) {
                    ListBoxKepek->SetItemIndex(ListBoxKepek->Count() - 1);
                    SavedIndexSelected = ListBoxKepek->ItemIndex();
                }
                lblVal->setText(QString::number(SelectedFiles.Count()));
                RBValtas();
                return;
            }
            case TDialogService::TAnswer::No: return;
            case TDialogService::TAnswer::Dismissed: break;
        }
    } else if (key == kSpace && (ListMode == "Sima" || ListMode == "Anim") && index >= 0) {
        const std::string& name = ListBoxKepek->Item(index);
        // Paths are compared exactly: names differing only in letter case are two files here.
        if (std::find(SelectedFiles.begin(), SelectedFiles.end(), name) != SelectedFiles.end()) {
            Dialogs().Information(QString::fromUtf8("A file már szerepel a listában !"));
            return;
        }
        SelectedFiles.Add(name);
    }
    lblVal->setText(QString::number(SelectedFiles.Count()));
}

void TForm1::btnKezdClick() {
    const TBusyCursor busy;
    const std::string folder = FolderString(Cel->SelectedFolderPath());
    // Opened once: every copy and the log go into this folder, whatever happens to its path.
    TFolderHandle target;
    if (!IsFileSystemFolder(folder) || !target.Open(folder)) {
        Dialogs().Information(QString::fromUtf8("Nincs kimeneti könyvtár kiválasztva !"));
        return;
    }
    // A failure ends the command here: the copies so far stay and are logged with the failure,
    // and the selection is kept so that the copy can be started again.
    CopySelection(SelectedFiles, target, folder, LocalClock);

    SelectedFiles.Clear();
    // The copies and the log are complete: an entry on show that no longer loads must not turn
    // that into a failure. The view's error is reported by the showing step after the message.
    try {
        RBValtas();
    } catch (const Exception&) {
    }
    lblVal->setText(QString::number(SelectedFiles.Count()));
    ListBoxKepek->repaint();
    Dialogs().Information(QString::fromUtf8("Másolás kész !"));
    ListBoxKepekClick();
}

}  // namespace tbx
