/*
 * Wraps POSIX file calls: wildcard directory listing with attribute flags, single-entry lookup,
 * file identities and change stamps, pseudo file system detection, and descriptor-based handles.
 * TFolderHandle holds an O_PATH descriptor of a folder, and TFileHandle creates, names and links
 * files relative to it, so later steps do not depend on the folder's path. A new file is created
 * unnamed (O_TMPFILE) or under a hidden temporary name, then written and synced. It is then
 * published with Publish, which never replaces, or with PublishOver, which replaces but needs a
 * temporary name. A file handle closed or destroyed before publishing removes its temporary name,
 * and failing calls keep errno in lastError_.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Text.h"

namespace tbx {
namespace {

// Dot names count as hidden. Directories get faDirectory, plus faSymLink when reached through a
// link, and everything else, devices and pipes included, gets faArchive; a link to a file carries
// no link flag.
int AttrFromStat(const std::string& name, const struct stat& st, bool isLink) {
    int attr = 0;
    if (!name.empty() && name[0] == '.') attr |= faHidden;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
        if (isLink) attr |= faSymLink;
    } else {
        attr |= faArchive;
    }
    return attr;
}

// Follows links first and falls back to the link itself for a dangling one; when both lookups
// fail, the record keeps its earlier size and time. Directories report size 0, and the time is the
// modification time in whole seconds.
void FillDetails(int dirFd, const char* name, TSearchRec& rec) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) != 0 && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    rec.TimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    // Only EACCES for the effective user sets faReadOnly, so a refusal with another errno leaves
    // the flag clear.
    if (::faccessat(dirFd, name, W_OK, AT_EACCESS) != 0 && errno == EACCES) rec.Attr |= faReadOnly;
}

}  // namespace

// The last slash splits folder and mask, and a pattern without one lists the current folder.
// Entries are appended to out, sorted by case-folded name with byte order breaking ties, so names
// differing only in case keep a fixed order. Returns false only when the folder cannot be opened.
bool FindEntries(const std::string& pattern, int selection, std::vector<TSearchRec>& out, bool details) {
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : pattern.substr(0, slash + 1);
    const TMask mask(slash == std::string::npos ? pattern : pattern.substr(slash + 1));

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    const int dirFd = ::dirfd(dir);

    struct Item {
        std::string key;
        TSearchRec rec;
    };
    std::vector<Item> items;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        const size_t len = std::char_traits<char>::length(name);
        // The names . and .. are not skipped; only the mask and the selection decide.
        if (!mask.Matches(std::string_view(name, len))) continue;

        int attr = 0;
        bool known = true;
        // d_type spares a stat call for plain types, while links and entries a file system reports
        // as DT_UNKNOWN need fstatat to learn what the name leads to.
        switch (e->d_type) {
            case DT_DIR:
                attr = faDirectory;
                break;
            case DT_REG: case DT_FIFO: case DT_CHR: case DT_BLK: case DT_SOCK:
                attr = faArchive;
                break;
            default:
                known = false;  // links and unknown types need a look at the target
        }
        if (known) {
            if (name[0] == '.') attr |= faHidden;
        } else {
            struct stat st {};
            const bool isLink = e->d_type == DT_LNK;
            // Following first makes a link to a directory list as a directory.
            if (::fstatat(dirFd, name, &st, 0) != 0) {
                // A dangling link is listed as a plain entry.
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            } else if (e->d_type == DT_UNKNOWN) {
                // With DT_UNKNOWN the name's own type is unknown, so a second, non-following stat
                // finds whether it is a link to a directory.
                struct stat lst {};
                if (::fstatat(dirFd, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode) && S_ISDIR(st.st_mode))
                    attr |= faSymLink;
            }
            attr |= AttrFromStat(name, st, isLink);
        }
        // Filtering happens once the attributes are known, so FillDetails runs only for entries
        // that are kept.
        if (!AttributesSelected(attr, selection)) continue;

        Item item;
        item.rec.Name.assign(name, len);
        item.rec.Attr = attr;
        if (details) FillDetails(dirFd, name, item.rec);
        // The sort key is computed once per entry rather than in every comparison.
        item.key = FoldCase(item.rec.Name);
        items.push_back(std::move(item));
    }
    ::closedir(dir);

    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.rec.Name < b.rec.Name;
    });
    out.reserve(out.size() + items.size());
    for (auto& item : items) out.push_back(std::move(item.rec));
    return true;
}

// Applies the listing's attribute rules to one path. A dangling link is described by lstat, and a
// link is noted only when stat succeeded, that is, when it leads somewhere.
bool FindEntry(const std::string& path, int selection, TSearchRec& rec) {
    struct stat st {};
    bool isLink = false;
    if (::stat(path.c_str(), &st) != 0) {
        if (::lstat(path.c_str(), &st) != 0) return false;
    } else {
        struct stat lst {};
        isLink = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    }
    const size_t slash = path.rfind('/');
    rec.Name = slash == std::string::npos ? path : path.substr(slash + 1);
    rec.Attr = AttrFromStat(rec.Name, st, isLink);
    // A rejected entry returns false with rec's Name and Attr already overwritten.
    if (!AttributesSelected(rec.Attr, selection)) return false;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    rec.TimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) rec.Attr |= faReadOnly;
    return true;
}

bool GetFileIdentity(const std::string& path, TFileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity.Device = static_cast<uint64_t>(st.st_dev);
    identity.Inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

// Times are nanoseconds (1 s and 5 ns give 1000000005). Comparing two versions shows whether the
// path names another file or one with a different size, modification time or change time.
std::optional<TFileVersion> FileVersionOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return TFileVersion {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                       ns(st.st_mtim), ns(st.st_ctim)};
}

// Anything but a directory counts, devices and pipes included, and a dangling link counts through
// the lstat fallback.
bool FileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ::lstat(path.c_str(), &st) == 0;  // dangling link
    return !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize64(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool IsPseudoFileSystem(const std::string& folder) {
    // The magic numbers statfs reports for the kernel's own file systems.
    static constexpr unsigned long kPseudo[] = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x1cd1,      // devpts
        0x27e0eb,    // cgroup
        0x63677270,  // cgroup2
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x6165676c,  // pstore
        0xcafe4a11,  // bpf
        0x62656570,  // configfs
        0x65735543,  // fusectl
        0x19800202,  // mqueue
        0x42494e4d,  // binfmt_misc
        0xde5e81e4,  // efivarfs
        0xf97cff8c,  // selinuxfs
        0x43415d53,  // smackfs
        0x6e736673,  // nsfs
        0x67596969,  // rpc_pipefs
        0x9fa2,      // usbdevfs
    };
    constexpr unsigned long kTmpfs = 0x01021994;

    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    // Masking to 32 bits makes a sign-extended f_type, with its top bit set, still match the
    // unsigned table entries. A failed statfs gives false.
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    if (std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo)) return true;
    if (type != kTmpfs) return false;

    // devtmpfs reports tmpfs's number; only the mount table tells the two apart.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    // The whole mount table is read and the folder's device numbers pick its line; an unreadable
    // table yields an empty string and so false.
    std::ifstream in("/proc/self/mountinfo");
    const std::string mountinfo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return MountInfoFileSystemType(mountinfo, major(st.st_dev), minor(st.st_dev)) == "devtmpfs";
}

// Returns the type from the first line whose third field equals major:minor, or an empty string.
// Optional fields vary in number, so the type is taken as the field after the lone "-". For "25 1
// 0:6 / /dev rw shared:2 - devtmpfs none rw" with 0 and 6, the result is devtmpfs.
std::string MountInfoFileSystemType(const std::string& mountinfo, unsigned major, unsigned minor) {
    // A line: id parent major:minor root mount-point options [optional fields...] - type source
    // super-options.
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev;
        // Lines with fewer than three fields are skipped, as are lines for other devices.
        if (!(fields >> id >> parent >> dev) || dev != device) continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type;
        // A matching line without a separator is passed over and the search goes on.
        if (field == "-" && fields >> type) return type;
    }
    return {};
}

TFolderHandle::~TFolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

bool TFolderHandle::Open(const std::string& path) {
    // Reopening closes the previous descriptor; on failure fd_ stays negative and errno is kept.
    if (fd_ >= 0) ::close(fd_);
    // A path handle: enough to create, name and look up entries, without read permission.
    fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) lastError_ = errno;
    return fd_ >= 0;
}

bool TFolderHandle::StillExists() const {
    struct stat st {};
    // A folder removed while open keeps its descriptor, but its link count drops to 0.
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0;
}

bool TFolderHandle::HasEntry(const std::string& name) const {
    struct stat st {};
    // Does not follow links, so a link counts as an entry whatever it points to, dangling or not.
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TFolderHandle::RemoveFile(const std::string& name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool TFolderHandle::Sync() const {
    if (fd_ < 0) return false;
    // A path handle cannot be synced; the folder opened for reading can. A folder that cannot
    // be read is left to the file system's own pace.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    // EINVAL means the descriptor does not support syncing, which is not counted as a failure.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

namespace {

// Device, inode, size, modification time in nanoseconds and whether the entry is a regular file.
TFileStamp StampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, S_ISREG(st.st_mode)};
}

}  // namespace

bool TFolderHandle::Stat(const std::string& name, TFileStamp& stamp) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    stamp = StampOf(st);
    return true;
}

// Appends every name but . and .. and then sorts the whole vector in byte order, including names
// it held before the call.
bool TFolderHandle::Names(std::vector<std::string>& names) const {
    // The path handle cannot be read; the folder is opened for reading through it.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

TFileHandle::~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
    // Closing comes first, so an unnamed file disappears with its descriptor before any temporary
    // name is removed.
    DropUnpublished();
}

// The folder descriptor is borrowed from TFolderHandle and never closed here; clearing it makes a
// second call do nothing.
void TFileHandle::DropUnpublished() {
    // An unnamed file vanishes with its last descriptor; a temporary name is removed.
    if (!published_ && !tempName_.empty() && folderFd_ >= 0) ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
    folderFd_ = -1;
}

// Tries O_TMPFILE first when allowed. EOPNOTSUPP, EISDIR or EINVAL mean the file system has no
// unnamed files and lead on to a temporary name, while other errors fail at once. O_EXCL makes
// each name attempt atomic, and up to 100 names are tried while the only problem is an existing
// name.
bool TFileHandle::CreateUnnamed(const TFolderHandle& folder, bool allowUnnamed) {
    folderFd_ = folder.Fd();
    unnamed_ = published_ = false;
    tempName_.clear();
    if (allowUnnamed) {
        const int fd = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            return true;
        }
        // Only a file system without unnamed files goes on to a temporary name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            lastError_ = errno;
            folderFd_ = -1;
            return false;
        }
    }
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name joins the process id with the steady clock mixed with a serial shifted above
        // bit 40, kept to 48 bits (12 hex digits); the serial separates names made within one
        // clock tick.
        const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char name[64];
        std::snprintf(name, sizeof name, ".tobrenix-%d-%llx.part", static_cast<int>(::getpid()),
                      (now ^ (static_cast<unsigned long long>(serial++) << 40)) & 0xffffffffffffULL);
        const int fd = ::openat(folderFd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempName_ = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    lastError_ = errno;
    folderFd_ = -1;
    return false;
}

// Never replaces: an existing name gives EEXIST and returns Exists. An unnamed file is linked by
// its descriptor. A temporarily named file gets the second name and then loses the first, or is
// renamed with RENAME_NOREPLACE where hard links are refused.
TCreateResult TFileHandle::Publish(const std::string& name) {
    int r;
    if (unnamed_) {
        r = ::linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH);
        // Linking a descriptor needs a capability that a plain user lacks (ENOENT then); the
        // descriptor's entry under /proc names the same file.
        if (r != 0 && errno == ENOENT) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            r = ::linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW);
        }
    } else {
        r = ::linkat(folderFd_, tempName_.c_str(), folderFd_, name.c_str(), 0);
        if (r == 0) {
            ::unlinkat(folderFd_, tempName_.c_str(), 0);
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            // A file system without hard links: a rename that refuses to replace does the same.
            r = ::renameat2(folderFd_, tempName_.c_str(), folderFd_, name.c_str(), RENAME_NOREPLACE);
        }
    }
    // On failure errno is from the last link or rename tried; the unlinkat above runs only after a
    // success.
    if (r != 0) {
        lastError_ = errno;
        return errno == EEXIST ? TCreateResult::Exists : TCreateResult::Failed;
    }
    published_ = true;
    tempName_.clear();
    return TCreateResult::Created;
}

bool TFileHandle::OpenRegularForReading(const std::string& path) {
    // Without blocking: a named pipe would otherwise wait for a writer. A terminal named like a
    // picture must not become the program's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Pipes, devices and sockets have no error number of their own for this.
        lastError_ = st.st_mode == 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        // st was zeroed, so a mode of 0 means fstat failed and its errno applies. Otherwise
        // notRegular_ marks a device, pipe or socket, as distinct from a directory.
        notRegular_ = st.st_mode != 0 && !S_ISDIR(st.st_mode);
        ::close(fd);
        return false;
    }
    // Reads of a regular file do not wait anyway; clear the flag for plain blocking reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

// Same checks as OpenRegularForReading, relative to the folder's descriptor; O_NOFOLLOW makes a
// name that is a symbolic link fail instead of opening its target.
bool TFileHandle::OpenRegularInFolder(const TFolderHandle& folder, const std::string& name) {
    const int fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        lastError_ = st.st_mode == 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        notRegular_ = st.st_mode != 0 && !S_ISDIR(st.st_mode);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

// Gives an unnamed file a hidden name so PublishOver can rename it over an existing file, using
// the same descriptor link with the /proc fallback as Publish. Afterwards the file counts as
// named, so Publish and DropUnpublished treat it by that name.
bool TFileHandle::NameTemporarily() {
    if (!tempName_.empty()) return true;
    if (!unnamed_ || published_ || fd_ < 0) {
        lastError_ = EINVAL;
        return false;
    }
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".tobrenix-%d-%x.tmp", static_cast<int>(::getpid()), serial++);
        int r = ::linkat(fd_, "", folderFd_, name, AT_EMPTY_PATH);
        if (r != 0 && errno == ENOENT) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            r = ::linkat(AT_FDCWD, self.c_str(), folderFd_, name, AT_SYMLINK_FOLLOW);
        }
        if (r == 0) {
            tempName_ = name;
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) break;
    }
    lastError_ = errno;
    return false;
}

// Needs a temporary name, from CreateUnnamed's fallback or from NameTemporarily; renameat then
// replaces any existing file of that name in one step.
bool TFileHandle::PublishOver(const std::string& name) {
    if (tempName_.empty() || published_) {
        lastError_ = EINVAL;
        return false;
    }
    if (::renameat(folderFd_, tempName_.c_str(), folderFd_, name.c_str()) != 0) {
        lastError_ = errno;
        return false;
    }
    published_ = true;
    tempName_.clear();
    return true;
}

bool TFileHandle::Stat(TFileStamp& stamp) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    stamp = StampOf(st);
    return true;
}

TCreateResult TFileHandle::CreateNew(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        lastError_ = errno;
        return errno == EEXIST ? TCreateResult::Exists : TCreateResult::Failed;
    }
    fd_ = fd;
    return TCreateResult::Created;
}

// Reads until count bytes or end of file, retrying on EINTR; a short total means end of file and
// -1 an error.
int64_t TFileHandle::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::read(fd_, p + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            return -1;
        }
        if (n == 0) break;
        total += n;
    }
    return total;
}

// Bytes written before an error are returned so a partial write shows, with -1 only when nothing
// was written. A write that returns 0 is recorded as ENOSPC.
int64_t TFileHandle::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(fd_, p + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            return total > 0 ? total : -1;
        }
        if (n == 0) {
            lastError_ = ENOSPC;
            break;
        }
        total += n;
    }
    return total;
}

bool TFileHandle::Sync() {
    if (fd_ >= 0 && ::fsync(fd_) == 0) return true;
    // Without a descriptor the error is EBADF.
    lastError_ = fd_ >= 0 ? errno : EBADF;
    return false;
}

// Closing twice is harmless. The descriptor is forgotten even when close fails, and EINTR counts
// as success, since Linux releases the descriptor anyway.
bool TFileHandle::Close() {
    if (fd_ < 0) return true;
    const int r = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    DropUnpublished();
    if (r != 0 && error != EINTR) {
        lastError_ = error;
        return false;
    }
    return true;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

TLocalDateTime NowLocal() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    // Milliseconds come from the same clock reading as the seconds.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives the root folder.
    return (home && *home) ? std::string(home) : std::string("/");
}

}  // namespace tbx
