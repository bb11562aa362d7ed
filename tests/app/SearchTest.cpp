// The two folder searches over temporary trees: one table of cases.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/Search.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root;
    explicit Tree(const std::vector<std::string>& entries) {
        root = fs::temp_directory_path() / ("tobrenix-search-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& e : entries) {
            if (e.back() == '/')
                fs::create_directories(root / e);
            else {
                fs::create_directories((root / e).parent_path());
                std::ofstream(root / e) << "GIF";
            }
        }
    }
    ~Tree() { fs::remove_all(root); }
};

}  // namespace

TEST(Search, Cases) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool subfolders;
        std::vector<std::string> found;  // relative to the root
    };
    const Case cases[] = {
        {"one folder only", {"a.gif", "sub/b.gif"}, false, {"a.gif"}},
        {"with subfolders", {"a.gif", "sub/b.gif"}, true, {"a.gif", "sub/b.gif"}},
        {"files before subfolders, depth first",
         {"z.gif", "a/2.gif", "a/deep/3.gif", "b/4.gif", "a/1.gif"},
         true,
         {"z.gif", "a/1.gif", "a/2.gif", "a/deep/3.gif", "b/4.gif"}},
        {"dot folders not searched", {".hidden/x.gif", "v.gif"}, true, {"v.gif"}},
        {"hidden files found", {".h.gif"}, false, {".h.gif"}},
        {"hidden files found with subfolders", {"s/.h.gif"}, true, {"s/.h.gif"}},
        {"folder named like a gif, alone", {"x.gif/", "x.gif/in.gif"}, false, {"x.gif"}},
        {"folder named like a gif, with subfolders", {"x.gif/", "x.gif/in.gif"}, true, {"x.gif/in.gif"}},
        {"letter case ignored", {"A.GIF", "b.Gif", "c.png"}, false, {"A.GIF", "b.Gif"}},
        {"name order ignores case", {"b.gif", "A.gif", "C.gif"}, false, {"A.gif", "b.gif", "C.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t(c.entries);
        const std::string folder = t.root.string() + "/";
        TStringList list;
        if (c.subfolders)
            SearchWithSubfolders(list, t.root.string(), "*.gif");  // without the trailing '/'
        else
            SearchFolder(list, folder, "*.gif");
        std::vector<std::string> expected;
        for (const auto& f : c.found) expected.push_back(folder + f);
        EXPECT_EQ(list.Items(), expected);
    }
}

TEST(Search, LinksToFoldersAreNotFollowed) {
    Tree t({"a.gif", "sub/b.gif"});
    fs::create_directory_symlink(t.root, t.root / "sub" / "loop");
    TStringList list;
    SearchWithSubfolders(list, t.root.string(), "*.gif");
    EXPECT_EQ(list.Count(), 2);
}

TEST(Search, SearchesAddUpAndMissingFoldersGiveNothing) {
    Tree t({"a.gif"});
    TStringList list;
    SearchFolder(list, t.root.string() + "/", "*.gif");
    SearchFolder(list, t.root.string() + "/", "*.gif");
    EXPECT_EQ(list.Count(), 2);
    SearchWithSubfolders(list, t.root.string() + "/missing", "*.gif");
    SearchFolder(list, t.root.string() + "/missing/", "*.gif");
    EXPECT_EQ(list.Count(), 2);
}
