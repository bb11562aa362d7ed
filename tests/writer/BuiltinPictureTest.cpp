// The opening animation compiled into the program, and the tool that draws it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "WriterSupport.h"
#include "app/BuiltinPicture.h"

using namespace writertest;

// Loads the compiled-in bytes through a byte stream, then expects no warnings and a 132 by 114
// picture of seven frames.
TEST(BuiltinPicture, LoadsAsSevenLoopingFramesOf132By114) {
    tbx::TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](tbx::TPersistent*, int, const std::string& m) { warnings.push_back(m); };
    tbx::TBytesStream s(tbx::BuiltinPictureData(), static_cast<int64_t>(tbx::BuiltinPictureSize()));
    image.LoadFromStream(s);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(image.PictureWidth(), 132);
    EXPECT_EQ(image.PictureHeight(), 114);
    ASSERT_EQ(image.Frames->Count(), 7);

    // The looping extension is looked for only on the first frame, and the first match is kept; a
    // LoopCount of 0 means the animation loops forever.
    const tbx::TGIFAppExtNSLoop* loop = nullptr;
    tbx::TGIFSubImage* first = image.Frames->Item(0);
    for (int e = 0; e < first->Extensions->Count(); ++e)
        if (!loop) loop = dynamic_cast<const tbx::TGIFAppExtNSLoop*>(first->Extensions->Item(e));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 0);
    for (int i = 0; i < image.Frames->Count(); ++i) {
        const tbx::TGIFSubImage* frame = image.Frames->Item(i);
        EXPECT_FALSE(frame->IsEmpty()) << i;
        ASSERT_NE(frame->GraphicControl, nullptr) << i;
        // Each frame's delay, counted in hundredths of a second by the GIF graphic control, lies
        // between 10 and 20.
        EXPECT_GE(frame->GraphicControl->DelayTime(), 10) << i;
        EXPECT_LE(frame->GraphicControl->DelayTime(), 20) << i;
    }
}

// The shipped file is what the drawing tool makes today.
TEST(BuiltinPicture, IsWhatTheToolDraws) {
    // The process id in the name keeps test runs in parallel from sharing one output file.
    const std::string out =
        (std::filesystem::temp_directory_path() / ("tbx-builtin-" + std::to_string(::getpid()) + ".gif")).string();
    const std::string command = std::string(MAKEBUILTIN_PATH) + " " + out;
    // The tool runs through the shell with the output path as its only argument, and a nonzero
    // status stops the test.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    tbx::TMemoryStream drawn;
    drawn.LoadFromFile(out);
    std::filesystem::remove(out);
    EXPECT_EQ(StreamBytes(drawn), Bytes(tbx::BuiltinPictureData(), tbx::BuiltinPictureData() + tbx::BuiltinPictureSize()))
        << "run makebuiltin app/resources/builtin.gif";
}
