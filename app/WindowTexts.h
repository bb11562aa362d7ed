#pragma once
// Texts the window shows that came after its first design, kept in one place so that they can go
// through Qt's translation system together.

namespace tbx::texts {

// The search command was stopped with Escape: what it found and classified so far is kept.
inline constexpr char kSearchStopped[] = "A keresés megszakítva !";

}  // namespace tbx::texts
