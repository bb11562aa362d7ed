// Loading a list entry for show without a window: the numbers beside the picture, the picture
// ready to play, and the same unchanged file not read twice.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/EntryView.h"
#include "gif/GifBytes.h"
#include "gif/GIFReader.h"
#include "platform/Threads.h"

#include <cstring>

using namespace tbx;
namespace fs = std::filesystem;

namespace {

struct TFile {
    fs::path path = fs::temp_directory_path() / ("tobrenix-view-" + std::to_string(::getpid()) + ".gif");
    void Write(const gifbytes::Bytes& bytes) const {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TFile() { fs::remove(path); }
};

}  // namespace

TEST(EntryView, LoadsThePictureReadyToPlayWithItsNumbers) {
    TFile file;
    file.Write(gifbytes::TinyGif(3, 5, 4));
    TEntryViewer viewer;
    const TEntryView view = viewer.Load(file.path.string());
    ASSERT_NE(view.Picture, nullptr);
    EXPECT_EQ(view.Width, 5);
    EXPECT_EQ(view.Height, 4);
    EXPECT_EQ(view.Frames, 3);
    EXPECT_EQ(view.Size, static_cast<int64_t>(fs::file_size(file.path)));
    EXPECT_TRUE(view.Picture->PaintOptions & PaintAnimate);
    EXPECT_TRUE(view.Picture->IsTransparent());
}

TEST(EntryView, TheSameUnchangedFileIsReadOnce) {
    TFile file;
    file.Write(gifbytes::TinyGif(3));
    TEntryViewer viewer;
    const TEntryView first = viewer.Load(file.path.string());
    EXPECT_EQ(viewer.Load(file.path.string()).Picture, first.Picture);

    // Rewritten with other content (and a later time): read again.
    file.Write(gifbytes::TinyGif(2));
    fs::last_write_time(file.path, fs::last_write_time(file.path) + std::chrono::seconds(2));
    const TEntryView second = viewer.Load(file.path.string());
    EXPECT_NE(second.Picture, first.Picture);
    EXPECT_EQ(second.Frames, 2);

    // A load that fails raises its error and forgets the picture it had.
    file.Write({'G', 'I', 'F', '8', '9', 'a'});
    EXPECT_THROW(viewer.Load(file.path.string()), GIFException);
    file.Write(gifbytes::TinyGif(2));
    EXPECT_NE(viewer.Load(file.path.string()).Picture, second.Picture);
}

namespace {

// Runs the main thread's steps until done is set (or a few seconds have passed).
void RunStepsUntil(const bool& done) {
    for (int i = 0; i < 5000 && !done; ++i)
        if (!CheckSynchronize()) SleepMs(1);
}

// Three 2 x 2 frames of their own pixels each.
gifbytes::Bytes ThreeFrames() {
    gifbytes::Builder b;
    b.Header().Screen(2, 2, 0x81).Table(4);
    for (int k = 0; k < 3; ++k)
        b.SimpleImage(2, 2, {uint8_t(k), uint8_t((k + 1) & 3), uint8_t((k + 2) & 3), uint8_t((k + 3) & 3)});
    return b.Trailer().b;
}

}  // namespace

TEST(EntryView, ALargeFileShowsItsFirstFrameAtOnceThenTheWholePicture) {
    TFile file;
    file.Write(ThreeFrames());
    TEntryViewer viewer;
    // Below the size, as Load: whole at once, and the notice never comes.
    bool told = false;
    const TEntryView small = viewer.Show(file.path.string(), [&](const TEntryView&, std::exception_ptr) { told = true; });
    EXPECT_EQ(small.Frames, 3);

    viewer.FirstFrameFromBytes = 1;
    file.Write(ThreeFrames());
    fs::last_write_time(file.path, fs::last_write_time(file.path) + std::chrono::seconds(2));
    TEntryView whole;
    const TEntryView first = viewer.Show(file.path.string(), [&](const TEntryView& v, std::exception_ptr error) {
        EXPECT_FALSE(error);
        whole = v;
        told = true;
    });
    // The first frame alone, as the whole picture shows it.
    EXPECT_EQ(first.Frames, -1);
    ASSERT_EQ(first.Picture->Frames->Count(), 1);
    EXPECT_EQ(first.Width, 2);
    EXPECT_EQ(first.Height, 2);
    EXPECT_EQ(first.Size, static_cast<int64_t>(fs::file_size(file.path)));
    RunStepsUntil(told);
    ASSERT_TRUE(told);
    ASSERT_NE(whole.Picture, nullptr);
    EXPECT_EQ(whole.Frames, 3);
    EXPECT_TRUE(whole.Picture->PaintOptions & PaintAnimate);
    EXPECT_EQ(std::memcmp(first.Picture->Frames->Item(0)->PixelData.get(), whole.Picture->Frames->Item(0)->PixelData.get(), 4), 0);
    // Kept as Load keeps it: the same file again is not read again.
    told = false;
    EXPECT_EQ(viewer.Show(file.path.string(), nullptr).Picture, whole.Picture);
}

TEST(EntryView, AWholeLoadThatFailsOrIsOvertakenTellsTheRightThing) {
    TFile file;
    TEntryViewer viewer;
    viewer.FirstFrameFromBytes = 1;
    // The first frame reads, a later one is refused: the first view, then the error.
    gifbytes::Builder b;
    b.Header().Screen(2, 2, 0x81).Table(4).SimpleImage(2, 2, {0, 1, 2, 3});
    b.Image(0, 0, 65535, 65535, 0, gifbytes::ImageData(2, {4, 5}));
    file.Write(b.Trailer().b);
    bool told = false;
    std::exception_ptr failure;
    const TEntryView first = viewer.Show(file.path.string(), [&](const TEntryView& v, std::exception_ptr error) {
        EXPECT_EQ(v.Picture, nullptr);
        failure = error;
        told = true;
    });
    EXPECT_EQ(first.Picture->Frames->Count(), 1);
    RunStepsUntil(told);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), GIFException);

    // A first frame that cannot be read is raised at once.
    file.Write({'G', 'I', 'F', '8', '9', 'a'});
    EXPECT_THROW(viewer.Show(file.path.string(), nullptr), GIFException);

    // Another entry shown, or the viewer gone, before the whole load ends: nobody is told.
    file.Write(ThreeFrames());
    int calls = 0;
    viewer.Show(file.path.string(), [&](const TEntryView&, std::exception_ptr) { ++calls; });
    viewer.Show(file.path.string(), [&](const TEntryView&, std::exception_ptr) { calls += 10; });
    {
        TEntryViewer gone;
        gone.FirstFrameFromBytes = 1;
        gone.Show(file.path.string(), [&](const TEntryView&, std::exception_ptr) { calls += 100; });
    }
    ASSERT_TRUE(WaitForAllThreads(5000));
    EXPECT_EQ(calls, 10);
}
