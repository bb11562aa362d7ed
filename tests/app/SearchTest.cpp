// The two folder searches over temporary trees: one table of cases.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/Search.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

// Builds a fresh folder under the system temp directory, named by the process id so that test
// processes running at the same time do not collide, and fills it from relative entries; the
// destructor removes the whole tree again.
struct Tree {
    fs::path root;
    explicit Tree(const std::vector<std::string>& entries) {
        root = fs::temp_directory_path() / ("tobrenix-search-" + std::to_string(::getpid()));
        // Clears anything left under the same name by an earlier run that was not cleaned up, so
        // each case starts from an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& e : entries) {
            // An entry ending in '/' names a folder, so "x.gif/" makes a folder called x.gif
            // rather than a file that the pattern would match.
            if (e.back() == '/')
                fs::create_directories(root / e);
            else {
                // Parent folders are made first, so "a/deep/3.gif" works even when "a/" is not
                // listed as an entry of its own.
                fs::create_directories((root / e).parent_path());
                std::ofstream(root / e) << "GIF";
            }
        }
    }
    // Only the tree under root is removed; folders created beside it, such as the "-elsewhere"
    // ones, are removed by the tests that make them.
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
    // Expected lists give the order too: a folder's own files first, sorted by name regardless of
    // letter case, then its subfolders one after another, each searched to the bottom before the
    // next.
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
        // SearchFolder gets the folder with its trailing '/', SearchWithSubfolders gets it
        // without; both must give the same names, root + "/" + relative path, with one slash.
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

TEST(Search, LinkedFoldersAreSearchedOncePerPass) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link (relative) -> target (relative)
        std::vector<std::string> found;
    };
    const Case cases[] = {
        // The loop leads back to the root, which this pass has already searched.
        {"link back up the tree", {{"sub/loop", ""}}, {"a.gif", "sub/b.gif"}},
        {"link to a folder elsewhere", {{"sub/far", "../elsewhere"}}, {"a.gif", "sub/b.gif", "sub/far/e.gif"}},
        // A sibling searched before the link is not searched again through it...
        {"link after its sibling", {{"zlink", "sub"}}, {"a.gif", "sub/b.gif"}},
        // ...and one reached first through a link is not searched again under its own name.
        {"link before its sibling", {{"before", "sub"}}, {"a.gif", "before/b.gif"}},
        {"two links to one folder", {{"x1", "../elsewhere"}, {"x2", "../elsewhere"}}, {"a.gif", "sub/b.gif", "x1/e.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same tree plus a folder "<root>-elsewhere" outside it, holding
        // e.gif, which can only be reached through a link.
        Tree t({"a.gif", "sub/b.gif"});
        const fs::path elsewhere = t.root.string() + "-elsewhere";
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere / "e.gif") << "GIF";
        for (const auto& [link, target] : c.links) {
            // An empty target resolves to the root itself, so "sub/loop" leads back to where the
            // pass started.
            const fs::path to = target == "../elsewhere" ? elsewhere : t.root / target;
            fs::create_directory_symlink(to, t.root / link);
        }
        TStringList list;
        SearchWithSubfolders(list, t.root.string(), "*.gif");
        std::vector<std::string> expected;
        for (const auto& f : c.found) expected.push_back(t.root.string() + "/" + f);
        EXPECT_EQ(list.Items(), expected);
        // The "-elsewhere" folder lies outside the Tree, so each case removes it before the next
        // one creates it again.
        fs::remove_all(elsewhere);
    }
}

TEST(Search, SearchesAddUpAndMissingFoldersGiveNothing) {
    Tree t({"a.gif"});
    TStringList list;
    SearchFolder(list, t.root.string() + "/", "*.gif");
    SearchFolder(list, t.root.string() + "/", "*.gif");
    // Results are appended to the list, not replacing it: two searches of one folder holding a.gif
    // give 2 names.
    EXPECT_EQ(list.Count(), 2);
    // A folder that does not exist adds nothing, with or without subfolders, and the count stays
    // at 2.
    SearchWithSubfolders(list, t.root.string() + "/missing", "*.gif");
    SearchFolder(list, t.root.string() + "/missing/", "*.gif");
    EXPECT_EQ(list.Count(), 2);
}

TEST(Search, TheRootGivesNamesWithOneSlash) {
    // The folder string gets its '/' only when it has none.
    EXPECT_EQ(FolderString("/"), "/");
    EXPECT_EQ(FolderString("/home"), "/home/");
    EXPECT_EQ(FolderString("/home/"), "/home/");

    // The root, one level deep: every name is '/' and an entry of the root.
    TStringList list;
    SearchFolder(list, FolderString("/"), "*");
    ASSERT_GT(list.Count(), 0);
    for (const std::string& name : list) {
        // rfind('/') equal to 0 means the leading '/' is the only slash, e.g. "/proc" rather than
        // "//proc".
        EXPECT_EQ(name.rfind('/'), 0u) << name;
        // symlink_status is used so that a link whose target is gone still counts as an existing
        // entry.
        EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
    }
    EXPECT_GE(list.IndexOf("/proc"), 0);
}

TEST(Search, PseudoFileSystemsAreNotEntered) {
    // Every name would match "*": anything read below the links would be listed.
    Tree t({"a.gif", "real/b.gif"});
    const fs::path elsewhere = t.root.string() + "-elsewhere";
    fs::create_directories(elsewhere / "deep");
    std::ofstream(elsewhere / "deep" / "c.gif") << "GIF";
    // /sys is linked only where /sys/kernel exists, so the case still runs where /sys is absent.
    fs::create_directory_symlink("/proc", t.root / "proc");
    fs::create_directory_symlink("/proc/self", t.root / "self");
    if (fs::exists("/sys/kernel")) fs::create_directory_symlink("/sys", t.root / "sys");
    fs::create_directory_symlink(elsewhere, t.root / "zlink");

    TStringList list;
    SearchWithSubfolders(list, t.root.string(), "*");
    const std::string folder = t.root.string() + "/";
    // Only the real files and the file reached through the ordinary linked folder are expected;
    // nothing is read from /proc, /proc/self or /sys.
    EXPECT_EQ(list.Items(), (std::vector<std::string>{folder + "a.gif", folder + "real/b.gif", folder + "zlink/deep/c.gif"}));
    fs::remove_all(elsewhere);

    // A search that starts in one reads that folder alone.
    TStringList proc;
    // Started in /proc itself, only that folder's own entries are read, so "version" is found at
    // its top.
    SearchWithSubfolders(proc, "/proc", "version");
    EXPECT_EQ(proc.Items(), std::vector<std::string>{"/proc/version"});
}

TEST(Search, AnAnswerToStopEndsTheSearchWithWhatWasFoundInOrder) {
    Tree t({"a.gif", "x/1.gif", "x/2.gif", "x/deep/3.gif", "x/deep/empty/", "y/4.gif", "z/5.gif"});
    TStringList full;
    int folders = 0;
    SearchWithSubfolders(full, t.root.string(), "*.gif", [&] {
        ++folders;
        return true;
    });
    // Asked once a folder read: the root, x, x/deep, x/deep/empty, y, z.
    EXPECT_EQ(folders, 6);
    ASSERT_EQ(full.Count(), 6);
    for (int stopAt = 1; stopAt <= folders; ++stopAt) {
        SCOPED_TRACE(stopAt);
        TStringList list;
        std::vector<int> seen;  // names found when asked
        SearchWithSubfolders(list, t.root.string(), "*.gif", [&] {
            seen.push_back(list.Count());
            // The callback answers false on its stopAt-th call, which ends the search right after
            // that folder.
            return static_cast<int>(seen.size()) < stopAt;
        });
        EXPECT_EQ(static_cast<int>(seen.size()), stopAt);
        // Everything found up to the folder that answered, and nothing after it.
        EXPECT_EQ(list.Items(), std::vector<std::string>(full.begin(), full.begin() + seen.back()));
    }
    // Counts at each call: root gives a.gif (1), x adds two (3), x/deep adds one (4), x/deep/empty
    // adds none (4), then y (5) and z (6).
    const std::vector<int> expectedSeen = {1, 3, 4, 4, 5, 6};
    std::vector<int> seen;
    TStringList list;
    SearchWithSubfolders(list, t.root.string(), "*.gif", [&] {
        seen.push_back(list.Count());
        return true;
    });
    EXPECT_EQ(seen, expectedSeen);
}
