// Runs the window tests on Qt's offscreen platform.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QScreen>
#include <filesystem>
#include <string>

#include "app/MainThread.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Threads.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists: no display, no application object.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string runtimeDir = (std::filesystem::temp_directory_path() / "tobrenix-xdg-XXXXXX").string();
    if (::mkdtemp(runtimeDir.data())) qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());

    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        tbx::TMainThreadBridge mainThread;
        tbx::InstallGIFDisplay();
        tbx::GifEngineStartup(QGuiApplication::primaryScreen()->depth());
        result = RUN_ALL_TESTS();
        if (!tbx::WaitForAllThreads(10000)) {
            fprintf(stderr, "Threads still running after the tests\n");
            result = 1;
        }
        tbx::GifEngineShutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
    return result;
}
