#pragma once
// What the window remembers between runs, kept by QSettings: by default in the user's own
// settings file (the names main sets), or in an INI file of the caller's choice. The window asks
// for each value at start and tells each one when it changes; a value never set is absent, and
// the window then keeps its own start value.

#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "platform/Graphics.h"

class QSettings;

namespace tbx {

// The environment variable that names another settings file (INI format).
inline constexpr char kSettingsVariable[] = "TOBRENIX_SETTINGS";

class TSettings {
public:
    // The file TOBRENIX_SETTINGS names, or the user's own settings when it is unset or empty.
    TSettings();
    // The INI file at path.
    explicit TSettings(const QString& iniFile);
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    QString FileName() const;

    // Every value read is checked before it is handed out: one that is not of its kind (a
    // folder that is no folder path, a colour in another form, a boolean that is neither true nor
    // false, a position no desktop reaches) is absent, as if it had never been set.

    // Folders as the trees select them: absolute paths as the file system's bytes. Absent when
    // nothing was remembered; setting anything but an absolute path forgets the folder.
    std::optional<std::string> SourceFolder() const;
    void SetSourceFolder(const std::string& path);
    std::optional<std::string> TargetFolder() const;
    void SetTargetFolder(const std::string& path);

    // "Alkönyvtárakban is".
    std::optional<bool> Subfolders() const;
    void SetSubfolders(bool on);

    // The viewing area's background.
    std::optional<TColor> Background() const;
    void SetBackground(TColor color);

    // Target slots 1 to 9: folders as the trees select them, absent when none was stored; setting
    // anything but an absolute path forgets the slot's folder.
    std::optional<std::string> SlotFolder(int slot) const;
    void SetSlotFolder(int slot, const std::string& path);

    // "Ami már megvan a célban, kimarad": files the target folder holds already are not copied.
    std::optional<bool> SkipHeldCopies() const;
    void SetSkipHeldCopies(bool on);
    // "Áthelyezés másolás helyett": the copy command and the slots move the files.
    std::optional<bool> MoveInsteadOfCopy() const;
    void SetMoveInsteadOfCopy(bool on);
    // "Szóköz után a következő file": Space moves on to the next entry after adding one.
    std::optional<bool> SpaceMovesOn() const;
    void SetSpaceMovesOn(bool on);

    // "A file saját tempója": animations play at the file's own pace (10 ms a delay unit).
    std::optional<bool> OwnPace() const;
    void SetOwnPace(bool on);

    // The viewing area: the picture fitted into it (or at its own size); the speed in percent, one
    // of the speeds offered.
    std::optional<bool> Fit() const;
    void SetFit(bool on);
    std::optional<int> Speed() const;
    void SetSpeed(int percent);
    // The list shown: "Sima", "Anim" or "Valogatott".
    std::optional<std::string> ListMode() const;
    void SetListMode(const std::string& mode);

    // The index of what earlier runs learnt of files (on when absent). The window only reads it.
    std::optional<bool> IndexEnabled() const;
    void SetIndexEnabled(bool on);

    // The window's position on the screen, and its size (each side from 100 to 2^15 pixels).
    std::optional<QPoint> Position() const;
    void SetPosition(const QPoint& position);
    std::optional<QSize> Size() const;
    void SetSize(const QSize& size);

    // Writes what was set to the file now (it is also written soon after a change, and at the
    // end). False when the file could not be written: its folder is read-only or gone, the disk
    // is full, or something else is in the file's place.
    bool Sync();

private:
    std::optional<std::string> Folder(const char* key) const;
    void SetFolder(const char* key, const std::string& path);
    std::optional<bool> Flag(const char* key) const;

    std::unique_ptr<QSettings> settings_;
};

}  // namespace tbx
