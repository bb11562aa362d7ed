#pragma once
// The window's texts of the target slots, undo and the sorting options, together in one place.
// %1, %2, %3 are filled in with QString::arg.

namespace tbx::texts {

// The list's menu (a right click on the file list).
inline constexpr char kMenuStoreSlot[] = "Célhely beállítása a Cél könyvtárra";
inline constexpr char kMenuCopyToSlot[] = "Másolás célhelyre";
inline constexpr char kMenuSlotItem[] = "&%1. célhely: %2";
inline constexpr char kMenuSlotEmpty[] = "(üres)";
inline constexpr char kMenuUndo[] = "Utolsó másolás visszavonása";
inline constexpr char kMenuSkipHeld[] = "Ami már megvan a célban, kimarad";
inline constexpr char kMenuSpaceMovesOn[] = "Szóköz után a következő file";

// Notes over the viewing area.
inline constexpr char kSlotStored[] = "%1. célhely: %2";
inline constexpr char kSlotCopied[] = "%1. célhely → %2\n%3";
inline constexpr char kSlotHeld[] = "%1. célhely → %2\nMár megvan: %3";
inline constexpr char kNothingToUndo[] = "Nincs mit visszavonni.";
inline constexpr char kUndone[] = "Visszavonva, %1 másolat törölve:\n%2";

// Information messages.
inline constexpr char kSlotNoFolder[] = "A(z) %1. célhelyhez nincs könyvtár beállítva (Ctrl+%1) !";
inline constexpr char kSlotFolderGone[] = "A(z) %1. célhely könyvtára nincs meg:\n%2";
inline constexpr char kUndoneWithKept[] = "Visszavonva, %1 másolat törölve (%2).";
inline constexpr char kUndoKeptChanged[] = "Megmaradt, mert már nem az a file, ami másolódott:";
inline constexpr char kUndoKeptGone[] = "Már nincs meg:";
inline constexpr char kUndoKeptRefused[] = "Nem törölhető:";

}  // namespace tbx::texts
