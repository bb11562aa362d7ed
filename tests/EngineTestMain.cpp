// The main of the engine's test programs: the engine started as the program starts it, with the
// writer and the display layer installed.

#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "gif/display/GIFDisplay.h"
#include "gif/writer/GIFWriter.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tbx::GifEngineStartup(24);
    tbx::InstallGIFWriter();
    tbx::InstallGIFDisplay();
    const int result = RUN_ALL_TESTS();
    tbx::GifEngineShutdown();
    return result;
}
