#pragma once
// Texts the window shows that came after its first design, kept in one place so that they can go
// through Qt's translation system together (marked for lupdate; the window translates them in the
// context "tbx::TForm1" where it shows them).

#include <QtGlobal>

namespace tbx::texts {

// The search command was stopped with Escape: what it found and classified so far is kept.
inline constexpr char kSearchStopped[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A keresés megszakítva !");
// The pass skipped files it could not open or read; they are listed once, at its end.
inline constexpr char kUnreadFiles[] =
    QT_TRANSLATE_N_NOOP("tbx::TForm1", "%n file nem nyitható meg, ezek kimaradtak az animált képek számlálásából:");

// The settings file could not be written (told once a run): %1 is the file.
inline constexpr char kSettingsNotSaved[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A beállítások nem menthetők ide:\n%1");

}  // namespace tbx::texts
