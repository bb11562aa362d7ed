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
