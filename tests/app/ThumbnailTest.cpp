// The desktop's shared thumbnails: the names the desktop gives them, thumbnails read back by an
// independent reader (Qt's) with the keys the standard asks for, stale ones replaced, another
// program's taken, and the marks of files the reader rejects.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QImage>
#include <filesystem>

#include "AppTestSupport.h"
#include "app/Thumbnails.h"
#include "gif/GifBytes.h"

using namespace tbx;
using apptest::TTempFolder;
namespace fs = std::filesystem;

namespace {

// 200 x 100: red with a transparent band on the right half, then a second frame all blue.
std::vector<uint8_t> HalfTransparent() {
    gifbytes::Builder g;
    g.Header().Screen(200, 100, 0x81).Raw({255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> first(200 * 100, 0), second(200 * 100, 1);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) first[size_t(y) * 200 + size_t(x)] = 2;
    g.GraphicControl(1, 10, 2).SimpleImage(200, 100, first);
    g.GraphicControl(0, 10, 0).SimpleImage(200, 100, second);
    return g.Trailer().b;
}

void SetModified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(Thumbnails, NamesAreTheDesktops) {
    // As the desktop's own library writes these URIs.
    const std::pair<const char*, const char*> uris[] = {
        {"/tmp/a b.gif", "file:///tmp/a%20b.gif"},
        {"/tmp/x!$&'()*+,;=:@~_-.gif", "file:///tmp/x!$&'()*+,%3B=:@~_-.gif"},
        {"/tmp/q\"#%<>?[\\]^`{|}.gif", "file:///tmp/q%22%23%25%3C%3E%3F%5B%5C%5D%5E%60%7B%7C%7D.gif"},
        {"/tmp/\xC3\xA1.gif", "file:///tmp/%C3%A1.gif"},
        {"relative.gif", ""},
    };
    for (const auto& [path, uri] : uris) {
        EXPECT_EQ(FileUri(path), uri);
        if (*uri) {
            EXPECT_EQ(ThumbnailName(uri), QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png");
        }
    }
}

TEST(Thumbnails, WrittenForTheDesktopAndReadBackByAnotherReader) {
    TTempFolder folder;
    const std::string gif = folder.Write("pics/half.gif", HalfTransparent());
    SetModified(gif, 1700000000);
    const TThumbnailCache cache(folder.Path() + "/thumbnails");
    for (const auto& [size, side] : {std::pair {TThumbnailSize::Normal, 128}, std::pair {TThumbnailSize::Large, 256}}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(cache.Make(gif, size), TThumbnailCache::TMade::Made);
        const std::string path = cache.PathOf(gif, size);
        EXPECT_EQ(fs::path(path).parent_path().filename(), side == 128 ? "normal" : "large");
        QImage png(QString::fromStdString(path));
        ASSERT_FALSE(png.isNull());
        // Fitted, never enlarged: 200 x 100 stays as it is in large.
        EXPECT_EQ(png.size(), side == 128 ? QSize(128, 64) : QSize(200, 100));
        EXPECT_EQ(png.text(QStringLiteral("Thumb::URI")).toStdString(), FileUri(gif));
        EXPECT_EQ(png.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
        EXPECT_EQ(png.text(QStringLiteral("Thumb::Size")), QString::number(fs::file_size(gif)));
        // The first frame: red where it is drawn, see-through where it is transparent.
        EXPECT_EQ(png.pixelColor(4, 4), QColor(255, 0, 0, 255));
        EXPECT_EQ(png.pixelColor(png.width() - 4, 4).alpha(), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(cache.Find(gif, size));
    }
    // Nothing but the thumbnails: the temporary names are gone.
    EXPECT_EQ(apptest::FolderNames(cache.Folder() + "/normal").size(), 1u);
}

TEST(Thumbnails, StaleOnesAreReplacedAndOtherProgramsOnesTaken) {
    TTempFolder folder;
    const std::string gif = folder.Write("pics/half.gif", HalfTransparent());
    SetModified(gif, 1700000000);
    const TThumbnailCache cache(folder.Path() + "/thumbnails");
    ASSERT_TRUE(cache.Get(gif, TThumbnailSize::Normal));
    // The file changed: the thumbnail no longer counts, and the next one says the new time.
    SetModified(gif, 1700000100);
    EXPECT_FALSE(cache.Find(gif, TThumbnailSize::Normal));
    ASSERT_TRUE(cache.Get(gif, TThumbnailSize::Normal));
    EXPECT_EQ(QImage(QString::fromStdString(cache.PathOf(gif, TThumbnailSize::Normal))).text(QStringLiteral("Thumb::MTime")),
              QStringLiteral("1700000100"));

    // Another program's thumbnail (another kind of PNG, without Thumb::Size) is taken as it is;
    // one naming another file is not.
    QImage theirs(16, 8, QImage::Format_RGB888);
    theirs.fill(QColor(0, 200, 0));
    theirs.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(FileUri(gif)));
    theirs.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1700000100"));
    const QString path = QString::fromStdString(cache.PathOf(gif, TThumbnailSize::Large));
    fs::create_directories(fs::path(path.toStdString()).parent_path());
    ASSERT_TRUE(theirs.save(path, "PNG"));
    const std::optional<TThumbnail> taken = cache.Find(gif, TThumbnailSize::Large);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Width, 16);
    EXPECT_EQ(std::vector<uint8_t>(taken->Rgba.begin(), taken->Rgba.begin() + 4), (std::vector<uint8_t>{0, 200, 0, 255}));
    theirs.setText(QStringLiteral("Thumb::URI"), QStringLiteral("file:///elsewhere.gif"));
    ASSERT_TRUE(theirs.save(path, "PNG"));
    EXPECT_FALSE(cache.Find(gif, TThumbnailSize::Large));
}

TEST(Thumbnails, RejectedFilesAreMarkedAndUnreadableOnesLeaveNothing) {
    TTempFolder folder;
    const std::string bad = folder.Write("pics/bad.gif", apptest::NotAGif());
    const TThumbnailCache cache(folder.Path() + "/thumbnails");
    EXPECT_EQ(cache.Make(bad, TThumbnailSize::Normal), TThumbnailCache::TMade::Rejected);
    EXPECT_TRUE(fs::exists(cache.Folder() + "/fail/tobrenix-1.0/" + ThumbnailName(FileUri(bad))));
    EXPECT_TRUE(cache.Failed(bad));
    EXPECT_FALSE(cache.Get(bad, TThumbnailSize::Normal));
    // Changed, it is tried again.
    SetModified(bad, 1600000000);
    EXPECT_FALSE(cache.Failed(bad));
    // A file that cannot be opened is no verdict of the reader's.
    EXPECT_EQ(cache.Make(folder.Path() + "/pics/missing.gif", TThumbnailSize::Normal), TThumbnailCache::TMade::Unreadable);
    EXPECT_EQ(cache.Make(folder.Path() + "/pics", TThumbnailSize::Normal), TThumbnailCache::TMade::Unreadable);
    EXPECT_EQ(apptest::FolderNames(cache.Folder() + "/fail/tobrenix-1.0").size(), 1u);
}

}  // namespace
