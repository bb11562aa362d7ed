#include "app/Language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace tbx {
namespace {

// The program's own translation while one is installed.
std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

TLanguage LanguageFor(const QLocale& locale) {
    if (locale.language() == QLocale::C) return TLanguage::Hungarian;
    for (const QString& name : locale.uiLanguages()) {
        switch (QLocale(name).language()) {
            case QLocale::C:
            case QLocale::Hungarian: return TLanguage::Hungarian;
            case QLocale::English: return TLanguage::English;
            default: break;
        }
    }
    return TLanguage::Hungarian;
}

bool UseLanguage(TLanguage language) {
    if (Installed()) {
        QCoreApplication::removeTranslator(Installed().get());
        Installed().reset();
    }
    // Hungarian is the texts' own language.
    if (language == TLanguage::Hungarian) return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/tobrenix_en.qm"))) return false;
    QCoreApplication::installTranslator(translator.get());
    Installed() = std::move(translator);
    return true;
}

}  // namespace tbx
