// Tobrenix: sorts collections of GIF pictures.

#include <QApplication>
#include <QScreen>

#include "app/Dialogs.h"
#include "app/MainThread.h"
#include "app/Unit1.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Classes.h"
#include "platform/Threads.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(tbx::kApplicationTitle));
    tbx::TMainThreadBridge mainThread;

    // The engine wants to know whether frames must be dithered for a palette display.
    const QScreen* screen = QGuiApplication::primaryScreen();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(screen ? screen->depth() : 32);
    tbx::ScopeExit shutdown([] { tbx::GifEngineShutdown(); });

    int result = 0;
    {
        tbx::TForm1 form;
        form.show();
        result = QApplication::exec();
    }
    // Painter threads free themselves after their last step on this thread; let them end first.
    tbx::WaitForAllThreads(5000);
    return result;
}
