#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

struct TempTree {
    fs::path root;
    TempTree() {
        root = fs::temp_directory_path() / ("tobrenix-fs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempTree() { fs::remove_all(root); }
    void File(const std::string& rel, const std::string& content = "x") {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << content;
    }
    std::string Dir() const { return root.string() + "/"; }
};

std::vector<std::string> Names(const std::vector<TSearchRec>& recs) {
    std::vector<std::string> names;
    for (const auto& r : recs) names.push_back(r.Name);
    return names;
}

}  // namespace

TEST(FileSystem, EnumerationOrderMaskAndAttributes) {
    TempTree t;
    t.File("b.gif");
    t.File("A.GIF");
    t.File(".hidden.gif");
    t.File("c.txt");
    fs::create_directories(t.root / "dir.gif");
    fs::create_symlink(t.root / "dir.gif", t.root / "link.gif");

    std::vector<TSearchRec> files;
    ASSERT_TRUE(FindEntries(t.Dir() + "*.gif", faAnyFile & ~faDirectory, files));
    EXPECT_EQ(Names(files), (std::vector<std::string>{".hidden.gif", "A.GIF", "b.gif"}));

    std::vector<TSearchRec> all;
    ASSERT_TRUE(FindEntries(t.Dir() + "*.gif", faAnyFile, all));
    EXPECT_EQ(Names(all), (std::vector<std::string>{".hidden.gif", "A.GIF", "b.gif", "dir.gif", "link.gif"}));
    EXPECT_EQ(all[0].Attr & faHidden, faHidden);
    EXPECT_EQ(all[3].Attr & (faDirectory | faSymLink), faDirectory);
    EXPECT_EQ(all[4].Attr & (faDirectory | faSymLink), faDirectory | faSymLink);

    std::vector<TSearchRec> none;
    EXPECT_FALSE(FindEntries(t.Dir() + "missing/*.gif", faAnyFile, none));
    EXPECT_TRUE(none.empty());
}

TEST(FileSystem, ExistenceSizesAndLookup) {
    TempTree t;
    t.File("five.gif", "12345");
    EXPECT_TRUE(FileExists(t.Dir() + "five.gif"));
    EXPECT_FALSE(FileExists(t.root.string()));
    EXPECT_TRUE(DirectoryExists(t.root.string()));
    EXPECT_TRUE(DirectoryExists(t.Dir() + "/"));
    EXPECT_EQ(FileSize64(t.Dir() + "five.gif"), 5);
    EXPECT_EQ(FileSize64(t.Dir() + "none.gif"), -1);
    TSearchRec rec;
    ASSERT_TRUE(FindEntry(t.Dir() + "five.gif", faAnyFile, rec));
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(rec.Name, "five.gif");
    // A link leads to the same object as its target.
    fs::create_directory_symlink(t.root, t.root / "back");
    TFileIdentity viaLink, direct;
    ASSERT_TRUE(GetFileIdentity(t.Dir() + "back", viaLink));
    ASSERT_TRUE(GetFileIdentity(t.root.string(), direct));
    EXPECT_EQ(viaLink, direct);
    ASSERT_TRUE(GetFileIdentity(t.Dir() + "five.gif", viaLink));
    EXPECT_NE(viaLink, direct);
    EXPECT_FALSE(GetFileIdentity(t.Dir() + "none.gif", viaLink));
    const TLocalDateTime now = NowLocal();
    EXPECT_GE(now.Year, 2024);
    EXPECT_TRUE(now.Month >= 1 && now.Month <= 12);
}
