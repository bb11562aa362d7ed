// The main of the engine's test programs: the engine started as the program starts it, with the
// writer and the display layer installed.

#include <gtest/gtest.h>
#include <stdio.h>

#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "gif/writer/GIFWriter.h"
#include "platform/Threads.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tbx::SetMainThread();
    tbx::InstallGIFWriter();
    tbx::InstallGIFDisplay();
    tbx::GifEngineStartup(24);
    int result = RUN_ALL_TESTS();
    // No thread of a test may outlive the tests.
    if (!tbx::WaitForAllThreads(10000)) {
        fprintf(stderr, "Threads still running after the tests\n");
        result = 1;
    }
    tbx::GifEngineShutdown();
    return result;
}
