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

// The index of what earlier runs learnt of files: the list menu's item that empties it, the note
// that it has been emptied, and the note over the viewing area while it cannot be used (%1: why).
inline constexpr char kMenuClearIndex[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Index törlése");
inline constexpr char kIndexCleared[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Az index kiürítve.");
inline constexpr char kIndexUnavailable[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "Az index nem használható: %1; minden file beolvasásra kerül");
inline constexpr char kIndexLocked[] = QT_TRANSLATE_NOOP("tbx::TForm1", "egy másik program zárolja");
inline constexpr char kIndexReadOnly[] = QT_TRANSLATE_NOOP("tbx::TForm1", "a mappája nem írható");
inline constexpr char kIndexFull[] = QT_TRANSLATE_NOOP("tbx::TForm1", "megtelt a lemez");
inline constexpr char kIndexNewer[] = QT_TRANSLATE_NOOP("tbx::TForm1", "a Tobrenix egy újabb változata készítette");
inline constexpr char kIndexDamaged[] = QT_TRANSLATE_NOOP("tbx::TForm1", "sérült");
inline constexpr char kIndexSetAside[] = QT_TRANSLATE_NOOP("tbx::TForm1", "sérült volt, ezért félre lett téve, és új indult");

// "Lista ürítése" in the list's menu and its question: %1 is the list's radio button.
inline constexpr char kMenuClearList[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Lista ürítése");
inline constexpr char kClearListQuestion[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Biztosan üríted a(z) %1 listát ?");

// A key that cannot act says why, in the note over the viewing area.
inline constexpr char kNoEntrySelected[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nincs kiválasztott file.");
inline constexpr char kSpaceWhere[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "Szóköz: a válogatáshoz az Összes vagy az Animált listából lehet hozzáadni.");
inline constexpr char kDeleteWhere[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Del: csak a Válogatott listából lehet törölni.");

}  // namespace tbx::texts
