#pragma once
// Viewing a list entry, as far as it needs no window: the file loaded into a picture that is ready
// to be shown (animated, transparent), with the numbers the window shows beside it.

#include <cstdint>
#include <exception>
#include <functional>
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
    // -1 while only the first frame is loaded (TEntryViewer::Show).
    int Frames = 0;
    // The file's size in bytes, all 64 bits of it; 0 when the file is gone again.
    int64_t Size = 0;
};

class TEntryViewer {
public:
    // What Show is told when the whole load on the worker has ended: the whole view, or the load's
    // error (the view is then empty).
    using TLoaded = std::function<void(const TEntryView& view, std::exception_ptr error)>;

    TEntryViewer() = default;
    TEntryViewer(const TEntryViewer&) = delete;
    TEntryViewer& operator=(const TEntryViewer&) = delete;
    // A whole load still running is forgotten: it ends on its own and tells nobody.
    ~TEntryViewer();

    // Loads the file at path for show. The same file asked for again while it is unchanged (the
    // same device, inode, size and modification time) is not read again: the picture loaded last
    // is handed out once more. A failure to load raises the load's error and forgets that picture.
    TEntryView Load(const std::string& path);

    // Files of at least this many bytes are shown by their first frame first (a long animation
    // takes long to load whole, and the window is not to wait for it).
    static constexpr int64_t kFirstFrameFromBytes = int64_t(1) << 20;
    int64_t FirstFrameFromBytes = kFirstFrameFromBytes;

    // As Load for a file smaller than FirstFrameFromBytes or the same unchanged file again. A
    // larger file gives a view of its first frame read alone (Frames -1), and its whole load runs
    // on a worker; loaded runs on the main thread when that load ends, unless another Show, a
    // Load or the viewer's end came first. A failure to read the first frame is raised here.
    TEntryView Show(const std::string& path, TLoaded loaded);
    // The whole load running for Show, if any, tells nobody when it ends.
    void Forget();

private:
    struct TPending;

    struct TStamp {
        uint64_t Device = 0, Inode = 0;
        int64_t Size = -1, ModifiedNs = 0;
        bool operator==(const TStamp&) const = default;
    };
    static bool StampOf(const std::string& path, TStamp& stamp);

    std::string lastPath_;
    TStamp lastStamp_;
    TEntryView last_;
    // The whole load on a worker, shared with it; only the main thread reads or changes it.
    std::shared_ptr<TPending> pending_;
};

}  // namespace tbx
