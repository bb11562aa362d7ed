/*
 * Sets up the application's names, reads the command line and opens the main window.
 * AsksOnlyForText screens the raw arguments so that main can handle help and version requests
 * without a display. ParseCommandLine turns the arguments into a TCommandLine, using the
 * application name and version that NameApplication must set first. StartWindow builds the window
 * from that result, picks the given folder or a file's folder, and shows the window. Any note or
 * search it causes is queued, so it runs only once the event loop does.
 */
#include "app/Startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <sys/stat.h>
#include <algorithm>
#include <string_view>

#include "app/FolderTree.h"
#include "app/KeyTexts.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "platform/FileSystem.h"

namespace tbx {
namespace {

// The texts of the start, in one place, marked for lupdate and translated by Text.
const char* const kDescription = QT_TRANSLATE_NOOP("tbx::Startup", "GIF-képek gyűjteményeinek válogatása.");
const char* const kFolderName = QT_TRANSLATE_NOOP("tbx::Startup", "könyvtár");
const char* const kFolderHelp = QT_TRANSLATE_NOOP(
    "tbx::Startup", "A forrás könyvtár, amely kiválasztva jelenik meg; egy GIF file esetén a file könyvtára, a file keresve, kiválasztva és megjelenítve.");
const char* const kSettingsHelp =
    QT_TRANSLATE_NOOP("tbx::Startup", "A beállítások ebből az INI fileból olvasódnak és ide íródnak (a TOBRENIX_SETTINGS környezeti változó helyett).");
const char* const kSettingsValue = QT_TRANSLATE_NOOP("tbx::Startup", "file");
const char* const kNoIndexHelp =
    QT_TRANSLATE_NOOP("tbx::Startup", "Index nélkül: minden file beolvasásra kerül, és semmi sem kerül az indexbe.");
const char* const kTooManyFolders = QT_TRANSLATE_NOOP("tbx::Startup", "Legfeljebb egy könyvtár adható meg.");
const char* const kNoSuchFolder = QT_TRANSLATE_NOOP("tbx::Startup", "Nincs ilyen könyvtár:\n");
const char* const kCannotChoose = QT_TRANSLATE_NOOP("tbx::Startup", "A könyvtár nem választható ki:\n");
const char* const kKeysHeading = QT_TRANSLATE_NOOP("tbx::Startup", "Billentyűk (a file listában és a nézetben):");
const char* const kFileNotFound = QT_TRANSLATE_NOOP("tbx::Startup", "A keresés nem találta ezt a filet:\n");

// The context here must match the one in the QT_TRANSLATE_NOOP marks above, or the translations
// lupdate collected would not be found.
QString Text(const char* text) { return QCoreApplication::translate("tbx::Startup", text); }

// The description with the keys of the window, in the words of its menus.
QString Description() {
    QString text = Text(kDescription) + QStringLiteral("\n\n") + Text(kKeysHeading);
    // Each key line's name is padded to 20 columns so the texts line up; a longer name is not cut
    // and pushes its text to the right.
    for (const texts::TKeyLine& line : texts::kKeyLines) {
        // A line with no Keys stands for the space key, whose name is translated in the window's
        // context.
        const QString keys = line.Keys ? QString::fromUtf8(line.Keys) : QCoreApplication::translate("tbx::TForm1", texts::kKeySpace);
        // Each line is translated in the context given in its own entry, which can differ from
        // this file's.
        text += QStringLiteral("\n  ") + keys.leftJustified(20) + QCoreApplication::translate(line.Context, line.Text);
    }
    return text;
}

}  // namespace

void NameApplication() {
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QCoreApplication::setOrganizationName(QString::fromUtf8(kApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOBRENIX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tobrenix"));
}

// The scan stops at "--" because every argument after it is positional. For example, "-- -h" asks
// for no text.
bool AsksOnlyForText(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--") return false;
        // The next argument is the settings file, whatever it looks like.
        if (arg == "--settings") {
            // Skipping the value means "--settings -h" takes "-h" as the settings file and does
            // not count as a help request.
            ++i;
            continue;
        }
        if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version") return true;
    }
    return false;
}

TCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settings(QStringList{QStringLiteral("settings")}, Text(kSettingsHelp), Text(kSettingsValue));
    parser.addOption(settings);
    const QCommandLineOption noIndex(QStringList{QStringLiteral("no-index")}, Text(kNoIndexHelp));
    parser.addOption(noIndex);
    parser.addPositionalArgument(Text(kFolderName), Text(kFolderHelp), QLatin1Char('[') + Text(kFolderName) + QLatin1Char(']'));

    TCommandLine result;
    // Every wrong command line gives status 2, with the program name and the error first and the
    // full help text after.
    const auto fail = [&](const QString& error) {
        result.ExitStatus = 2;
        result.Output = QCoreApplication::applicationName() + QStringLiteral(": ") + error + QLatin1Char('\n') +
                        parser.helpText();
        return result;
    };
    // Parse errors go through fail instead of process(), so the caller decides how to print them
    // and how to exit.
    if (!parser.parse(arguments)) return fail(parser.errorText());
    // Qt prints its own options too, and ends the program.
    if (parser.isSet(QStringLiteral("help-all"))) parser.process(arguments);
    // Help comes before version, so when both are given the help text wins.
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
    // Two or more positional arguments are refused. An empty argument still counts as one and is
    // reported later as a missing folder.
    if (folders.size() > 1) return fail(Text(kTooManyFolders));
    if (!folders.isEmpty()) result.Folder = folders.front();
    result.SettingsFile = parser.value(settings);
    result.NoIndex = parser.isSet(noIndex);
    return result;
}

std::unique_ptr<TForm1> StartWindow(const TCommandLine& commandLine, std::unique_ptr<TDialogService> dialogs) {
    // With no --settings, the default constructor chooses where the settings are kept.
    auto settings = commandLine.SettingsFile.isEmpty() ? std::make_unique<TSettings>()
                                                       : std::make_unique<TSettings>(commandLine.SettingsFile);
    auto form = std::make_unique<TForm1>(std::move(dialogs), std::move(settings));
    // This runs after construction, so --no-index overrides whatever the loaded settings enable.
    if (commandLine.NoIndex) form->SetIndexEnabled(false);
    // The folder given wins over the remembered one; one that cannot be chosen leaves the window
    // as it would be without it.
    QString problem;
    // A file (as a file manager's "Open with" gives it): its folder is searched, then it is shown.
    std::string file;
    if (commandLine.Folder) {
        const QString& given = *commandLine.Folder;
        // An empty argument is kept empty, so it is reported at the check below instead of
        // resolving to the working folder.
        const QString absolute = given.isEmpty() ? given : QDir::current().absoluteFilePath(given);
        std::string path = CleanFolderPath(QFile::encodeName(absolute).toStdString());
        struct stat st {};
        // A regular file is replaced by its folder. For "/a.gif", rfind gives 0 and max raises it
        // to 1, so the folder is "/" and not an empty string.
        if (!absolute.isEmpty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && path.find('/') != std::string::npos) {
            file = path;
            path = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
        }
        if (absolute.isEmpty() || !DirectoryExists(path))
            problem = Text(kNoSuchFolder) + given;
        else if (!form->ChooseFolder(form->Forras, path)) {
            problem = Text(kCannotChoose) + given;
            file.clear();
        }
    }
    form->show();
    TForm1* window = form.get();
    // The queued call runs once the event loop starts, so the note appears over the window that is
    // already shown.
    if (!problem.isEmpty())
        QMetaObject::invokeMethod(window, [window, problem] { window->Dialogs().Information(problem); }, Qt::QueuedConnection);
    if (!file.empty()) {
        // The argument as typed, not the resolved path, is kept for the message the user will see.
        const QString given = *commandLine.Folder;
        QMetaObject::invokeMethod(
            window,
            [window, file, given] {
                // The search also runs from the event loop; the message names the file the way the
                // user gave it.
                if (!window->SearchAndShow(file)) window->Dialogs().Information(Text(kFileNotFound) + given);
            },
            Qt::QueuedConnection);
    }
    return form;
}

}  // namespace tbx
