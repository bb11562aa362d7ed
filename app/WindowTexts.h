#pragma once
// Texts the window shows that came after its first design, kept in one place so that they can go
// through Qt's translation system together (marked for lupdate; the window translates them in the
// context "tbx::TForm1" where it shows them).

#include <QtGlobal>

namespace tbx::texts {

// The search command was stopped with Escape: what it found and classified so far is kept.
inline constexpr char kSearchStopped[] = QT_TRANSLATE_NOOP("tbx::TForm1", "A keresés megszakítva !");

}  // namespace tbx::texts
