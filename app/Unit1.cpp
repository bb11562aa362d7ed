#include "app/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>

#include "app/BusyCursor.h"
#include "app/CommandStop.h"
#include "app/CopyFiles.h"
#include "app/FolderTree.h"
#include "app/GlyphButton.h"
#include "app/ImageControl.h"
#include "app/Index.h"
#include "app/KeyTexts.h"
#include "app/ListBox.h"
#include "app/Notice.h"
#include "app/Playback.h"
#include "app/Search.h"
#include "app/SortingTexts.h"
#include "app/Sorter.h"
#include "app/StoredPicture.h"
#include "app/WindowTexts.h"
#include "gif/GIFImage.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Threads.h"

namespace tbx {
namespace {

constexpr TColor kDarkBlue = RGBColor(0, 0, 102);
const QColor kAqua(0, 255, 255);
const QColor kDisabledText(128, 128, 128);
// The folder edit boxes are disabled, yet they are the plain statement of the chosen folders:
// dark grey on light grey, about 6.7 : 1.
const QColor kDisabledEditText(85, 85, 85);
const QColor kDisabledEditBase(239, 239, 239);

// Texts kept as constants are marked for lupdate here and translated where they are shown.
constexpr char kWindowCaption[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "Tobrenix - A Tobrenix fejlesztői, 2026. december - https://tobrenix.example");
constexpr char kHintAdd[] = QT_TRANSLATE_NOOP("tbx::TForm1", " Szóköz -> Hozzáadás a válogatott listához ");
constexpr char kHintDelete[] = QT_TRANSLATE_NOOP("tbx::TForm1", " Del -> Törlés a listából ");
constexpr char kNoTargetFolder[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nincs kimeneti könyvtár kiválasztva !");
// The copy command's failures: worded here for the user, in the log by the copy itself.
constexpr char kCopyFailed[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem lehet átmásolni a %1 filet");
constexpr char kCopyFailedBecause[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem lehet átmásolni a %1 filet. %2");
constexpr char kMoveFailed[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem lehet áthelyezni a %1 filet");
constexpr char kMoveFailedBecause[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem lehet áthelyezni a %1 filet. %2");
constexpr char kFolderGone[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A kimeneti könyvtárat törölték a másolás közben !");
static_assert(std::string_view(kFolderGone) == std::string_view(kTargetFolderGone));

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

// Whether enough of the caption (64 x 10 pixels) to take hold of lies on the screen; worked out
// wide, since a remembered position may be anything.
bool CaptionOnScreen(const QPoint& position, int width, const QRect& screen) {
    const int64_t left = std::max<int64_t>(position.x(), screen.x());
    const int64_t right = std::min<int64_t>(int64_t(position.x()) + width, int64_t(screen.x()) + screen.width());
    const int64_t top = std::max<int64_t>(position.y(), screen.y());
    const int64_t bottom = std::min<int64_t>(int64_t(position.y()) + 20, int64_t(screen.y()) + screen.height());
    return right - left >= 64 && bottom - top >= 10;
}

// A text marked with QT_TRANSLATE_NOOP("tbx::TForm1", ...), in the user's language.
QString Text(const char* text) { return QCoreApplication::translate("tbx::TForm1", text); }
// The same for a text marked with QT_TRANSLATE_N_NOOP, whose %n is count.
QString Text(const char* text, int count) { return QCoreApplication::translate("tbx::TForm1", text, nullptr, count); }

// A folder or file name as a menu item shows it: '&' stands for itself, not for a mnemonic.
QString MenuText(const std::string& name) { return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")); }

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry, Qt::Alignment horizontal) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setFont(SansFont(13, true));
    SetTextColor(label, kAqua);
    label->setAlignment(horizontal | Qt::AlignTop);
    // A caption longer in the user's language than in the design's grows to the right, where the
    // design leaves room after every left-aligned caption.
    if (horizontal == Qt::AlignLeft && label->sizeHint().width() > geometry.width())
        label->resize(label->sizeHint().width(), geometry.height());
    return label;
}

}  // namespace

bool TColorDialog::Execute(TDialogService& dialogs) {
    const std::optional<QColor> chosen = dialogs.ChooseColor(ToQColor(Color));
    if (!chosen) return false;
    Color = FromQColor(*chosen);
    return true;
}

TForm1::TForm1(std::unique_ptr<TDialogService> dialogs, std::unique_ptr<TSettings> settings, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)), settings_(std::move(settings)) {
    if (!dialogs_) dialogs_ = std::make_unique<TQtDialogService>(this);
    Trasher = [](const std::string& path, std::string& trashed, std::string& reason) {
        // Without the data folder the toolkit's home trash is made relative to the working folder
        // instead: the folder is made first.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data)) {
            reason = "Cannot create the data folder " + data.toStdString();
            return false;
        }
        QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
        if (!file.moveToTrash()) {
            reason = file.errorString().toStdString();
            return false;
        }
        trashed = QFile::encodeName(QFileInfo(file.fileName()).absoluteFilePath()).toStdString();
        return true;
    };
    CreateControls();
    CreateListMenu();
    ConnectEvents();
    LoadStoredPicture();
    FormCreate();
    RestoreSettings();
    // Failures nobody waits for (a painter thread's) come here on the main thread; the report
    // box opens from the event loop, not from inside the step that found the failure.
    SetDefaultErrorReport([this](const std::exception& error) {
        const std::string message = error.what();
        QMetaObject::invokeMethod(this, [this, message] { ShowException(message); }, Qt::QueuedConnection);
    });
}

TForm1::~TForm1() {
    SetDefaultErrorReport(nullptr);
    // A whole load still running shows nothing in a window that is going.
    Viewer.Forget();
    // Controls may still signal while QWidget deletes them (a selection or focus leaving), when
    // this part of the window is gone.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void TForm1::CreateControls() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Text(kWindowCaption));
    resize(kClientWidth, kClientHeight);
    move(192, 107);
    setFont(SansFont(11, false));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(kDarkBlue));
    setPalette(pal);
    setAutoFillBackground(true);

    lblForrasDir = MakeLabel(this, tr("Forrás könyvtár"), QRect(8, 0, 401, 16), Qt::AlignHCenter);
    lblCelDir = MakeLabel(this, tr("Cél könyvtár"), QRect(416, 0, 401, 16), Qt::AlignHCenter);

    edForras = new QLineEdit(this);
    edForras->setGeometry(8, 16, 401, 21);
    edCel = new QLineEdit(this);
    edCel->setGeometry(416, 16, 401, 21);
    for (QLineEdit* edit : {edForras, edCel}) {
        edit->setReadOnly(true);
        edit->setEnabled(false);
        // A disabled control gets no drops; the window takes them over its rectangle.
        edit->setAcceptDrops(false);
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
    ListBoxKepek->setToolTip(Text(kHintAdd));
    // Entries of the selection are marked in the lists they are chosen from.
    ListBoxKepek->Model()->SetMarker([this](const std::string& path) {
        return ListMode != "Valogatott" && std::find(SelectedFiles.begin(), SelectedFiles.end(), path) != SelectedFiles.end();
    });

    btnKeres = new TGlyphButton(MagnifierGlyph(), this);
    btnKeres->setGeometry(416, 151, 129, 42);
    btnKeres->SetCaption(tr("Keres"));
    btnHatter = new TGlyphButton(MonitorGlyph(), this);
    btnHatter->setGeometry(552, 151, 129, 74);
    btnHatter->SetCaption(tr("Háttérszín"));
    btnKezd = new TGlyphButton(RunningFloppyGlyph(), this);
    btnKezd->setGeometry(688, 151, 129, 74);
    btnKezd->SetCaption(tr("Start\r\nmásolás"));
    for (TGlyphButton* button : {btnKeres, btnHatter, btnKezd}) button->setFont(SansFont(11, true));

    ChekSubDir = new QCheckBox(tr("Alkönyvtárakban is"), this);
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
    // Over the viewing area, outside the scrolled client, so it neither scrolls nor widens it.
    Notice = new TNotice(ScrollBoxKep);
    Notice->setFont(SansFont(12, true));
    Playback = new TPlaybackControls(ListBoxKepek, ScrollBoxKep, Kep);
    Playback->Tell = [this](const QString& why) { Notice->Show(why); };

    lblWidth = MakeLabel(this, tr("Szélesség:"), QRect(416, 600, 78, 16), Qt::AlignLeft);
    lblWidhtNum = MakeLabel(this, QStringLiteral("0"), QRect(504, 600, 81, 16), Qt::AlignRight);
    lblHeight = MakeLabel(this, tr("Magasság:"), QRect(416, 622, 78, 16), Qt::AlignLeft);
    lblHeightNum = MakeLabel(this, QStringLiteral("0"), QRect(504, 622, 81, 16), Qt::AlignRight);
    lblFrames = MakeLabel(this, tr("Képek:"), QRect(648, 600, 49, 16), Qt::AlignLeft);
    lblFrameNum = MakeLabel(this, QStringLiteral("0"), QRect(736, 600, 81, 16), Qt::AlignRight);
    lblSize = MakeLabel(this, tr("Méret:"), QRect(648, 622, 44, 16), Qt::AlignLeft);
    lblSizeNum = MakeLabel(this, QStringLiteral("0"), QRect(736, 622, 81, 16), Qt::AlignRight);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(8, 592, 401, 41);
    GroupBox1->setFont(SansFont(11, true));
    SetTextColor(GroupBox1, kAqua);
    RBOssz = new QRadioButton(tr("Összes"), GroupBox1);
    RBOssz->setGeometry(16, 16, 113, 17);
    RBAni = new QRadioButton(tr("Animált"), GroupBox1);
    RBAni->setGeometry(152, 16, 113, 17);
    RBSort = new QRadioButton(tr("Válogatott"), GroupBox1);
    RBSort->setGeometry(280, 16, 113, 17);
    RBOssz->setChecked(true);
    for (QRadioButton* radio : {RBOssz, RBAni, RBSort}) radio->setEnabled(false);

    lblBeol = MakeLabel(this, QStringLiteral("0"), QRect(8, 640, 113, 16), Qt::AlignHCenter);
    lblKi = MakeLabel(this, QStringLiteral("0"), QRect(144, 638, 113, 16), Qt::AlignHCenter);
    lblVal = MakeLabel(this, QStringLiteral("0"), QRect(288, 638, 113, 16), Qt::AlignHCenter);
    // In the gap between the source tree and the list; only while a filter or an order is in force.
    lblView = MakeLabel(this, QString(), QRect(8, 137, 401, 15), Qt::AlignLeft);
    lblView->setFont(SansFont(11, true));
    lblView->hide();

    setAcceptDrops(true);

    // The scroll box is not a tab stop; it stays in the chain only for its place.
    QWidget* const tabOrder[] = {btnKezd,  Forras,     Cel,          edForras,  edCel,  ListBoxKepek, btnKeres,
                                 ChekSubDir, ScrollBoxKep, btnHatter, RBOssz, RBAni,        RBSort};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::CreateListMenu() {
    using namespace texts;
    // The keys work while the list or the viewing area has the focus, and the menu shows them.
    const auto makeAction = [this](const QKeySequence& keys) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ListBoxKepek->addAction(action);
        ScrollBoxKep->addAction(action);
        return action;
    };
    ListMenu = new QMenu(this);
    QMenu* store = ListMenu->addMenu(Text(kMenuStoreSlot));
    QMenu* copy = ListMenu->addMenu(Text(kMenuCopyToSlot));
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const auto digit = static_cast<Qt::Key>(Qt::Key_0 + slot);
        actSlotStore[slot - 1] = makeAction(QKeySequence(Qt::CTRL | digit));
        store->addAction(actSlotStore[slot - 1]);
        actSlotCopy[slot - 1] = makeAction(QKeySequence(digit));
        copy->addAction(actSlotCopy[slot - 1]);
        ShowSlotFolder(slot);
    }
    actUndo = makeAction(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actUndo->setText(Text(kMenuUndo));
    ListMenu->addAction(actUndo);
    // The list's key, and the viewing area's too (in "Válogatott" the list leaves Shift+Del to
    // the Del key's handler).
    actTrash = makeAction(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    actTrash->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ScrollBoxKep->addAction(actTrash);
    actTrash->setText(Text(kMenuTrash));
    ListMenu->addAction(actTrash);
    ListMenu->addSeparator();
    // Space and Del are the list's own keys: the menu names them and does what they do.
    actAdd = ListMenu->addAction(Text(kMenuAdd) + QLatin1Char('\t') + Text(kKeySpace));
    actRemove = ListMenu->addAction(Text(kMenuRemove) + QStringLiteral("\tDel"));
    ListMenu->addSeparator();
    actSkipHeld = makeAction(QKeySequence());
    actSkipHeld->setText(Text(kMenuSkipHeld));
    actSpaceMovesOn = makeAction(QKeySequence());
    actSpaceMovesOn->setText(Text(kMenuSpaceMovesOn));
    actMove = makeAction(QKeySequence());
    actMove->setText(Text(kMenuMove));
    for (QAction* option : {actSkipHeld, actSpaceMovesOn, actMove}) {
        option->setCheckable(true);
        ListMenu->addAction(option);
    }
    CreateViewMenu();
    ListBoxKepek->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TForm1::CreateViewMenu() {
    ListMenu->addSeparator();
    actClearList = new QAction(Text(texts::kMenuClearList), this);
    ListMenu->addAction(actClearList);
    actFilter = new QAction(tr("Szűrő..."), this);
    ListMenu->addAction(actFilter);
    actClearFilter = new QAction(tr("Szűrő törlése"), this);
    actClearFilter->setEnabled(false);
    ListMenu->addAction(actClearFilter);
    OrderMenu = ListMenu->addMenu(tr("Rendezés"));
    // By TOrderKey.
    const char* const keys[kOrderKeyCount] = {QT_TR_NOOP("A keresés sorrendjében"), QT_TR_NOOP("Képek száma szerint"),
                                              QT_TR_NOOP("Időtartam szerint (a file saját tempója)"), QT_TR_NOOP("Fileméret szerint"),
                                              QT_TR_NOOP("Szélesség x magasság szerint"), QT_TR_NOOP("Név szerint (a2 a10 előtt)"),
                                              QT_TR_NOOP("Módosítás ideje szerint")};
    auto* keyGroup = new QActionGroup(this);
    for (int k = 0; k < kOrderKeyCount; ++k) {
        actOrder[k] = OrderMenu->addAction(tr(keys[k]));
        actOrder[k]->setCheckable(true);
        keyGroup->addAction(actOrder[k]);
    }
    actOrder[0]->setChecked(true);
    OrderMenu->addSeparator();
    auto* directionGroup = new QActionGroup(this);
    actAscending = OrderMenu->addAction(tr("Növekvő"));
    actDescending = OrderMenu->addAction(tr("Csökkenő"));
    for (QAction* a : {actAscending, actDescending}) {
        a->setCheckable(true);
        directionGroup->addAction(a);
    }
    actAscending->setChecked(true);
    ListMenu->addSeparator();
    actRemoveSame = new QAction(tr("Azonos képek kivétele a válogatásból"), this);
    ListMenu->addAction(actRemoveSame);
    ListMenu->addSeparator();
    actClearIndex = new QAction(Text(texts::kMenuClearIndex), this);
    ListMenu->addAction(actClearIndex);
}

void TForm1::ShowSlotFolder(int slot) {
    const std::string& folder = Sorting.SlotFolder(slot);
    const QString shown = folder.empty() ? Text(texts::kMenuSlotEmpty) : MenuText(folder);
    const QString text = Text(texts::kMenuSlotItem).arg(QString::number(slot), shown);
    actSlotStore[slot - 1]->setText(text);
    actSlotCopy[slot - 1]->setText(text);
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
    connect(ListBoxKepek, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ListMenu->popup(ListBoxKepek->viewport()->mapToGlobal(pos)); });
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        connect(actSlotStore[slot - 1], &QAction::triggered, this, [this, slot] { Run([this, slot] { SlotStore(slot); }); });
        connect(actSlotCopy[slot - 1], &QAction::triggered, this, [this, slot] { Run([this, slot] { SlotCopy(slot); }); });
    }
    connect(actUndo, &QAction::triggered, this, [this] { Run([this] { UndoCopy(); }); });
    connect(actAdd, &QAction::triggered, this, [this] { Run([this] { ListBoxKepekKeyUp(32); }); });
    connect(actRemove, &QAction::triggered, this, [this] { Run([this] { ListBoxKepekKeyUp(46); }); });
    connect(actFilter, &QAction::triggered, this, [this] { Run([this] { EditFilter(); }); });
    connect(actClearFilter, &QAction::triggered, this, [this] { Run([this] { SetView(TFactsFilter(), Order); }); });
    std::vector<QAction*> orderActions(std::begin(actOrder), std::end(actOrder));
    orderActions.insert(orderActions.end(), {actAscending, actDescending});
    for (QAction* a : orderActions)
        connect(a, &QAction::triggered, this, [this] {
            Run([this] {
                TListOrder order;
                for (int k = 0; k < kOrderKeyCount; ++k)
                    if (actOrder[k]->isChecked()) order.Key = static_cast<TOrderKey>(k);
                order.Descending = actDescending->isChecked();
                SetView(Filter, order);
            });
        });
    connect(actRemoveSame, &QAction::triggered, this, [this] { Run([this] { RemoveSamePictures(); }); });
    connect(actClearList, &QAction::triggered, this, [this] { Run([this] { ClearList(); }); });
    connect(actClearIndex, &QAction::triggered, this, [this] { Run([this] { ClearIndex(); }); });
    // Switched by the user only; the settings set them quietly at the start.
    for (QAction* option : {actSkipHeld, actSpaceMovesOn, actMove})
        connect(option, &QAction::triggered, this, [this] { Run([this] { OptionsChanged(); }); });
    connect(actTrash, &QAction::triggered, this, [this] { Run([this] { TrashFile(); }); });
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
        ShowException(UserMessage(e));
    } catch (...) {
        ShowException("Unknown exception");
    }
    return false;
}

std::string TForm1::UserMessage(const std::exception& error) noexcept {
    try {
        if (const auto* copy = dynamic_cast<const ECopyFailed*>(&error)) {
            const QString name = QString::fromStdString(copy->Name);
            const QString text = copy->Reason.empty()
                                     ? Text(copy->Move ? kMoveFailed : kCopyFailed).arg(name)
                                     : Text(copy->Move ? kMoveFailedBecause : kCopyFailedBecause)
                                           .arg(name, QString::fromStdString(copy->Reason));
            std::string message = text.toStdString();
            if (!copy->LogFailure.empty()) message = ErrorReportText(message) + "\n" + copy->LogFailure;
            return message;
        }
        if (dynamic_cast<const ETargetFolderGone*>(&error)) return Text(kFolderGone).toStdString();
        // The engine's and the system's messages are their own.
        return error.what();
    } catch (...) {
        return {};
    }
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
    // A search running when the window goes ends there: nobody would see the rest of it.
    if (canClose && commandRunning_) closedDuringCommand_ = true;
    if (canClose) {
        // The last chance to complete the logs; what still fails is told before the window goes.
        Sorting.RetryLogs(LocalClock);
        const std::string behind = LogsBehindText();
        if (!behind.empty()) ShowException(behind);
    }
    if (canClose && settings_) {
        // The line over the viewing area goes with the window: a failure not told yet is told in
        // a box.
        const bool told = settingsFailureTold_;
        if (!SaveSettings() && !told) Dialogs().Information(Text(texts::kSettingsNotSaved).arg(settings_->FileName()));
    }
}

void TForm1::RestoreSettings() {
    if (!settings_) return;
    // Folders that are gone, and positions off every screen, are passed over without a word.
    if (const auto folder = settings_->SourceFolder()) ChooseFolder(Forras, *folder);
    if (const auto folder = settings_->TargetFolder()) ChooseFolder(Cel, *folder);
    if (const auto on = settings_->Subfolders()) ChekSubDir->setChecked(*on);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (const auto folder = settings_->SlotFolder(slot)) {
            Sorting.SetSlotFolder(slot, *folder);
            ShowSlotFolder(slot);
        }
    }
    if (const auto on = settings_->IndexEnabled()) SetIndexEnabled(*on);
    if (const auto on = settings_->SkipHeldCopies()) actSkipHeld->setChecked(*on);
    if (const auto on = settings_->SpaceMovesOn()) actSpaceMovesOn->setChecked(*on);
    if (const auto on = settings_->OwnPace()) Playback->SetOwnPace(*on);
    // The opening picture keeps its place and size; the files shown take the remembered fit.
    if (const auto on = settings_->Fit()) Playback->SetFitted(*on, false);
    if (const auto percent = settings_->Speed()) Playback->SetSpeedPercent(*percent);
    if (const auto mode = settings_->ListMode()) {
        // The lists are empty yet: the list remembered is only chosen, and the opening picture
        // stays where it is.
        QRadioButton* radio = *mode == "Anim" ? RBAni : *mode == "Valogatott" ? RBSort : RBOssz;
        const QSignalBlocker quiet(radio);
        radio->setChecked(true);
        ListMode = *mode;
        ListBoxKepek->setToolTip(Text(ListMode == "Valogatott" ? kHintDelete : kHintAdd));
    }
    if (const auto size = settings_->Size()) {
        // Only a size some screen can show.
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (size->width() <= screen->availableGeometry().width() && size->height() <= screen->availableGeometry().height()) {
                resize(*size);
                break;
            }
        }
    }
    if (const auto on = settings_->MoveInsteadOfCopy()) actMove->setChecked(*on);
    Sorting.Options.Move = actMove->isChecked();
    Sorting.Options.SkipHeld = actSkipHeld->isChecked();
    SpaceMovesOn = actSpaceMovesOn->isChecked();
    if (const auto color = settings_->Background()) {
        ScrollBoxKep->SetColor(*color);
        dlgColor.Color = *color;
    }
    if (const auto position = settings_->Position()) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (CaptionOnScreen(*position, width(), screen->availableGeometry())) {
                move(*position);
                break;
            }
        }
    }
    // From now on every change is told.
    for (TFolderTree* tree : {Forras, Cel}) connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] { SaveSettings(); });
    connect(ChekSubDir, &QCheckBox::toggled, this, [this] { SaveSettings(); });
    connect(Playback, &TPlaybackControls::ViewChanged, this, [this] { SaveSettings(); });
    for (QRadioButton* radio : {RBOssz, RBAni, RBSort})
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) SaveSettings();
        });
}

bool TForm1::SaveSettings() {
    if (!settings_) return true;
    settings_->SetSourceFolder(Forras->SelectedFolderPath());
    settings_->SetTargetFolder(Cel->SelectedFolderPath());
    settings_->SetSubfolders(ChekSubDir->isChecked());
    settings_->SetBackground(ScrollBoxKep->Color());
    for (int slot = 1; slot <= kSlotCount; ++slot) settings_->SetSlotFolder(slot, Sorting.SlotFolder(slot));
    settings_->SetSkipHeldCopies(Sorting.Options.SkipHeld);
    settings_->SetSpaceMovesOn(SpaceMovesOn);
    settings_->SetOwnPace(Playback->OwnPace->isChecked());
    settings_->SetFit(Playback->Fitted());
    settings_->SetSpeed(Playback->SpeedPercent());
    settings_->SetListMode(ListMode);
    settings_->SetSize(size());
    settings_->SetMoveInsteadOfCopy(Sorting.Options.Move);
    settings_->SetPosition(pos());
    // Written now, so that a file that cannot be written is found while the user is there.
    if (settings_->Sync()) return true;
    if (!settingsFailureTold_) {
        settingsFailureTold_ = true;
        Notice->Show(Text(texts::kSettingsNotSaved).arg(settings_->FileName()));
    }
    return false;
}

bool TForm1::ChooseFolder(TFolderTree* tree, const std::string& path) {
    if (!tree->ChooseFolder(path)) return false;
    if (tree == Forras)
        ForrasExit();
    else
        CelExit();
    return true;
}

TFolderTree* TForm1::DropTreeAt(const QPoint& pos) const {
    if (Forras->geometry().contains(pos) || edForras->geometry().contains(pos)) return Forras;
    if (Cel->geometry().contains(pos) || edCel->geometry().contains(pos)) return Cel;
    return nullptr;
}

namespace {

// A folder is taken as a copy or a link, never as a move: the source must keep it.
bool TakeFolderDrop(QDropEvent* event, bool wanted) {
    const Qt::DropActions offered = event->possibleActions();
    const Qt::DropAction action = offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction;
    if (!wanted || !(offered & action)) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

}  // namespace

// A drag the window turns away on entering never reaches it again, wherever it moves; so a folder
// is taken in anywhere, and each move says whether it may be dropped there.
void TForm1::dragEnterEvent(QDragEnterEvent* event) { TakeFolderDrop(event, DraggedFolder(event->mimeData()).has_value()); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    TakeFolderDrop(event, DropTreeAt(event->position().toPoint()) && DraggedFolder(event->mimeData()));
}

void TForm1::dropEvent(QDropEvent* event) {
    TFolderTree* tree = DropTreeAt(event->position().toPoint());
    const std::optional<std::string> folder = DraggedFolder(event->mimeData());
    bool chosen = false;
    if (tree && folder) Run([&] { chosen = ChooseFolder(tree, *folder); });
    TakeFolderDrop(event, chosen);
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
    switch (Dialogs().Confirm(tr(" Egész biztosan kilépsz ? "))) {
        case TDialogService::TAnswer::Yes: canClose = true; break;
        case TDialogService::TAnswer::No: canClose = false; break;
        case TDialogService::TAnswer::Dismissed: break;
    }
}

void TForm1::btnHatterClick() {
    if (dlgColor.Execute(Dialogs())) {
        ScrollBoxKep->SetColor(dlgColor.Color);
        SaveSettings();
    }
    if (ListBoxKepek->Count() > 0) ListBoxKepekClick();
}

void TForm1::ForrasExit() { edForras->setText(QString::fromStdString(Forras->SelectedFolderPath())); }

void TForm1::CelExit() { edCel->setText(QString::fromStdString(Cel->SelectedFolderPath())); }

void TForm1::btnKeresClick() {
    bool stoppedByKey = false;
    std::vector<TUnreadFile> unread;
    {
        RBAni->setEnabled(false);
        RBOssz->setEnabled(false);
        RBSort->setEnabled(false);
        btnKeres->setEnabled(false);
        commandRunning_ = true;
        closedDuringCommand_ = false;
        ScopeExit enableAgain([this] {
            commandRunning_ = false;
            RBAni->setEnabled(true);
            RBOssz->setEnabled(true);
            RBSort->setEnabled(true);
            btnKeres->setEnabled(true);
        });
        // From here to the end of the pass; on screen before the search begins.
        const TBusyCursor busy;
        // Escape in the window, or closing it, ends the command where it is.
        const TCommandStop stopKey(this);
        const auto goOn = [&] { return !stopKey.Pressed() && !closedDuringCommand_; };
        // The counts under the lists follow the command, at most every ProgressIntervalMs.
        uint32_t lastShown = MillisecondClock();
        const auto showNow = [&] {
            const uint32_t now = MillisecondClock();
            if (now - lastShown < ProgressIntervalMs) return false;
            lastShown = now;
            return true;
        };

        // The names go into the list box in one block when the search ends; meanwhile only the
        // count shows them, and events are let through with it.
        TStringList FoundFiles;
        const std::string folder = FolderString(Forras->SelectedFolderPath());
        if (IsFileSystemFolder(folder)) {
            if (ChekSubDir->isChecked())
                SearchWithSubfolders(FoundFiles, folder, "*.gif", [&] {
                    if (showNow()) {
                        lblBeol->setText(QString::number(AllFiles.Count() + FoundFiles.Count()));
                        QCoreApplication::processEvents();
                    }
                    return goOn();
                });
            else
                SearchFolder(FoundFiles, folder, "*.gif");
        }
        // A list narrowed or ordered is shown afresh when the command ends.
        const bool viewed = (Filter.Active() || Order.Active()) && ListMode != "Valogatott";
        if (!viewed) {
            ListBoxKepek->AppendStrings(FoundFiles);
            // The list after a search starts at its top, like every new content.
            ListBoxKepek->scrollToTop();
        }
        AllFiles.AddStrings(FoundFiles);
        lblBeol->setText(QString::number(AllFiles.Count()));

        if (goOn()) {
            // The window stays usable while workers open every file to count its frames; the
            // pass takes their counts in the order of the names.
            TPassOptions pass;
            pass.Workers = DefaultPassWorkers();
            // Files the index knows as they are now are not read again.
            pass.Index = CommandIndex();
            pass.Facts = [&](int index, const TFileFacts& facts) { Facts[FoundFiles[index]] = facts; };
            pass.Pump = [&] {
                QCoreApplication::processEvents();
                if (showNow()) lblKi->setText(QString::number(AnimatedFiles.Count()));
                return goOn();
            };
            // A pass that fails leaves the count as it was before the command.
            const QString animatedBefore = lblKi->text();
            try {
                unread = ClassifyAnimated(FoundFiles, AnimatedFiles, pass).Unread;
            } catch (...) {
                lblKi->setText(animatedBefore);
                TellIndexNews();
                throw;
            }
            TellIndexNews();
        }
        lblKi->setText(QString::number(AnimatedFiles.Count()));
        if (viewed) {
            // The entry on show stays selected where the new list has it.
            const int index = ListBoxKepek->ItemIndex();
            const std::string onShow = index >= 0 ? ListBoxKepek->Item(index) : std::string();
            ListBoxKepek->Assign(Shown(ListMode == "Sima" ? AllFiles : AnimatedFiles));
            const auto& items = ListBoxKepek->Model()->Items();
            const auto at = std::find(items.begin(), items.end(), onShow);
            const int row = index >= 0 && at != items.end() ? static_cast<int>(at - items.begin()) : -1;
            ListBoxKepek->SetItemIndex(row);
            (ListMode == "Sima" ? SavedIndexAll : SavedIndexAnimated) = row;
        }
        if (Filter.Active()) ShowCounts();
        stoppedByKey = stopKey.Pressed() && !closedDuringCommand_;
    }
    // Told once the window is usable again.
    if (stoppedByKey) Dialogs().Information(Text(texts::kSearchStopped));
    if (!unread.empty() && !closedDuringCommand_) {
        // Once for the whole pass, however many there were.
        QStringList items;
        for (const TUnreadFile& file : unread)
            items << QStringLiteral("%1  (%2)").arg(QString::fromStdString(LogText(file.Path)), QString::fromStdString(file.Reason));
        Dialogs().InformationList(Text(texts::kUnreadFiles, static_cast<int>(unread.size())), items);
    }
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
    // A whole load still running for the entry shown before is not shown any more.
    Viewer.Forget();
    if (index < 0) return;
    // A large file shows its first frame at once; the whole picture replaces it once loaded.
    ShowEntry(Viewer.Show(ListBoxKepek->Item(index), [this](const TEntryView& whole, std::exception_ptr error) {
        Run([&] {
            if (error) std::rethrow_exception(error);
            ShowEntry(whole);
        });
    }));
}

void TForm1::ShowEntry(const TEntryView& view) {
    // At the size the zoom in force shows it (its own size unless the user zoomed).
    Kep->resize(Kep->ShownSize(view.Width, view.Height));
    Kep->Picture().Graphic()->CopyFrom(view.Picture.get());
    Playback->PictureShown();
    lblWidhtNum->setText(QString::number(view.Width));
    lblHeightNum->setText(QString::number(view.Height));
    // Not known while only the first frame is loaded.
    lblFrameNum->setText(view.Frames >= 0 ? QString::number(view.Frames) : QString());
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
        ListBoxKepek->setToolTip(Text(mode.hint));
        // "Összes" and "Animált" show what the filter passes, in the order in force.
        if (&mode.list == &SelectedFiles || (!Filter.Active() && !Order.Active()))
            ListBoxKepek->Assign(mode.list);
        else
            ListBoxKepek->Assign(Shown(mode.list));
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
    bool added = false;

    // A search started while the selection was on show appends entries that SelectedFiles does
    // not hold; Del leaves those alone.
    if (key == kDelete && ListMode == "Valogatott" && index >= 0 && index < SelectedFiles.Count()) {
        switch (Dialogs().Confirm(tr("Biztosan törlöd a kijelölt filet ?"))) {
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
            Dialogs().Information(tr("A file már szerepel a listában !"));
            return;
        }
        SelectedFiles.Add(name);
        added = true;
    } else if (key == kSpace || (key == kDelete && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))) {
        // The key cannot act here: the line over the viewing area says why.
        if (index < 0)
            Notice->Show(Text(texts::kNoEntrySelected));
        else if (key == kSpace)
            Notice->Show(Text(texts::kSpaceWhere));
        else if (ListMode != "Valogatott")
            Notice->Show(Text(texts::kDeleteWhere));
    }
    lblVal->setText(QString::number(SelectedFiles.Count()));
    if (added) {
        // The entry is marked now.
        ListBoxKepek->viewport()->update();
        if (SpaceMovesOn) ShowNextEntry(index);
    }
}

void TForm1::btnKezdClick() {
    const TBusyCursor busy;
    const std::string folder = FolderString(Cel->SelectedFolderPath());
    // Opened once: every copy and the log go into this folder, whatever happens to its path.
    auto target = std::make_shared<TFolderHandle>();
    if (!IsFileSystemFolder(folder) || !target->Open(folder)) {
        Dialogs().Information(Text(kNoTargetFolder));
        return;
    }
    // A failure ends the command here: the copies so far stay and are logged with the failure,
    // and the selection is kept so that the copy can be started again. Undo can take the copies
    // back either way.
    std::string retried;
    const bool move = Sorting.Options.Move;
    const int undoBefore = Sorting.UndoCount();
    try {
        const TLookWatch watch(*this);
        retried = Sorting.CopyCommand(SelectedFiles, std::move(target), folder, LocalClock);
    } catch (const ECopyStopped& stopped) {
        // The selection stays, so the copy can be started again; files moved before leave it.
        if (TakeMovedOutOfLists(undoBefore)) ShowListAfterFailure();
        if (!closedDuringCommand_) Dialogs().Information(Text(texts::kCopyStopped).arg(QString::fromStdString(stopped.Name)));
        TellLogsBehind();
        return;
    } catch (const Exception& e) {
        if (TakeMovedOutOfLists(undoBefore)) ShowListAfterFailure();
        ThrowWithLogsBehind(e);
    }
    TakeMovedOutOfLists(undoBefore);

    SelectedFiles.Clear();
    // The copies and the log are complete: an entry on show that no longer loads must not turn
    // that into a failure. The view's error is reported by the showing step after the message.
    try {
        RBValtas();
    } catch (const Exception&) {
    }
    lblVal->setText(QString::number(SelectedFiles.Count()));
    ListBoxKepek->repaint();
    Dialogs().Information(move ? Text(texts::kMoveDone) : tr("Másolás kész !"));
    // A log of an earlier copy that still cannot be written is told after the command's news.
    try {
        ListBoxKepekClick();
    } catch (...) {
        TellLogsBehind(retried);
        throw;
    }
    TellLogsBehind(retried);
}

void TForm1::SlotStore(int slot) {
    const std::string folder = Cel->SelectedFolderPath();
    if (!IsFileSystemFolder(folder) || !DirectoryExists(folder)) {
        Dialogs().Information(Text(kNoTargetFolder));
        return;
    }
    Sorting.SetSlotFolder(slot, folder);
    ShowSlotFolder(slot);
    SaveSettings();
    // Stored all the same, but not as if it could be used: copies into it will be refused.
    TFolderHandle handle;
    int error = 0;
    if (handle.Open(folder) && !CanCreateFiles(handle, error)) {
        Dialogs().Information(Text(texts::kSlotNotWritable)
                                  .arg(QString::number(slot), QString::fromStdString(folder), QString::fromStdString(SystemErrorText(error))));
        return;
    }
    Notice->Show(Text(texts::kSlotStored).arg(QString::number(slot), QString::fromStdString(folder)));
}

void TForm1::SlotCopy(int slot) {
    using State = TSlotCopyResult::TState;
    const int index = ListBoxKepek->ItemIndex();
    if (index < 0) {
        Notice->Show(Text(texts::kNoEntrySelected));
        return;
    }
    const std::string source = ListBoxKepek->Item(index);
    const QString number = QString::number(slot);
    TSlotCopyResult copy;
    const int undoBefore = Sorting.UndoCount();
    try {
        const TLookWatch watch(*this);
        copy = Sorting.CopyToSlot(slot, source, LocalClock);
    } catch (const ECopyStopped& stopped) {
        // Nothing copied, nothing logged; the list stays on the entry.
        if (!closedDuringCommand_) Dialogs().Information(Text(texts::kCopyStopped).arg(QString::fromStdString(stopped.Name)));
        TellLogsBehind();
        return;
    } catch (const Exception& e) {
        ThrowWithLogsBehind(e);
    }
    switch (copy.State) {
        case State::NoFolder: Dialogs().Information(Text(texts::kSlotNoFolder).arg(number)); return;
        case State::FolderGone:
            Dialogs().Information(Text(texts::kSlotFolderGone).arg(number, QString::fromStdString(Sorting.SlotFolder(slot))));
            return;
        case State::Copied:
        case State::Held: {
            const char* note = copy.State == State::Held ? texts::kSlotHeld : copy.Moved ? texts::kSlotMoved : texts::kSlotCopied;
            Notice->Show(Text(note).arg(number, QString::fromStdString(copy.Folder), QString::fromStdString(copy.Name)));
            break;
        }
    }
    // A file moved leaves the lists, and the entry after it takes its row.
    if (copy.Moved) {
        TakeMovedOutOfLists(undoBefore);
        ShowListAt(index);
    } else {
        ShowNextEntry(index);
    }
    // The copy stands; a log could not be written.
    TellLogsBehind(copy.LogFailure);
}

void TForm1::UndoCopy() {
    using namespace texts;
    if (!Sorting.CanUndo()) {
        Notice->Show(Text(kNothingToUndo));
        return;
    }
    const TUndoResult undone = Sorting.Undo(LocalClock);
    // Entries moved back first: the selection put back then keeps them once.
    if (!undone.Places.empty()) PutBackInLists(undone.Places);
    if (undone.SelectionBefore) RestoreSelection(*undone.SelectionBefore);
    ListBoxKepek->viewport()->update();
    // A slot copy taken back: its file is on show again, to be sorted anew.
    if (!undone.SelectionBefore && undone.Copies.size() == 1) ShowEntry(undone.Copies.front().Source);

    const bool moves = std::any_of(undone.Copies.begin(), undone.Copies.end(), [](const TUndoneCopy& c) { return c.Moved; });
    const int removed = undone.Count(moves ? TUndoneState::MovedBack : TUndoneState::Removed);
    const QString folder = QString::fromStdString(undone.FolderPath);
    QString kept;
    const std::pair<TUndoneState, const char*> groups[] = {
        {TUndoneState::Changed, moves ? kUndoKeptMovedChanged : kUndoKeptChanged},
        {TUndoneState::Replaced, kUndoKeptReplaced},
        {TUndoneState::Gone, kUndoKeptGone},
        {TUndoneState::PlaceTaken, kUndoKeptPlaceTaken},
        {TUndoneState::NotRemoved, moves ? kUndoKeptNotMovedBack : kUndoKeptRefused}};
    for (const auto& [state, heading] : groups) {
        if (undone.Count(state) == 0) continue;
        kept += QStringLiteral("\n\n") + Text(heading);
        for (const TUndoneCopy& copy : undone.Copies) {
            if (copy.State != state) continue;
            kept += QLatin1Char('\n') + QString::fromStdString(LogText(copy.Name));
            if (!copy.Reason.empty()) kept += QStringLiteral(": ") + QString::fromStdString(copy.Reason);
        }
    }
    if (kept.isEmpty() && undone.Trash)
        Notice->Show(Text(kTrashUndone, removed));
    else if (kept.isEmpty())
        Notice->Show(Text(moves ? kMovedBack : kUndone, removed).arg(folder));
    else
        Dialogs().Information(Text(moves ? kMovedBackWithKept : kUndoneWithKept, removed).arg(folder) + kept);
    TellLogsBehind(undone.LogFailure);
}

// ---- a copy's look at its target, logs behind their copies ----

TForm1::TLookWatch::TLookWatch(TForm1& form) : form_(form), wasRunning_(form.commandRunning_) {
    // A copy started from within the search's pass shares its end by closing.
    if (!wasRunning_) form_.closedDuringCommand_ = false;
    form_.Sorting.WhileLooking = [this](const THeldLookProgress& progress) { return Pump(progress); };
}

TForm1::TLookWatch::~TLookWatch() {
    form_.Sorting.WhileLooking = nullptr;
    form_.commandRunning_ = wasRunning_;
    if (stop_) form_.Notice->hide();
}

bool TForm1::TLookWatch::Pump(const THeldLookProgress& progress) {
    // Only a look that takes a while gets here: from then on the window shows it is busy, counts,
    // and takes Escape and closing; nothing else starts meanwhile.
    if (!stop_) {
        busy_ = std::make_unique<TBusyCursor>();
        stop_ = std::make_unique<TCommandStop>(&form_, true);
        form_.commandRunning_ = true;
    }
    form_.Notice->Show(Text(texts::kHeldLooking)
                           .arg(progress.Compared)
                           .arg(progress.Candidates)
                           .arg(progress.BytesRead / (1024 * 1024)));
    QCoreApplication::processEvents();
    return !stop_->Pressed() && !form_.closedDuringCommand_;
}

std::string TForm1::LogsBehindText() const {
    QStringList blocks;
    for (const TLogBehind& log : Sorting.LogsBehind()) {
        QString block = QString::fromStdString(ErrorReportText(log.Failure));
        if (!log.Copies.empty()) {
            block += QLatin1Char('\n') + Text(texts::kLogLacks).arg(QString::fromStdString(LogText(log.Path)));
            for (const std::string& copy : log.Copies) block += QLatin1Char('\n') + QString::fromStdString(LogText(copy));
        }
        blocks << block;
    }
    return blocks.join(QStringLiteral("\n\n")).toStdString();
}

void TForm1::TellLogsBehind(const std::string& failure) {
    const std::vector<TLeftoverMove> left = Sorting.TakeLeftoverMoves();
    if (!left.empty()) {
        QString text = Text(texts::kLeftoverSource);
        for (const TLeftoverMove& move : left)
            text += QLatin1Char('\n') + QString::fromStdString(LogText(move.Source)) + QStringLiteral("\n  → ") +
                    QString::fromStdString(LogText(move.Copy));
        Dialogs().Information(text);
    }
    const std::string behind = LogsBehindText();
    if (!behind.empty()) throw Exception(behind);
    if (!failure.empty()) throw Exception(failure);
}

void TForm1::ThrowWithLogsBehind(const Exception& failure) const {
    const std::vector<TLogBehind> logs = Sorting.LogsBehind();
    if (logs.empty()) failure.Raise();
    // The command's own log failing is told with its lacking copies; any other failure before them.
    const bool ownLog = std::any_of(logs.begin(), logs.end(), [&](const TLogBehind& log) { return log.Failure == failure.Message; });
    const std::string behind = LogsBehindText();
    throw Exception(ownLog ? behind : ErrorReportText(UserMessage(failure)) + "\n\n" + behind);
}

void TForm1::OptionsChanged() {
    // Moving takes files away from where they are: switched on only when the user says yes.
    if (actMove->isChecked() && !Sorting.Options.Move &&
        Dialogs().Confirm(Text(texts::kMoveQuestion)) != TDialogService::TAnswer::Yes)
        actMove->setChecked(false);
    Sorting.Options.Move = actMove->isChecked();
    Sorting.Options.SkipHeld = actSkipHeld->isChecked();
    SpaceMovesOn = actSpaceMovesOn->isChecked();
    SaveSettings();
}

// ---- filter, order, the same pictures ----

TStringList TForm1::Shown(const TStringList& list) const {
    if (!Filter.Active() && !Order.Active()) return list;
    TStringList shown;
    for (std::string& name : ShownEntries(list.Items(), Facts, Filter, Order)) shown.Add(std::move(name));
    return shown;
}

namespace {

// "3–10", "≥ 3", "≤ 10" in the unit's own numbers.
QString RangeText(const TRange& r, double scale) {
    const auto number = [scale](int64_t v) {
        return scale == 1 ? QString::number(v) : QLocale(QLocale::Hungarian).toString(static_cast<double>(v) / scale, 'g', 6);
    };
    if (r.Min && r.Max) return number(*r.Min) + QStringLiteral("–") + number(*r.Max);
    if (r.Min) return QStringLiteral("≥ ") + number(*r.Min);
    return QStringLiteral("≤ ") + number(*r.Max);
}

}  // namespace

void TForm1::ShowCounts() {
    const auto count = [this](const TStringList& list) {
        if (!Filter.Active()) return QString::number(list.Count());
        return QStringLiteral("%1 / %2").arg(ShownEntries(list.Items(), Facts, Filter, TListOrder()).size()).arg(list.Count());
    };
    lblBeol->setText(count(AllFiles));
    lblKi->setText(count(AnimatedFiles));

    QStringList parts;
    if (Filter.Active()) {
        QStringList ranges;
        const std::tuple<const TRange&, const char*, double> items[] = {
            {Filter.Frames, QT_TR_NOOP("képek %1"), 1},        {Filter.DurationMs, QT_TR_NOOP("%1 mp"), 1000},
            {Filter.Width, QT_TR_NOOP("szélesség %1"), 1},     {Filter.Height, QT_TR_NOOP("magasság %1"), 1},
            {Filter.FileSize, QT_TR_NOOP("%1 kB"), 1024}};
        for (const auto& [range, text, scale] : items)
            if (range.Active()) ranges << tr(text).arg(RangeText(range, scale));
        parts << tr("Szűrő: %1").arg(ranges.join(QStringLiteral(", ")));
    }
    if (Order.Active()) {
        const QString key = actOrder[static_cast<int>(Order.Key)]->text();
        parts << tr("Rendezés: %1, %2").arg(key.toLower(), (Order.Descending ? actDescending : actAscending)->text().toLower());
    }
    lblView->setText(parts.join(QStringLiteral(" | ")));
    lblView->setToolTip(lblView->text());
    lblView->setVisible(!parts.isEmpty());
}

void TForm1::EditFilter() {
    if (const std::optional<TFactsFilter> filter = Dialogs().EditFilter(Filter)) SetView(*filter, Order);
}

void TForm1::SetView(const TFactsFilter& filter, const TListOrder& order) {
    if (filter == Filter && order == Order) return;
    // The remembered positions name files, not rows.
    const auto pathAt = [this](const TStringList& list, int32_t saved) {
        const TStringList shown = Shown(list);
        return saved >= 0 && saved < shown.Count() ? std::optional<std::string>(shown[saved]) : std::nullopt;
    };
    const std::optional<std::string> all = pathAt(AllFiles, SavedIndexAll);
    const std::optional<std::string> animated = pathAt(AnimatedFiles, SavedIndexAnimated);
    const bool wasViewed = Filter.Active() || Order.Active();
    Filter = filter;
    Order = order;
    const auto rowOf = [this](const TStringList& list, const std::optional<std::string>& path) -> int32_t {
        if (!path) return -1;
        const TStringList shown = Shown(list);
        const auto at = std::find(shown.begin(), shown.end(), *path);
        return at == shown.end() ? -1 : static_cast<int32_t>(at - shown.begin());
    };
    SavedIndexAll = rowOf(AllFiles, all);
    SavedIndexAnimated = rowOf(AnimatedFiles, animated);
    // The entry on show has left the list on show: its first entry takes its place, or, with
    // none left, nothing is on show.
    bool clearView = false;
    if (ListMode != "Valogatott") {
        const bool sima = ListMode == "Sima";
        int32_t& saved = sima ? SavedIndexAll : SavedIndexAnimated;
        if ((sima ? all : animated) && saved < 0) {
            saved = Shown(sima ? AllFiles : AnimatedFiles).Count() > 0 ? 0 : -1;
            clearView = saved < 0;
        }
    }

    actClearFilter->setEnabled(Filter.Active());
    actOrder[static_cast<int>(Order.Key)]->setChecked(true);
    (Order.Descending ? actDescending : actAscending)->setChecked(true);
    // Without a filter the counts are the plain totals again.
    ShowCounts();
    if (!Filter.Active() && !Order.Active() && !wasViewed) return;
    if (ListMode != "Valogatott") RBValtas();
    if (clearView) ClearView();
}

void TForm1::ClearList() {
    QRadioButton* shown = ListMode == "Sima" ? RBOssz : ListMode == "Anim" ? RBAni : RBSort;
    if (Dialogs().Confirm(Text(texts::kClearListQuestion).arg(shown->text())) != TDialogService::TAnswer::Yes) return;
    if (ListMode == "Sima") {
        AllFiles.Clear();
        SavedIndexAll = -1;
    } else if (ListMode == "Anim") {
        AnimatedFiles.Clear();
        SavedIndexAnimated = -1;
    } else {
        SelectedFiles.Clear();
        SavedIndexSelected = -1;
        lblVal->setText(QString::number(SelectedFiles.Count()));
    }
    ShowCounts();
    RBValtas();
    // The entry on show has left with its list.
    ClearView();
    ListBoxKepek->viewport()->update();
}

bool TForm1::SearchAndShow(const std::string& path) {
    if (!Run([this] { btnKeresClick(); })) return true;  // the failure is told already
    // The file is in "Összes" whatever else the list box shows.
    if (ListMode != "Sima" && !RBOssz->isChecked()) RBOssz->setChecked(true);
    const auto& items = ListBoxKepek->Model()->Items();
    if (std::find(items.begin(), items.end(), path) == items.end()) return false;
    Run([this, &path] { ShowEntry(path); });
    return true;
}

void TForm1::ClearView() {
    // As the viewing step copies a picture in, an empty one.
    TGIFImage empty;
    Kep->Picture().Graphic()->CopyFrom(&empty);
    Kep->resize(0, 0);
    Playback->PictureShown();
    for (QLabel* number : {lblWidhtNum, lblHeightNum, lblFrameNum, lblSizeNum}) number->setText(QStringLiteral("0"));
}

void TForm1::RemoveSamePictures() {
    const std::vector<std::string> names = SelectedFiles.Items();
    std::optional<std::vector<std::optional<TPictureFingerprint>>> prints;
    bool stoppedByKey = false;
    {
        // No search and no change of list while it runs; afterwards each control is as it was.
        QWidget* const controls[] = {RBAni, RBOssz, RBSort, btnKeres};
        bool enabled[std::size(controls)];
        for (size_t i = 0; i < std::size(controls); ++i) {
            enabled[i] = controls[i]->isEnabled();
            controls[i]->setEnabled(false);
        }
        actRemoveSame->setEnabled(false);
        commandRunning_ = true;
        closedDuringCommand_ = false;
        ScopeExit enableAgain([&] {
            commandRunning_ = false;
            for (size_t i = 0; i < std::size(controls); ++i) controls[i]->setEnabled(enabled[i]);
            actRemoveSame->setEnabled(true);
        });
        const TBusyCursor busy;
        const TCommandStop stopKey(this);
        uint32_t lastShown = MillisecondClock() - ProgressIntervalMs;
        // The count of files done takes the note's place: why the index is not used stays under it.
        FingerprintCache.Index = CommandIndex();
        const QString indexNote = FingerprintCache.Index ? QString() : IndexNote();
        prints = Fingerprints(names, FingerprintCache, DefaultPassWorkers(), [&](int done, int total) {
            const uint32_t now = MillisecondClock();
            if (now - lastShown >= ProgressIntervalMs) {
                lastShown = now;
                QString progress = tr("Azonos képek keresése: %1 / %2").arg(done).arg(total);
                if (!indexNote.isEmpty()) progress += QLatin1Char('\n') + indexNote;
                Notice->Show(progress);
            }
            QCoreApplication::processEvents();
            return !stopKey.Pressed() && !closedDuringCommand_;
        });
        stoppedByKey = stopKey.Pressed() && !closedDuringCommand_;
    }
    Notice->hide();
    TellIndexNews();
    if (!prints) {
        if (stoppedByKey) Dialogs().Information(tr("Az azonos képek keresése megszakítva !"));
        return;
    }
    QStringList removed;
    for (const std::vector<int>& group : SameGroups(*prints)) {
        const std::string& kept = names[size_t(group.front())];
        for (size_t k = 1; k < group.size(); ++k) {
            const std::string& copy = names[size_t(group[k])];
            // Entries removed meanwhile are gone already.
            const auto at = std::find(SelectedFiles.begin(), SelectedFiles.end(), copy);
            if (at == SelectedFiles.end()) continue;
            SelectedFiles.Delete(static_cast<int>(at - SelectedFiles.begin()));
            removed << tr("%1  (ugyanaz, mint: %2)").arg(QString::fromStdString(LogText(copy)), QString::fromStdString(LogText(kept)));
        }
    }
    const auto unread = std::count_if(prints->begin(), prints->end(), [](const auto& p) { return !p.has_value(); });
    lblVal->setText(QString::number(SelectedFiles.Count()));
    if (ListMode == "Valogatott") {
        SavedIndexSelected = std::min(SavedIndexSelected, SelectedFiles.Count() - 1);
        if (!removed.isEmpty()) RBValtas();
    }
    ListBoxKepek->viewport()->update();
    QString text = removed.isEmpty() ? tr("A válogatásban nincs olyan file, amely ugyanazt mutatja, mint egy korábbi.")
                                     : tr("%n file kivéve a válogatásból, mert ugyanazt mutatja, mint egy korábbi:", nullptr, static_cast<int>(removed.size()));
    if (unread > 0) text += QLatin1Char('\n') + tr("%n file nem olvasható, ezek a válogatásban maradnak.", nullptr, static_cast<int>(unread));
    Dialogs().InformationList(text, removed);
}

// ---- the index ----

void TForm1::SetIndexEnabled(bool on) {
    indexEnabled_ = on;
    if (!on) index_.reset();
    actClearIndex->setEnabled(on);
}

TIndex* TForm1::CommandIndex() {
    if (!indexEnabled_) return nullptr;
    if (!index_) index_ = std::make_unique<TIndex>(IndexFile.empty() ? TIndex::DefaultFile() : IndexFile);
    // Said at every command while it cannot be used (the note goes by itself), and once when a
    // damaged one was set aside.
    if (index_->TakeNews() || !index_->Usable()) Notice->Show(IndexNote());
    return index_->Usable() ? index_.get() : nullptr;
}

QString TForm1::IndexNote() const {
    if (!index_ || (index_->Usable() && !index_->WasSetAside())) return {};
    QString reason;
    switch (index_->Problem()) {
        case TIndexProblem::None: reason = Text(texts::kIndexSetAside); break;
        case TIndexProblem::Locked: reason = Text(texts::kIndexLocked); break;
        case TIndexProblem::ReadOnly: reason = Text(texts::kIndexReadOnly); break;
        case TIndexProblem::Full: reason = Text(texts::kIndexFull); break;
        case TIndexProblem::Newer: reason = Text(texts::kIndexNewer); break;
        case TIndexProblem::Damaged: reason = Text(texts::kIndexDamaged); break;
        // SQLite's and the system's words are shown as they come.
        case TIndexProblem::Failed: reason = QString::fromStdString(index_->Detail()); break;
    }
    return Text(texts::kIndexUnavailable).arg(reason);
}

void TForm1::TellIndexNews() {
    if (index_ && index_->TakeNews()) Notice->Show(IndexNote());
}

void TForm1::ClearIndex() {
    TIndex* index = CommandIndex();
    if (!index) return;
    index->Clear();
    if (index->Usable())
        Notice->Show(Text(texts::kIndexCleared));
    else
        TellIndexNews();
}

void TForm1::ShowEntry(const std::string& path) {
    const auto& items = ListBoxKepek->Model()->Items();
    const auto at = std::find(items.begin(), items.end(), path);
    if (at == items.end()) return;
    const int row = static_cast<int>(at - items.begin());
    if (row != ListBoxKepek->ItemIndex()) {
        ListBoxKepek->SetItemIndex(row);
        ListBoxKepekClick();
    }
}

void TForm1::ShowNextEntry(int index) {
    if (index + 1 >= ListBoxKepek->Count()) return;
    ListBoxKepek->SetItemIndex(index + 1);
    ListBoxKepekClick();
}

TListPlaces TForm1::TakeOutOfLists(const std::string& path) {
    TListPlaces places;
    places.Entry = path;
    const std::pair<TStringList*, std::vector<int>*> lists[] = {
        {&AllFiles, &places.All}, {&AnimatedFiles, &places.Animated}, {&SelectedFiles, &places.Selected}};
    for (const auto& [list, positions] : lists) {
        for (int i = 0; i < list->Count(); ++i)
            if ((*list)[i] == path) positions->push_back(i);
        for (auto it = positions->rbegin(); it != positions->rend(); ++it) list->Delete(*it);
    }
    return places;
}

bool TForm1::TakeMovedOutOfLists(int undoBefore) {
    if (Sorting.UndoCount() <= undoBefore) return false;
    TCopyRecord& record = Sorting.LastRecord();
    for (const TCopyMade& made : record.Copies)
        if (made.Moved) record.Places.push_back(TakeOutOfLists(made.Source));
    if (record.Places.empty()) return false;
    lblBeol->setText(QString::number(AllFiles.Count()));
    lblKi->setText(QString::number(AnimatedFiles.Count()));
    lblVal->setText(QString::number(SelectedFiles.Count()));
    if (Filter.Active()) ShowCounts();
    return true;
}

void TForm1::ShowListAfterFailure() noexcept {
    // The failure is what the user is told; an entry that no longer loads is not.
    try {
        ShowListAt(std::max(ListBoxKepek->ItemIndex(), 0));
    } catch (...) {
    }
}

void TForm1::PutBackInLists(const std::vector<TListPlaces>& places) {
    // In the reverse order they left, so every position is the one it had.
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        const std::pair<TStringList*, const std::vector<int>*> lists[] = {
            {&AllFiles, &it->All}, {&AnimatedFiles, &it->Animated}, {&SelectedFiles, &it->Selected}};
        for (const auto& [list, positions] : lists)
            for (const int position : *positions) list->Insert(std::min(position, list->Count()), it->Entry);
    }
    lblBeol->setText(QString::number(AllFiles.Count()));
    lblKi->setText(QString::number(AnimatedFiles.Count()));
    lblVal->setText(QString::number(SelectedFiles.Count()));
    if (Filter.Active()) ShowCounts();
    // The list shown again, with the first file moved back selected and on show when it has it.
    const TStringList shown = ListMode == "Sima" ? Shown(AllFiles) : ListMode == "Anim" ? Shown(AnimatedFiles) : SelectedFiles;
    const int row = shown.IndexOf(places.front().Entry);
    ShowListAt(row >= 0 ? row : ListBoxKepek->ItemIndex());
}

void TForm1::ShowListAt(int row) {
    const int count = (ListMode == "Sima" ? Shown(AllFiles) : ListMode == "Anim" ? Shown(AnimatedFiles) : SelectedFiles).Count();
    const int at = std::min(row, count - 1);
    (ListMode == "Sima" ? SavedIndexAll : ListMode == "Anim" ? SavedIndexAnimated : SavedIndexSelected) = at;
    RBValtas();
}

void TForm1::TrashFile() {
    const int index = ListBoxKepek->ItemIndex();
    // In "Válogatott" the list's Shift+Del is Del, which its release handles.
    if (ListMode == "Valogatott" && ListBoxKepek->hasFocus()) return;
    if (index < 0) {
        Notice->Show(Text(texts::kNothingOnShow));
        return;
    }
    const std::string path = ListBoxKepek->Item(index);
    const QString shown = QString::fromStdString(LogText(path));
    if (Dialogs().Confirm(Text(texts::kTrashQuestion).arg(shown)) != TDialogService::TAnswer::Yes) return;
    const int undoBefore = Sorting.UndoCount();
    const TTrashResult trashed = Sorting.Trash(path, Trasher, LocalClock);
    if (!trashed.Trashed) {
        Dialogs().Information(Text(texts::kTrashFailed).arg(shown, QString::fromStdString(trashed.Reason)));
        return;
    }
    // Kept for undo unless it could not be read in the trash; it leaves the lists either way.
    if (Sorting.UndoCount() > undoBefore)
        TakeMovedOutOfLists(undoBefore);
    else
        TakeOutOfLists(path);
    Notice->Show(Text(texts::kTrashed).arg(shown));
    ShowListAt(index);
    TellLogsBehind(trashed.LogFailure);
}

void TForm1::RestoreSelection(const TStringList& before) {
    TStringList restored = before;
    for (const std::string& path : SelectedFiles)
        if (std::find(restored.begin(), restored.end(), path) == restored.end()) restored.Add(path);
    SelectedFiles = restored;
    lblVal->setText(QString::number(SelectedFiles.Count()));
    if (ListMode == "Valogatott") RBValtas();
}

}  // namespace tbx
