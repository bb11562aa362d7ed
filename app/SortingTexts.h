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
inline constexpr char kMenuMove[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Áthelyezés másolás helyett");
inline constexpr char kMenuTrash[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A file kukába dobása");

// Notes over the viewing area.
inline constexpr char kSlotStored[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely: %2");
inline constexpr char kSlotCopied[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely → %2\n%3");
inline constexpr char kSlotHeld[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely → %2\nMár megvan: %3");
inline constexpr char kNothingToUndo[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nincs mit visszavonni.");
inline constexpr char kUndone[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n másolat törölve:\n%1");
// A move or the trash taken back: %1 the folder the files had been moved to.
inline constexpr char kMovedBack[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n file visszahelyezve innen:\n%1");
inline constexpr char kTrashUndone[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n file visszakerült a kukából.");
// A slot's move: %1 the slot, %2 its folder, %3 the file's name there.
inline constexpr char kSlotMoved[] = QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely → %2\n%3 (áthelyezve)");
// Shift+Del: the file put in the trash (%1); with no file on show.
inline constexpr char kTrashed[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A kukába került:\n%1");
inline constexpr char kNothingOnShow[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nincs kijelölt file.");

// Information messages.
inline constexpr char kSlotNoFolder[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A(z) %1. célhelyhez nincs könyvtár beállítva (Ctrl+%1) !");
inline constexpr char kSlotFolderGone[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A(z) %1. célhely könyvtára nincs meg:\n%2");
inline constexpr char kUndoneWithKept[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n másolat törölve (%1).");
inline constexpr char kUndoKeptChanged[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Megmaradt, mert a másolás óta megváltozott:");
inline constexpr char kUndoKeptReplaced[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Megmaradt, mert a helyén már egy másik file van:");
inline constexpr char kUndoKeptGone[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Már nincs meg:");
inline constexpr char kUndoKeptRefused[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem törölhető:");
inline constexpr char kMovedBackWithKept[] = QT_TRANSLATE_N_NOOP("tbx::TForm1", "Visszavonva, %n file visszahelyezve (%1).");
inline constexpr char kUndoKeptMovedChanged[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "Nem került vissza, mert az áthelyezés óta megváltozott:");
inline constexpr char kUndoKeptPlaceTaken[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "Nem került vissza, mert a helyén már egy másik file van:");
inline constexpr char kUndoKeptNotMovedBack[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Nem helyezhető vissza:");
// The questions: switching moves on; Shift+Del (%1 the file).
inline constexpr char kMoveQuestion[] = QT_TRANSLATE_NOOP(
    "tbx::TForm1", "Ezentúl a másolás és a célhelyek áthelyezik a fileokat: az eredeti helyükről eltűnnek. Bekapcsolod ?");
inline constexpr char kTrashQuestion[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Biztosan a kukába dobod a kijelölt filet ?\n%1");
// The trash refused the file: %1 the file, %2 why.
inline constexpr char kTrashFailed[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A file nem dobható a kukába:\n%1\n%2");
// The copy command's end when it moved the files.
inline constexpr char kMoveDone[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Áthelyezés kész !");
// A slot stored for a folder this process cannot create files in: %1 the slot, %2 the folder,
// %3 the system's reason.
inline constexpr char kSlotNotWritable[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "%1. célhely: %2\nEbbe a könyvtárba nem lehet filet írni: %3");
// A copy cancelled with Escape while the target's files were compared: %1 the file not copied.
inline constexpr char kCopyStopped[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A másolás megszakítva, %1 nem másolódott át !");
// A log on disk lacks copies (its rewrite failed): %1 the log, the copies follow one a line.
inline constexpr char kLeftoverSource[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "A forrás megmaradt a másolat mellett (egy megszakadt áthelyezés után):");
inline constexpr char kLogLacks[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A napló (%1) nem sorolja fel ezeket a másolatokat:");

// The note while a copy compares its file with the target's files of its size: %1 of %2 files
// compared, %3 MB read.
inline constexpr char kHeldLooking[] =
    QT_TRANSLATE_NOOP("tbx::TForm1", "Összevetés a célban lévő filekkal: %1 / %2 file, %3 MB beolvasva (Esc: megszakítás)");

}  // namespace tbx::texts
