// Runs the window tests on Qt's offscreen platform, each test with a settings file of its own in a
// temporary folder that also stands in for the user's configuration and cache folders.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QScreen>
#include <filesystem>
#include <string>

#include "app/Language.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "platform/Threads.h"

namespace {

// Points TOBRENIX_SETTINGS at a new file for every test, so what one test's window remembers
// never reaches another's.
class TSettingsPerTest final : public ::testing::EmptyTestEventListener {
public:
    explicit TSettingsPerTest(std::string folder) : folder_(std::move(folder)) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        const std::string file = folder_ + "/settings-" + std::to_string(++count_) + ".ini";
        qputenv(tbx::kSettingsVariable, file.c_str());
    }

private:
    std::string folder_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists: no display, no application object.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string runtimeDir = (std::filesystem::temp_directory_path() / "tobrenix-xdg-XXXXXX").string();
    if (!::mkdtemp(runtimeDir.data())) {
        fprintf(stderr, "Cannot make a temporary folder\n");
        return 1;
    }
    qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());
    // Whatever asks for the user's own settings (Qt's included) finds a folder of the run's.
    const std::string configDir = runtimeDir + "/config";
    std::filesystem::create_directory(configDir);
    qputenv("XDG_CONFIG_HOME", configDir.c_str());
    // And the user's cache (the index, the thumbnails) is one of the run's too.
    const std::string cacheDir = runtimeDir + "/cache";
    std::filesystem::create_directory(cacheDir);
    qputenv("XDG_CACHE_HOME", cacheDir.c_str());
    // And the user's data folder (the trash and its log) too.
    const std::string dataDir = runtimeDir + "/data";
    std::filesystem::create_directory(dataDir);
    qputenv("XDG_DATA_HOME", dataDir.c_str());
    ::testing::UnitTest::GetInstance()->listeners().Append(new TSettingsPerTest(runtimeDir));

    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        tbx::NameApplication();
        // The window's own language whatever the machine's locale; tests of English set it.
        tbx::UseLanguage(tbx::TLanguage::Hungarian);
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
