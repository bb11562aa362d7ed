#include "app/Search.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace tbx {
namespace {

// Selections of the enumeration: every entry except folders, and every entry.
constexpr int kFilesOnly = faReadOnly | faHidden | faSysFile | faVolumeID | faArchive;  // 47
constexpr int kEverything = kFilesOnly | faDirectory;                                  // 63

struct TPass {
    std::set<TFileIdentity> searched;
    std::map<uint64_t, bool> pseudoDevices;  // whether a device holds a pseudo file system
    const std::function<bool()>& goOn;
    bool stopped = false;
};

void SearchLevel(TStringList& list, const std::string& folder, const TMask& mask, TPass& pass, bool start) {
    // Links to folders are followed, but no folder is searched twice in one pass: a link back up
    // the tree would otherwise never end, and one to a sibling would list its files twice.
    TFileIdentity identity;
    if (!GetFileIdentity(folder, identity) || pass.searched.count(identity) != 0) return;
    // The kernel's own file systems (/proc, /sys, /dev...) hold no pictures; their entries alias
    // other files and vanish with processes. Only the folder the search starts in is read there.
    if (!start) {
        auto known = pass.pseudoDevices.find(identity.Device);
        if (known == pass.pseudoDevices.end())
            known = pass.pseudoDevices.emplace(identity.Device, IsPseudoFileSystem(folder)).first;
        if (known->second) return;
    }
    pass.searched.insert(identity);

    // One read of the folder serves both passes over it (the files that match, then the
    // subfolders); both keep the enumeration's name order.
    std::vector<TSearchRec> entries;
    const bool read = FindEntries(folder + "*", kEverything, entries);
    if (read)
        for (const auto& e : entries)
            if (AttributesSelected(e.Attr, kFilesOnly) && mask.Matches(e.Name)) list.Add(folder + e.Name);
    if (pass.goOn && !pass.goOn()) pass.stopped = true;
    if (!read || pass.stopped) return;

    std::vector<std::string> subfolders;
    for (const auto& e : entries)
        if ((e.Attr & faDirectory) && e.Name[0] != '.') subfolders.push_back(folder + e.Name + '/');
    entries.clear();
    entries.shrink_to_fit();

    for (const auto& sub : subfolders) {
        SearchLevel(list, sub, mask, pass, false);
        if (pass.stopped) return;
    }
}

}  // namespace

std::string FolderString(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void SearchWithSubfolders(TStringList& list, std::string folder, const std::string& mask,
                          const std::function<bool()>& goOn) {
    TPass pass {{}, {}, goOn};
    SearchLevel(list, FolderString(std::move(folder)), TMask(mask), pass, true);
}

void SearchFolder(TStringList& list, const std::string& folder, const std::string& mask) {
    std::vector<TSearchRec> entries;
    FindEntries(folder + mask, kEverything, entries);
    for (const auto& e : entries) list.Add(folder + e.Name);
}

}  // namespace tbx
