#pragma once
// The window's language. Its texts are written in Hungarian, the language it was designed in;
// the English translation is built into the program (a .qm resource made from
// app/translations/tobrenix_en.ts) and loaded through Qt's QTranslator.

#include <QLocale>

namespace tbx {

enum class TLanguage { Hungarian, English };

// The language for a locale: the first of the locale's languages that the program speaks.
// Hungarian for the C (POSIX) locale, the unset locale and any locale it does not speak.
TLanguage LanguageFor(const QLocale& locale);

// Installs the language's translators into the application, in place of those of an earlier
// call. Texts are translated when they are made: a window made before keeps its language.
// False when the English translation could not be loaded (the window then stays Hungarian).
bool UseLanguage(TLanguage language);

}  // namespace tbx
