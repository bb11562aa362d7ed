#include "app/EntryView.h"

#include <sys/stat.h>

#include "platform/FileSystem.h"

namespace tbx {

bool TEntryViewer::StampOf(const std::string& path, TStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
             int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

TEntryView TEntryViewer::Load(const std::string& path) {
    TStamp stamp;
    const bool stamped = StampOf(path, stamp);
    if (stamped && last_.Picture && path == lastPath_ && stamp == lastStamp_) return last_;
    last_ = {};
    lastPath_.clear();
    auto picture = std::make_shared<TGIFImage>();
    picture->LoadFromPath(path);
    picture->SetAnimated(true);
    picture->ChangeTransparent(true);
    TEntryView view;
    view.Width = picture->PictureWidth();
    view.Height = picture->PictureHeight();
    view.Frames = picture->Frames->Count();
    // Looked up after the load, as the directory lists it; a file removed meanwhile shows 0.
    TSearchRec entry;
    view.Size = FindEntry(path, faAnyFile, entry) ? entry.Size : 0;
    view.Picture = std::move(picture);
    if (stamped) {
        last_ = view;
        lastPath_ = path;
        lastStamp_ = stamp;
    }
    return view;
}

}  // namespace tbx
