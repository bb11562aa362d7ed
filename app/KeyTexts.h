#pragma once
// The keys of the window in one table, with the words of the menu items that carry them: the
// list's menu and the viewing area's menu show them, `tobrenix --help` lists them, and so does the
// README's key table. Marked for lupdate in the contexts the menus translate them in.

#include <QtGlobal>

#include "app/SortingTexts.h"

namespace tbx::texts {

// The list's menu items of Space and Del (the list's own keys, which the menu only names).
inline constexpr char kMenuAdd[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Hozzáadás a válogatott listához");
inline constexpr char kMenuRemove[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Törlés a listából");
inline constexpr char kKeySpace[] = QT_TRANSLATE_NOOP("tbx::TForm1", "Szóköz");

struct TKeyLine {
    const char* Keys;  // as the menus show them; nullptr: kKeySpace, translated
    const char* Context;
    const char* Text;
};

inline constexpr TKeyLine kKeyLines[] = {
    {nullptr, "tbx::TForm1", kMenuAdd},
    {"Del", "tbx::TForm1", kMenuRemove},
    {"Ctrl+1 ... Ctrl+9", "tbx::TForm1", kMenuStoreSlot},
    {"1 ... 9", "tbx::TForm1", kMenuCopyToSlot},
    {"Ctrl+Z", "tbx::TForm1", kMenuUndo},
    {"P", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Szünet / folytatás")},
    {".", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Következő kép")},
    {",", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Előző kép")},
    {"]", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Gyorsabban")},
    {"[", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Lassabban")},
    {"\\", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Eredeti sebesség")},
    {"F", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Igazítás a területhez / eredeti méret")},
    {"+, =", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Nagyítás")},
    {"-", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Kicsinyítés")},
    {"0", "tbx::TPlaybackControls", QT_TRANSLATE_NOOP("tbx::TPlaybackControls", "Eredeti méret")},
};

}  // namespace tbx::texts
