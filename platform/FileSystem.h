#pragma once
// File-system helpers: folder enumeration with a wildcard mask and an attribute selection,
// existence tests, file sizes, files read and created for copies, and the local date and time.
//
// Attributes follow the classic bit values. On this platform a name that begins with a full stop
// is hidden, there is no system or volume-label attribute, every entry that is no folder carries
// the archive bit, and a symbolic link to a folder carries faDirectory and faSymLink.

#include <cstdint>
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

bool FileExists(const std::string& path);       // exists and is no folder
bool DirectoryExists(const std::string& path);  // exists and is a folder (links followed)
int64_t FileSize64(const std::string& path);    // -1 when it cannot be found

// What creating a new file came to.
enum class TCreateResult { Created, Exists, Failed };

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
    // Creates a file that does not exist yet, for writing. Any entry of that name, a dangling
    // link included, makes it fail with Exists: nothing is ever replaced or written through a link.
    TCreateResult CreateNew(const std::string& path);
    // Up to count bytes; fewer only at the end of the file; -1 on an error.
    int64_t Read(void* buffer, int64_t count);
    // The bytes written: fewer than count when the device is full, -1 when none could be.
    int64_t Write(const void* buffer, int64_t count);
    // False when closing reported an error: data written earlier may not have been stored.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    int LastError() const { return lastError_; }

private:
    int fd_ = -1;
    int lastError_ = 0;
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
