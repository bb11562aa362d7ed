#pragma once
// Viewing a list entry, as far as it needs no window: the file loaded into a picture that is ready
// to be shown (animated, transparent), with the numbers the window shows beside it.

#include <cstdint>
#include <memory>
#include <string>

#include "gif/GIFImage.h"

namespace tbx {

struct TEntryView {
    // The picture to copy into the viewing control; shared with the viewer, which may hand the
    // same picture out again.
    std::shared_ptr<TGIFImage> Picture;
    int Width = 0;
    int Height = 0;
    int Frames = 0;
    // The file's size in bytes, all 64 bits of it; 0 when the file is gone again.
    int64_t Size = 0;
};

class TEntryViewer {
public:
    // Loads the file at path for show. The same file asked for again while it is unchanged (the
    // same device, inode, size and modification time) is not read again: the picture loaded last
    // is handed out once more. A failure to load raises the load's error and forgets that picture.
    TEntryView Load(const std::string& path);

private:
    struct TStamp {
        uint64_t Device = 0, Inode = 0;
        int64_t Size = -1, ModifiedNs = 0;
        bool operator==(const TStamp&) const = default;
    };
    static bool StampOf(const std::string& path, TStamp& stamp);

    std::string lastPath_;
    TStamp lastStamp_;
    TEntryView last_;
};

}  // namespace tbx
