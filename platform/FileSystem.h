#pragma once
// File-system helpers: folder enumeration with a wildcard mask and an attribute selection,
// existence tests, file sizes, pseudo file systems, folders held open, files read and created for
// copies, and the local date and time.
//
// Attributes follow the classic bit values. On this platform a name that begins with a full stop
// is hidden, there is no system or volume-label attribute, every entry that is no folder carries
// the archive bit, and a symbolic link to a folder carries faDirectory and faSymLink.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tbx {

enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faSymLink = 0x400,
    // Every entry: folders, hidden and system files included.
    faAnyFile = 0x3F,
};

struct TSearchRec {
    std::string Name;
    int Attr = 0;
    int64_t Size = 0;      // bytes; only filled when details are asked for
    int64_t TimeSec = 0;   // modification time, seconds since 1970; details only
};

// The attribute rule of the enumeration: an entry is returned when it has none of hidden, system,
// volume label and folder, or when every one of these it has is in the selection.
inline bool AttributesSelected(int attr, int selection) {
    return (attr & (faHidden | faSysFile | faVolumeID | faDirectory) & ~selection) == 0;
}

// Enumerates pattern = folder + mask (the folder part ends at the last '/'), appending the
// selected entries to out in name order (compared without regard to letter case). A folder that
// cannot be read contributes nothing; the return value says whether it could be read.
// With details, Size, TimeSec and faReadOnly are filled in too (one stat per entry).
bool FindEntries(const std::string& pattern, int selection, std::vector<TSearchRec>& out, bool details = false);

// Looks up one entry by its full path (no wildcards), with details. False when absent or not
// selected.
bool FindEntry(const std::string& path, int selection, TSearchRec& rec);

// Which file or folder a path leads to, links followed: two paths with the same identity name
// the same object.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    auto operator<=>(const TFileIdentity&) const = default;
};
bool GetFileIdentity(const std::string& path, TFileIdentity& identity);

// Which version of a file a path leads to, links followed: which file (device, inode), its size,
// and when its bytes (modification) and its entry (change: also written by links, renames and
// permissions, and by setting the times) last changed, in nanoseconds. What was read from the
// file holds while the version is the same.
struct TFileVersion {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0;
    int64_t ChangedNs = 0;
    bool operator==(const TFileVersion&) const = default;
};
// Nothing when the path leads to nothing.
std::optional<TFileVersion> FileVersionOf(const std::string& path);

bool FileExists(const std::string& path);       // exists and is no folder
bool DirectoryExists(const std::string& path);  // exists and is a folder (links followed)
int64_t FileSize64(const std::string& path);    // -1 when it cannot be found

// Whether the folder lies on a file system of the kernel's own (proc, sysfs, devtmpfs, cgroup,
// debugfs, tracefs and the like) rather than one that holds files: its entries describe the
// running system, alias other files and vanish with processes, so a search does not enter it.
// False when the folder cannot be looked at.
bool IsPseudoFileSystem(const std::string& folder);

// The file-system type that mountinfo (the text of /proc/self/mountinfo) gives for the device
// major:minor; "" when no line names it.
std::string MountInfoFileSystemType(const std::string& mountinfo, unsigned major, unsigned minor);

// What creating a new file came to.
enum class TCreateResult { Created, Exists, Failed };

// What a file is at one moment: which file (device and inode), its size and modification time,
// and whether it is a regular file. A file still equal to its stamp has not been replaced or
// written to since (as far as the file system's clock tells).
struct TFileStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0;
    bool Regular = false;
    bool operator==(const TFileStamp&) const = default;
};

// A folder opened once, by its path. Files are looked up, created and named relative to the open
// folder, so a folder renamed, or replaced by another of its path, while work goes on cannot split
// that work between two folders.
class TFolderHandle {
public:
    TFolderHandle() = default;
    ~TFolderHandle();
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    // Opens the folder (links followed); false when path is no folder.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int LastError() const { return lastError_; }
    // False once the folder has been removed, although it is still open here.
    bool StillExists() const;
    // Whether any entry holds name: a file, a folder, a link, a dangling link.
    bool HasEntry(const std::string& name) const;
    // Removes the file (not a folder) name.
    bool RemoveFile(const std::string& name) const;
    // Makes the folder's entries durable (fsync), so a name given is kept after a crash; a
    // folder that cannot be opened for reading is passed over. False when the sync failed.
    bool Sync() const;
    // The stamp of the entry name itself (a link is not followed); false when there is none.
    bool Stat(const std::string& name, TFileStamp& stamp) const;
    // The names of the folder's entries (without "." and ".."), sorted by their bytes; false
    // when the folder cannot be read.
    bool Names(std::vector<std::string>& names) const;

private:
    int fd_ = -1;
    int lastError_ = 0;
};

// One file open for reading or writing blocks, closed when destroyed. Failures are returned, not
// raised, so that a copy can clean up after itself; LastError() keeps the system's error number.
class TFileHandle {
public:
    TFileHandle() = default;
    ~TFileHandle();
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens a regular file (links followed) for reading. A folder, pipe, device or socket fails
    // at once, without waiting for a writer.
    bool OpenRegularForReading(const std::string& path);
    // Opens the regular file name of folder for reading; a link, folder, pipe, device or socket
    // fails at once.
    bool OpenRegularInFolder(const TFolderHandle& folder, const std::string& name);
    // Creates a file that does not exist yet, for writing. Any entry of that name, a dangling
    // link included, makes it fail with Exists: nothing is ever replaced or written through a link.
    TCreateResult CreateNew(const std::string& path);
    // Creates a file in folder, for writing, that has no name yet: an unnamed file where the file
    // system has them (O_TMPFILE), otherwise a hidden temporary name (always, without
    // allowUnnamed). It gets a real name only through Publish, so a program killed while writing
    // leaves nothing under a real name; a file closed or destroyed unnamed is removed. The folder
    // must stay open until the file is closed.
    bool CreateUnnamed(const TFolderHandle& folder, bool allowUnnamed = true);
    // Gives the file from CreateUnnamed the name in its folder, never replacing anything: Exists
    // when any entry holds the name. The file stays open.
    TCreateResult Publish(const std::string& name);
    // Whether the file is still unnamed and on a hidden temporary name (not an unnamed file).
    bool OnTemporaryName() const { return !tempName_.empty() && !published_; }
    // Gives an unnamed file from CreateUnnamed a hidden temporary name in its folder (a file that
    // has one keeps it). The name is removed again when the file is closed or destroyed unnamed.
    bool NameTemporarily();
    // Renames the file from its hidden temporary name to name, replacing what name held: for a
    // file that must always be whole under its name, written anew and renamed over.
    bool PublishOver(const std::string& name);
    // The stamp of the open file.
    bool Stat(TFileStamp& stamp) const;
    // Up to count bytes; fewer only at the end of the file; -1 on an error.
    int64_t Read(void* buffer, int64_t count);
    // The bytes written: fewer than count when the device is full, -1 when none could be.
    int64_t Write(const void* buffer, int64_t count);
    // Makes the bytes written so far durable (fsync); false on an error.
    bool Sync();
    // False when closing reported an error: data written earlier may not have been stored.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    int LastError() const { return lastError_; }
    // Whether OpenRegularForReading met a pipe, device or socket.
    bool NotRegular() const { return notRegular_; }

private:
    void DropUnpublished();

    bool notRegular_ = false;
    int fd_ = -1;
    int lastError_ = 0;
    int folderFd_ = -1;     // the folder of a CreateUnnamed file (not owned)
    bool unnamed_ = false;  // created with O_TMPFILE
    bool published_ = false;
    std::string tempName_;  // the hidden temporary name, when it has one
};

// Removes a file (not a folder); false when it could not be removed.
bool DeleteFile(const std::string& path);

struct TLocalDateTime {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
TLocalDateTime NowLocal();

// The user's home folder, or "/" when unknown.
std::string HomeFolder();

}  // namespace tbx
