#pragma once
// The window's texts of the target slots, undo and the sorting options, together in one place.
// %1, %2, %3 are filled in with QString::arg, %n with the count the text is translated for. Marked for lupdate; the window translates them in
// the context "tbx::TForm1" where it shows them.

#include <QtGlobal>

namespace tbx::texts {

// The list's menu (a right click on the file list).
inline constexpr char kMenuStoreSlot[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Célhely beállítása a Cél könyvtárra");
inline constexpr char kMenuCopyToSlot[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Másolás célhelyre");
inline constexpr char kMenuSlotItem[] = QT_TRANSLATE_NOOP("tbx::TForm1", "&%1. célhely: %2");
inline constexpr char kMenuSlotEmpty[] = QT_TRANSLATE_NOOP("tbx::TForm1", "(üres)");
inline constexpr char kMenuUndo[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Utolsó másolás visszavonása");
inline constexpr char kMenuSkipHeld[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Ami már megvan a célban, kimarad");
inline constexpr char kMenuSpaceMovesOn[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Szóköz után a következő file");

// Notes over the viewing area.
inline constexpr char kSlotStored[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely: %2");
inline constexpr char kSlotCopied[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely → %2\n%3");
inline constexpr char kSlotHeld[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely → %2\nMár megvan: %3");
inline constexpr char kNothingToUndo[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nincs mit visszavonni.");
inline constexpr char kUndone[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n másolat törölve:\n%1");

// Information messages.
inline constexpr char kSlotNoFolder[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A(z) %1. célhelyhez nincs könyvtár beállítva (Ctrl+%1) !");
inline constexpr char kSlotFolderGone[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A(z) %1. célhely könyvtára nincs meg:\n%2");
inline constexpr char kUndoneWithKept[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n másolat törölve (%1).");
inline constexpr char kUndoKeptChanged[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Megmaradt, mert már nem az a file, ami másolódott:");
inline constexpr char kUndoKeptGone[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Már nincs meg:");
inline constexpr char kUndoKeptRefused[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem törölhető:");

}  // namespace tbx::texts
