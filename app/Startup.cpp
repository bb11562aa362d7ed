#include "app/Startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "app/FolderTree.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "platform/FileSystem.h"

namespace tbx {
namespace {

// The texts of the start, in one place, marked for lupdate and translated by Text.
const char* const kDescription = QT_TRANSLATE_NOOP("tbx::Startup", "GIF-képek gyűjteményeinek válogatása.");
const char* const kFolderName = QT_TRANSLATE_NOOP("tbx::Startup", "könyvtár");
const char* const kFolderHelp = QT_TRANSLATE_NOOP("tbx::Startup", "A forrás könyvtár, amely kiválasztva jelenik meg.");
const char* const kSettingsHelp =
    QT_TRANSLATE_NOOP("tbx::Startup", "A beállítások ebből az INI fileból olvasódnak és ide íródnak (a TOBRENIX_SETTINGS környezeti változó helyett).");
const char* const kSettingsValue = QT_TRANSLATE_NOOP("tbx::Startup", "file");
const char* const kNoIndexHelp =
    QT_TRANSLATE_NOOP("tbx::Startup", "Index nélkül: minden file beolvasásra kerül, és semmi sem kerül az indexbe.");
const char* const kTooManyFolders = QT_TRANSLATE_NOOP("tbx::Startup", "Legfeljebb egy könyvtár adható meg.");
const char* const kNoSuchFolder = QT_TRANSLATE_NOOP("tbx::Startup", "Nincs ilyen könyvtár:\n");
const char* const kCannotChoose = QT_TRANSLATE_NOOP("tbx::Startup", "A könyvtár nem választható ki:\n");

QString Text(const char* text) { return QCoreApplication::translate("tbx::Startup", text); }

}  // namespace

void NameApplication() {
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QCoreApplication::setOrganizationName(QString::fromUtf8(kApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOBRENIX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tobrenix"));
}

TCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Text(kDescription));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settings(QStringList{QStringLiteral("settings")}, Text(kSettingsHelp), Text(kSettingsValue));
    parser.addOption(settings);
    const QCommandLineOption noIndex(QStringList{QStringLiteral("no-index")}, Text(kNoIndexHelp));
    parser.addOption(noIndex);
    parser.addPositionalArgument(Text(kFolderName), Text(kFolderHelp), QLatin1Char('[') + Text(kFolderName) + QLatin1Char(']'));

    TCommandLine result;
    const auto fail = [&](const QString& error) {
        result.ExitStatus = 2;
        result.Output = QCoreApplication::applicationName() + QStringLiteral(": ") + error + QLatin1Char('\n') +
                        parser.helpText();
        return result;
    };
    if (!parser.parse(arguments)) return fail(parser.errorText());
    // Qt prints its own options too, and ends the program.
    if (parser.isSet(QStringLiteral("help-all"))) parser.process(arguments);
    if (parser.isSet(help)) {
        result.ExitStatus = 0;
        result.Output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.ExitStatus = 0;
        result.Output = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                        QLatin1Char('\n');
        return result;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) return fail(Text(kTooManyFolders));
    if (!folders.isEmpty()) result.Folder = folders.front();
    result.SettingsFile = parser.value(settings);
    result.NoIndex = parser.isSet(noIndex);
    return result;
}

std::unique_ptr<TForm1> StartWindow(const TCommandLine& commandLine, std::unique_ptr<TDialogService> dialogs) {
    auto settings = commandLine.SettingsFile.isEmpty() ? std::make_unique<TSettings>()
                                                       : std::make_unique<TSettings>(commandLine.SettingsFile);
    auto form = std::make_unique<TForm1>(std::move(dialogs), std::move(settings));
    if (commandLine.NoIndex) form->SetIndexEnabled(false);
    // The folder given wins over the remembered one; one that cannot be chosen leaves the window
    // as it would be without it.
    QString problem;
    if (commandLine.Folder) {
        const QString& given = *commandLine.Folder;
        const QString absolute = given.isEmpty() ? given : QDir::current().absoluteFilePath(given);
        const std::string path = CleanFolderPath(QFile::encodeName(absolute).toStdString());
        if (absolute.isEmpty() || !DirectoryExists(path))
            problem = Text(kNoSuchFolder) + given;
        else if (!form->ChooseFolder(form->Forras, path))
            problem = Text(kCannotChoose) + given;
    }
    form->show();
    if (!problem.isEmpty()) {
        TForm1* window = form.get();
        QMetaObject::invokeMethod(window, [window, problem] { window->Dialogs().Information(problem); }, Qt::QueuedConnection);
    }
    return form;
}

}  // namespace tbx
