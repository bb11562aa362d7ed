#pragma once
// The program's start between the application object and its event loop: the command line
// `tobrenix [--settings FILE] [--no-index] [FOLDER]` and the main window it asks for.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "app/Dialogs.h"

namespace tbx {

class TForm1;

struct TCommandLine {
    // FOLDER as given, when one was; StartWindow makes it absolute against the working folder.
    std::optional<QString> Folder;
    // --settings FILE; empty: TOBRENIX_SETTINGS or the user's own settings.
    QString SettingsFile;
    // --no-index: every file is read and nothing is kept in the index, whatever the settings say.
    bool NoIndex = false;
    // Set when the program ends at once: 0 after --help or --version, 2 on a wrong command line.
    std::optional<int> ExitStatus;
    // What to print then: on standard output with status 0, on standard error otherwise.
    QString Output;
};

// The names the settings are kept under and the version; main calls it first.
void NameApplication();

// Whether the arguments ask only for a text (--help, --help-all, --version and their short
// forms, before any "--"): main then parses them without a display.
bool AsksOnlyForText(int argc, const char* const* argv);

// Parses the program's arguments, the program's own name first. Needs the application object
// (names and version).
TCommandLine ParseCommandLine(const QStringList& arguments);

// The main window for a command line, shown: its settings from --settings, TOBRENIX_SETTINGS or
// the user's own; FOLDER, when given, chosen in the source tree over the remembered one. A FOLDER
// that cannot be chosen is reported by an information note once the event loop runs, and the
// window starts as without it. Without a dialog service the window uses modal Qt boxes.
std::unique_ptr<TForm1> StartWindow(const TCommandLine& commandLine, std::unique_ptr<TDialogService> dialogs = nullptr);

}  // namespace tbx
