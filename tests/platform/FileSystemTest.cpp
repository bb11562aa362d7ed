/*
 * Tests the platform file-system layer against real folders made under the system temp directory.
 * The tests cover entry enumeration with masks and attributes, existence, size and identity
 * lookups, and unnamed files that get a name only through Publish. The same naming is checked
 * without the capability to link descriptors, in a forked child. Pseudo file systems are checked
 * against the live mount table, and mountinfo text is parsed for a type by device number. Each
 * test builds a fresh TempTree and leaves it to its destructor.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/FileSystem.h"

using namespace tbx;
namespace fs = std::filesystem;

namespace {

// A scratch folder named by the process id. Leftovers of an earlier folder with the same name are
// removed first, and the destructor removes the whole tree.
struct TempTree {
    fs::path root;
    TempTree() {
        root = fs::temp_directory_path() / ("tobrenix-fs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempTree() { fs::remove_all(root); }
    // Creates any missing parent folders first; content defaults to one byte.
    void File(const std::string& rel, const std::string& content = "x") {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << content;
    }
    // Ends in a slash, so names and masks can be appended directly.
    std::string Dir() const { return root.string() + "/"; }
};

std::vector<std::string> Names(const std::vector<TSearchRec>& recs) {
    std::vector<std::string> names;
    for (const auto& r : recs) names.push_back(r.Name);
    return names;
}

// Sorted, because directory_iterator gives entries in no set order.
std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The type /proc/self/mounts gives the last mount on exactly this mount point; "" when none.
std::string MountType(const std::string& mountPoint) {
    std::ifstream in("/proc/self/mounts");
    std::string line, type;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, point, fsType;
        // The fields taken are source, mount point and type; a line with fewer fields is passed
        // over.
        if (fields >> source >> point >> fsType && point == mountPoint) type = fsType;
    }
    return type;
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
    // c.txt fails the mask, while A.GIF matches *.gif despite its upper case. Without faDirectory
    // in the mask, both the folder dir.gif and the link to it are left out.
    ASSERT_TRUE(FindEntries(t.Dir() + "*.gif", faAnyFile & ~faDirectory, files));
    EXPECT_EQ(Names(files), (std::vector<std::string>{".hidden.gif", "A.GIF", "b.gif"}));

    std::vector<TSearchRec> all;
    ASSERT_TRUE(FindEntries(t.Dir() + "*.gif", faAnyFile, all));
    EXPECT_EQ(Names(all), (std::vector<std::string>{".hidden.gif", "A.GIF", "b.gif", "dir.gif", "link.gif"}));
    // The leading dot makes .hidden.gif hidden. The link reports faDirectory from its target and
    // faSymLink of its own, while the folder has only faDirectory.
    EXPECT_EQ(all[0].Attr & faHidden, faHidden);
    EXPECT_EQ(all[3].Attr & (faDirectory | faSymLink), faDirectory);
    EXPECT_EQ(all[4].Attr & (faDirectory | faSymLink), faDirectory | faSymLink);

    std::vector<TSearchRec> none;
    // A folder that does not exist gives false and no entries.
    EXPECT_FALSE(FindEntries(t.Dir() + "missing/*.gif", faAnyFile, none));
    EXPECT_TRUE(none.empty());
}

TEST(FileSystem, ExistenceSizesAndLookup) {
    TempTree t;
    t.File("five.gif", "12345");
    EXPECT_TRUE(FileExists(t.Dir() + "five.gif"));
    // FileExists is false for a folder, and DirectoryExists accepts a path ending in two slashes.
    EXPECT_FALSE(FileExists(t.root.string()));
    EXPECT_TRUE(DirectoryExists(t.root.string()));
    EXPECT_TRUE(DirectoryExists(t.Dir() + "/"));
    EXPECT_EQ(FileSize64(t.Dir() + "five.gif"), 5);
    // -1 marks a missing file.
    EXPECT_EQ(FileSize64(t.Dir() + "none.gif"), -1);
    TSearchRec rec;
    ASSERT_TRUE(FindEntry(t.Dir() + "five.gif", faAnyFile, rec));
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(rec.Name, "five.gif");
    // A link leads to the same object as its target.
    fs::create_directory_symlink(t.root, t.root / "back");
    TFileIdentity viaLink, direct;
    // back links to the root folder itself, so its identity, taken through the link, equals the
    // root's.
    ASSERT_TRUE(GetFileIdentity(t.Dir() + "back", viaLink));
    ASSERT_TRUE(GetFileIdentity(t.root.string(), direct));
    EXPECT_EQ(viaLink, direct);
    ASSERT_TRUE(GetFileIdentity(t.Dir() + "five.gif", viaLink));
    EXPECT_NE(viaLink, direct);
    EXPECT_FALSE(GetFileIdentity(t.Dir() + "none.gif", viaLink));
    // Only a plausibility check of the local clock: a year from 2024 on and a month in 1..12.
    const TLocalDateTime now = NowLocal();
    EXPECT_GE(now.Year, 2024);
    EXPECT_TRUE(now.Month >= 1 && now.Month <= 12);
}

TEST(FileSystem, UnnamedFilesGetANameOnlyWhenPublished) {
    // Runs once with a file that has no name at all and once with one under a hidden temporary
    // name; seen from outside, both must behave the same.
    for (const bool allowUnnamed : {true, false}) {
        SCOPED_TRACE(allowUnnamed ? "unnamed file" : "hidden temporary name");
        TempTree t;
        t.File("taken", "earlier");
        fs::create_directory(t.root / "dir");
        // dangling points at nowhere, which never exists; publishing over the link must not create
        // it.
        fs::create_symlink(t.root / "nowhere", t.root / "dangling");
        TFolderHandle folder;
        ASSERT_TRUE(folder.Open(t.Dir()));
        EXPECT_TRUE(folder.HasEntry("taken"));
        EXPECT_TRUE(folder.HasEntry("dir"));
        EXPECT_TRUE(folder.HasEntry("dangling"));
        EXPECT_FALSE(folder.HasEntry("new"));
        const std::vector<std::string> before = {"dangling", "dir", "taken"};

        {
            TFileHandle file;
            ASSERT_TRUE(file.CreateUnnamed(folder, allowUnnamed));
            ASSERT_EQ(file.Write("abc", 3), 3);
            // While it is written it has no real name: at most a hidden one.
            std::vector<std::string> shown;
            // Names starting with a dot are left out, since any temporary name is hidden.
            for (const std::string& n : FolderNames(t.root))
                if (n[0] != '.') shown.push_back(n);
            EXPECT_EQ(shown, before);
            // Any entry of the name is kept, nothing written through a link.
            for (const char* name : {"taken", "dir", "dangling"}) {
                // A file, a folder and a dangling link all count as taken; after each refusal the
                // file is still unpublished.
                EXPECT_EQ(file.Publish(name), TCreateResult::Exists) << name;
            }
            EXPECT_EQ(file.Publish("new"), TCreateResult::Created);
            EXPECT_TRUE(file.Close());
        }
        EXPECT_EQ(FolderNames(t.root), (std::vector<std::string>{"dangling", "dir", "new", "taken"}));
        EXPECT_EQ(Content(t.root / "new"), "abc");
        EXPECT_EQ(Content(t.root / "taken"), "earlier");
        EXPECT_FALSE(fs::exists(t.root / "nowhere"));

        // Closed or dropped without a name, it leaves nothing.
        for (const bool close : {true, false}) {
            TFileHandle file;
            ASSERT_TRUE(file.CreateUnnamed(folder, allowUnnamed));
            ASSERT_EQ(file.Write("partial", 7), 7);
            if (close) {
                EXPECT_TRUE(file.Close());
            }
        }
        EXPECT_EQ(FolderNames(t.root), (std::vector<std::string>{"dangling", "dir", "new", "taken"}));
        EXPECT_TRUE(folder.RemoveFile("new"));
        // RemoveFile refuses a folder.
        EXPECT_FALSE(folder.RemoveFile("dir"));
        EXPECT_TRUE(folder.StillExists());
    }
}

TEST(FileSystem, UnnamedFilesAreNamedWithoutTheCapabilityToLinkDescriptors) {
    // Linking a descriptor itself needs CAP_DAC_READ_SEARCH; a user without it goes through /proc.
    TempTree t;
    // The capability is dropped in a forked child, so the test process keeps its own. The child
    // ends through _exit, which runs no destructors, so only the parent removes the folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        // The version 3 header takes two 32-bit words; the bit sits in word CAP_DAC_READ_SEARCH /
        // 32 at position CAP_DAC_READ_SEARCH % 32. If capget fails or the capability was never
        // held, the child runs with what it has.
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[CAP_DAC_READ_SEARCH / 32].effective &= ~(1u << (CAP_DAC_READ_SEARCH % 32));
            ::syscall(SYS_capset, &header, data);
        }
        TFolderHandle folder;
        TFileHandle file;
        const bool ok = folder.Open(t.Dir()) && file.CreateUnnamed(folder) && file.Write("abc", 3) == 3 &&
                        file.Publish("named") == TCreateResult::Created && file.Close();
        ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // FolderNames includes hidden names, so this also shows that no temporary entry is left
    // behind.
    EXPECT_EQ(FolderNames(t.root), std::vector<std::string>{"named"});
    EXPECT_EQ(Content(t.root / "named"), "abc");
}

TEST(FileSystem, PseudoFileSystemsAreToldApart) {
    TempTree t;
    // A real folder, the root and a missing path are not pseudo, while /proc and its subfolders
    // are.
    EXPECT_FALSE(IsPseudoFileSystem(t.Dir()));
    EXPECT_FALSE(IsPseudoFileSystem("/"));
    EXPECT_FALSE(IsPseudoFileSystem(t.Dir() + "missing/"));
    EXPECT_TRUE(IsPseudoFileSystem("/proc/"));
    EXPECT_TRUE(IsPseudoFileSystem("/proc/self/"));
    // Each of these as the mount table lists it, where the machine has it.
    for (const char* point : {"/sys", "/dev", "/dev/shm", "/dev/pts", "/sys/fs/cgroup", "/run", "/tmp"}) {
        const std::string type = MountType(point);
        if (type.empty()) continue;
        SCOPED_TRACE(std::string(point) + " " + type);
        const bool pseudo = type == "sysfs" || type == "devtmpfs" || type == "devpts" || type == "cgroup" ||
                            type == "cgroup2" || type == "proc";
        if (pseudo || type == "tmpfs" || type == "ext4" || type == "xfs" || type == "btrfs") {
            EXPECT_EQ(IsPseudoFileSystem(point), pseudo);
        }
    }
}

TEST(FileSystem, MountInfoTypesByDevice) {
    // Each line holds id, parent, major:minor, root, mount point, options, optional fields, a
    // dash, then type, source and options; the expected type is the first field after the dash.
    const std::string mountinfo =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "23 27 0:6 / /dev rw,relatime shared:2 - devtmpfs devtmpfs rw,size=100k,mode=755\n"
        "25 23 0:23 / /dev/shm rw,relatime shared:3 master:1 - tmpfs tmpfs rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "broken line\n"
        "40 27 0:60 / /mnt/a\\040b rw - tmpfs tmpfs rw";
    const struct {
        unsigned major, minor;
        const char* type;
    } rows[] = {{0, 20, "proc"}, {0, 6, "devtmpfs"}, {0, 23, "tmpfs"}, {254, 0, "ext4"}, {0, 60, "tmpfs"}, {0, 2, ""},
                {6, 0, ""}};
    for (const auto& row : rows)
        EXPECT_EQ(MountInfoFileSystemType(mountinfo, row.major, row.minor), row.type) << row.major << ":" << row.minor;
}
