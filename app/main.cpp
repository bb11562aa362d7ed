// Tobrenix: sorts collections of GIF pictures.

#include <QApplication>
#include <QScreen>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/Language.h"
#include "app/MainThread.h"
#include "app/Startup.h"
#include "app/Unit1.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Classes.h"
#include "platform/Threads.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Frame buffers and surfaces of a few MiB come and go with every picture shown: kept in the
    // heap they are reused, where mapped afresh each one is faulted in page by page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // The help and the version need no display (a terminal over ssh has none): a core
    // application is enough for them.
    if (tbx::AsksOnlyForText(argc, argv)) {
        QCoreApplication app(argc, argv);
        tbx::NameApplication();
        tbx::UseLanguage(tbx::LanguageFor(QLocale::system()));
        const tbx::TCommandLine commandLine = tbx::ParseCommandLine(QCoreApplication::arguments());
        const int status = commandLine.ExitStatus.value_or(2);
        std::fputs(commandLine.Output.toLocal8Bit().constData(), status == 0 ? stdout : stderr);
        return status;
    }
    QApplication app(argc, argv);
    tbx::NameApplication();
    // The user's language, before the first text is made (the command line's help included).
    tbx::UseLanguage(tbx::LanguageFor(QLocale::system()));
    // tobrenix [--settings FILE] [--no-index] [FOLDER]; a wrong command line ends here.
    const tbx::TCommandLine commandLine = tbx::ParseCommandLine(QApplication::arguments());
    if (commandLine.ExitStatus) {
        std::fputs(commandLine.Output.toLocal8Bit().constData(), *commandLine.ExitStatus == 0 ? stdout : stderr);
        return *commandLine.ExitStatus;
    }
    tbx::TMainThreadBridge mainThread;

    // The engine wants to know whether frames must be dithered for a palette display.
    const QScreen* screen = QGuiApplication::primaryScreen();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(screen ? screen->depth() : 32);
    tbx::ScopeExit shutdown([] { tbx::GifEngineShutdown(); });

    int result = 0;
    {
        const std::unique_ptr<tbx::TForm1> form = tbx::StartWindow(commandLine);
        result = QApplication::exec();
    }
    // Painter threads free themselves after their last step on this thread; let them end first.
    tbx::WaitForAllThreads(5000);
    return result;
}
