/*
 * Reads and writes the window's remembered values through the one QSettings object that TSettings
 * holds, checking each value as it is read so that anything not of its kind comes back absent.
 * Folders are stored as text when their bytes are valid UTF-8 and as raw bytes otherwise. Flags
 * count only when their text is "true" or "false", the speed only when it is one of kSpeedSteps,
 * and position and size only within fixed bounds. Setters write into QSettings at once, and Sync
 * pushes them to the file and reports whether that worked.
 */
#include "app/Settings.h"

#include <QColor>
#include <QSettings>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <iterator>

#include "app/ImageControl.h"
#include "gif/display/GIFPlayback.h"

namespace tbx {
namespace {

// One key per remembered value; a new value is a new key.
constexpr char kSourceFolder[] = "Folders/Source";
constexpr char kTargetFolder[] = "Folders/Target";
constexpr char kSubfolders[] = "Search/Subfolders";
constexpr char kBackground[] = "View/Background";
constexpr char kPosition[] = "Window/Position";
constexpr char kSkipHeld[] = "Copy/SkipHeld";
constexpr char kMove[] = "Copy/Move";
constexpr char kSpaceMovesOn[] = "Selection/SpaceMovesOn";
constexpr char kIndexEnabled[] = "Index/Enabled";
constexpr char kOwnPace[] = "View/OwnPace";
constexpr char kFit[] = "View/Fit";
constexpr char kSpeed[] = "View/Speed";
constexpr char kListMode[] = "View/List";
constexpr char kSize[] = "Window/Size";
// A side of the window: no smaller than a caption to take hold of, no larger than any desktop.
constexpr int kSmallestSide = 100;
// 2^15 = 32768 pixels; Size accepts each side from 100 to 32768 inclusive.
constexpr int kLargestSide = 1 << 15;

// "Slots/1" to "Slots/9"; an empty key for a slot out of range, which reads as absent.
std::string SlotKey(int slot) { return slot >= 1 && slot <= 9 ? "Slots/" + std::to_string(slot) : std::string(); }

// A folder path as the trees name folders: absolute, without a trailing '/' (but the root), no
// empty, "." or ".." part, no NUL byte, and within the system's limits of a path and of a name.
bool IsFolderPath(const QByteArray& bytes) {
    // PATH_MAX counts the terminating NUL, so a path of PATH_MAX bytes is already one too long;
    // the root "/" passes at the next line.
    if (bytes.isEmpty() || bytes.front() != '/' || bytes.size() >= PATH_MAX || bytes.contains('\0')) return false;
    if (bytes.size() == 1) return true;
    // Splitting after the leading '/' turns "/a//b" into "a", "", "b" and "/a/" into "a", "", so
    // the empty part rejects doubled and trailing slashes; only the root may end in '/'.
    for (const QByteArray& part : bytes.mid(1).split('/'))
        if (part.isEmpty() || part == "." || part == ".." || part.size() > NAME_MAX) return false;
    return true;
}

// Farther from the origin than any desktop reaches: no screen can show a window there.
constexpr int kFarthestPosition = 1 << 20;

// A non-empty variable selects an INI file at that path; otherwise QSettings uses its default
// constructor, which relies on the application's organization and name.
std::unique_ptr<QSettings> OpenDefault() {
    const QString file = qEnvironmentVariable(kSettingsVariable);
    if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>();
}

}  // namespace

TSettings::TSettings() : settings_(OpenDefault()) {}

TSettings::TSettings(const QString& iniFile) : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

TSettings::~TSettings() = default;

QString TSettings::FileName() const { return settings_->fileName(); }

std::optional<std::string> TSettings::Folder(const char* key) const {
    const QVariant value = settings_->value(QLatin1String(key));
    // Names that are no valid UTF-8 are kept as bytes, so that every folder comes back as it was.
    QByteArray bytes;
    // SetFolder stores either a string or a byte array; any other stored type leaves bytes empty,
    // which IsFolderPath rejects.
    if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else if (value.typeId() == QMetaType::QString)
        bytes = value.toString().toUtf8();
    if (!IsFolderPath(bytes)) return std::nullopt;
    return bytes.toStdString();
}

void TSettings::SetFolder(const char* key, const std::string& path) {
    // Only the leading '/' is checked here; a stored path that fails IsFolderPath is later read
    // back as absent.
    if (path.empty() || path.front() != '/') {
        settings_->remove(QLatin1String(key));
        return;
    }
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 replaces invalid sequences, so only valid UTF-8 survives the round trip. A lone
    // byte 0xE9, for example, becomes U+FFFD, re-encodes as three bytes and no longer matches, so
    // it is stored as a byte array.
    if (text.toUtf8() == bytes)
        settings_->setValue(QLatin1String(key), text);
    else
        settings_->setValue(QLatin1String(key), bytes);
}

std::optional<std::string> TSettings::SourceFolder() const { return Folder(kSourceFolder); }
void TSettings::SetSourceFolder(const std::string& path) { SetFolder(kSourceFolder, path); }
std::optional<std::string> TSettings::TargetFolder() const { return Folder(kTargetFolder); }
void TSettings::SetTargetFolder(const std::string& path) { SetFolder(kTargetFolder, path); }

std::optional<bool> TSettings::Flag(const char* key) const {
    // A stored bool reads back as "true" or "false"; any other text, such as "1" or "yes", makes
    // the flag absent.
    const QString text = settings_->value(QLatin1String(key)).toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<bool> TSettings::Subfolders() const { return Flag(kSubfolders); }

void TSettings::SetSubfolders(bool on) { settings_->setValue(QLatin1String(kSubfolders), on); }

std::optional<std::string> TSettings::SlotFolder(int slot) const {
    const std::string key = SlotKey(slot);
    // Slots 0 or 10 give an empty key, so nothing is read for them.
    if (key.empty()) return std::nullopt;
    return Folder(key.c_str());
}

void TSettings::SetSlotFolder(int slot, const std::string& path) {
    const std::string key = SlotKey(slot);
    // A slot out of range is ignored, and nothing is written.
    if (!key.empty()) SetFolder(key.c_str(), path);
}

std::optional<bool> TSettings::SkipHeldCopies() const { return Flag(kSkipHeld); }
void TSettings::SetSkipHeldCopies(bool on) { settings_->setValue(QLatin1String(kSkipHeld), on); }
std::optional<bool> TSettings::MoveInsteadOfCopy() const { return Flag(kMove); }
void TSettings::SetMoveInsteadOfCopy(bool on) { settings_->setValue(QLatin1String(kMove), on); }
std::optional<bool> TSettings::SpaceMovesOn() const { return Flag(kSpaceMovesOn); }
void TSettings::SetSpaceMovesOn(bool on) { settings_->setValue(QLatin1String(kSpaceMovesOn), on); }

std::optional<bool> TSettings::OwnPace() const { return Flag(kOwnPace); }
void TSettings::SetOwnPace(bool on) { settings_->setValue(QLatin1String(kOwnPace), on); }

std::optional<bool> TSettings::Fit() const { return Flag(kFit); }
void TSettings::SetFit(bool on) { settings_->setValue(QLatin1String(kFit), on); }

std::optional<int> TSettings::Speed() const {
    bool ok = false;
    // Going through the text lets an INI entry written as plain text, such as "150", still parse;
    // any number that is not among kSpeedSteps is treated as never set.
    const int percent = settings_->value(QLatin1String(kSpeed)).toString().toInt(&ok);
    if (!ok || std::find(std::begin(kSpeedSteps), std::end(kSpeedSteps), percent) == std::end(kSpeedSteps)) return std::nullopt;
    return percent;
}
void TSettings::SetSpeed(int percent) { settings_->setValue(QLatin1String(kSpeed), percent); }

std::optional<std::string> TSettings::ListMode() const {
    const QString text = settings_->value(QLatin1String(kListMode)).toString();
    // The match is exact and case-sensitive: "sima" is absent.
    for (const char* mode : {"Sima", "Anim", "Valogatott"})
        if (text == QLatin1String(mode)) return std::string(mode);
    return std::nullopt;
}
void TSettings::SetListMode(const std::string& mode) { settings_->setValue(QLatin1String(kListMode), QString::fromStdString(mode)); }

std::optional<bool> TSettings::IndexEnabled() const { return Flag(kIndexEnabled); }
void TSettings::SetIndexEnabled(bool on) { settings_->setValue(QLatin1String(kIndexEnabled), on); }

std::optional<TColor> TSettings::Background() const {
    const QString text = settings_->value(QLatin1String(kBackground)).toString();
    // Only "#rrggbb": a colour name or another form is not what was written here.
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#'))) return std::nullopt;
    const QColor color = QColor::fromString(text);
    if (!color.isValid()) return std::nullopt;
    return FromQColor(color);
}

void TSettings::SetBackground(TColor color) {
    // name(HexRgb) writes "#rrggbb", the only form Background reads back.
    settings_->setValue(QLatin1String(kBackground), ToQColor(ColorToRGB(color)).name(QColor::HexRgb));
}

std::optional<QPoint> TSettings::Position() const {
    const QVariant value = settings_->value(QLatin1String(kPosition));
    // The value must come back as a QPoint; text or numbers stored under the key are absent.
    if (value.typeId() != QMetaType::QPoint) return std::nullopt;
    const QPoint position = value.toPoint();
    // kFarthestPosition is 2^20 = 1048576, so each coordinate must lie within ±1048576.
    const auto far = [](int v) { return v > kFarthestPosition || v < -kFarthestPosition; };
    if (far(position.x()) || far(position.y())) return std::nullopt;
    return position;
}

void TSettings::SetPosition(const QPoint& position) { settings_->setValue(QLatin1String(kPosition), position); }

std::optional<QSize> TSettings::Size() const {
    const QVariant value = settings_->value(QLatin1String(kSize));
    if (value.typeId() != QMetaType::QSize) return std::nullopt;
    const QSize size = value.toSize();
    const auto side = [](int v) { return v >= kSmallestSide && v <= kLargestSide; };
    // A window of 50×600 fails at its width, so the whole size is absent rather than clamped.
    if (!side(size.width()) || !side(size.height())) return std::nullopt;
    return size;
}

void TSettings::SetSize(const QSize& size) { settings_->setValue(QLatin1String(kSize), size); }

bool TSettings::Sync() {
    settings_->sync();
    // The status is read after sync, so it reports the outcome of this write; any status other
    // than NoError is false.
    return settings_->status() == QSettings::NoError;
}

}  // namespace tbx
