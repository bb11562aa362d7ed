#include "app/Language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstring>
#include <memory>
#include <utility>

namespace tbx {
namespace {

// The program's own translation while one is installed.
std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// The toolkit's own words of the command line (its help, its options' help and its mistakes) are
// English, and Qt ships no Hungarian for them: in Hungarian they are the program's to give.
class TCommandLineHungarian final : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        if (!context || !source || std::strcmp(context, "QCommandLineParser") != 0) return {};
        static const std::pair<const char*, const char*> texts[] = {
            {"Displays version information.", "Kiírja a program változatát."},
            {"Displays help on commandline options.", "Kiírja ezt a súgót a parancssor lehetőségeiről."},
            {"Displays help including Qt specific options.", "Kiírja a súgót a Qt saját lehetőségeivel együtt."},
            {"Unknown option '%1'.", "Ismeretlen lehetőség: „%1”."},
            {"Unknown options: %1.", "Ismeretlen lehetőségek: %1."},
            {"Missing value after '%1'.", "Hiányzik az érték ez után: „%1”."},
            {"Unexpected value after '%1'.", "Nem várt érték ez után: „%1”."},
            {"[options]", "[lehetőségek]"},
            {"Usage: %1", "Használat: %1"},
            {"Options:", "Lehetőségek:"},
            {"Arguments:", "Argumentumok:"},
        };
        for (const auto& [english, hungarian] : texts)
            if (std::strcmp(source, english) == 0) return QString::fromUtf8(hungarian);
        return {};
    }
    bool isEmpty() const override { return false; }
};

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
    // Hungarian is the texts' own language; only the toolkit's command line needs words.
    if (language == TLanguage::Hungarian) {
        Installed() = std::make_unique<TCommandLineHungarian>();
        QCoreApplication::installTranslator(Installed().get());
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/tobrenix_en.qm"))) return false;
    QCoreApplication::installTranslator(translator.get());
    Installed() = std::move(translator);
    return true;
}

}  // namespace tbx
