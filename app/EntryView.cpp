/*
 * Loads GIF files into pictures ready for viewing and remembers the last one, keyed by path and a
 * stat stamp, so an unchanged file is handed out again without being read. Load reads on the
 * calling thread. Show does the same for small files, but for large ones it returns the first
 * frame alone and starts a self-freeing worker for the whole file. The viewer and the worker's
 * termination handler share a TPending. Forget marks it, and every Load, Show and the destructor
 * calls Forget first, so only the newest whole load reports.
 */
#include "app/EntryView.h"

#include <sys/stat.h>

#include "gif/GIFReader.h"
#include "platform/FileSystem.h"
#include "platform/Threads.h"

namespace tbx {

namespace {

// The picture as the window shows it, with its numbers.
TEntryView ViewOf(std::shared_ptr<TGIFImage> picture, const std::string& path) {
    // Both are set before the view is made, so every picture handed out, cached or not, is ready
    // to play.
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
    return view;
}

}  // namespace

// Held by both the viewer and the termination handler, so the handler can still read Forgotten
// after the viewer has dropped it or been destroyed.
struct TEntryViewer::TPending {
    bool Forgotten = false;
    TLoaded Loaded;
};

namespace {

// The whole load of a file shown by its first frame. It frees itself; what it made reaches the
// main thread in its termination step.
class TWholeLoad final : public TThread {
public:
    explicit TWholeLoad(std::string path) : TThread(true), Path(std::move(path)) { FreeOnTerminate = true; }
    const std::string Path;
    std::shared_ptr<TGIFImage> Picture;
    std::exception_ptr Error;

protected:
    // Every exception is caught and kept, so a failure reaches the main thread through Error
    // instead of leaving the worker.
    void Execute() override {
        try {
            auto picture = std::make_shared<TGIFImage>();
            picture->LoadFromPath(Path);
            Picture = std::move(picture);
        } catch (...) {
            Error = std::current_exception();
        }
    }
};

}  // namespace

TEntryViewer::~TEntryViewer() { Forget(); }

void TEntryViewer::Forget() {
    if (pending_) pending_->Forgotten = true;
    pending_.reset();
}

bool TEntryViewer::StampOf(const std::string& path, TStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
             int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

TEntryView TEntryViewer::Load(const std::string& path) {
    Forget();
    TStamp stamp;
    const bool stamped = StampOf(path, stamp);
    if (stamped && last_.Picture && path == lastPath_ && stamp == lastStamp_) return last_;
    // Cleared before reading, so a load that throws leaves nothing cached.
    last_ = {};
    lastPath_.clear();
    auto picture = std::make_shared<TGIFImage>();
    picture->LoadFromPath(path);
    TEntryView view = ViewOf(std::move(picture), path);
    if (stamped) {
        last_ = view;
        lastPath_ = path;
        lastStamp_ = stamp;
    }
    return view;
}

TEntryView TEntryViewer::Show(const std::string& path, TLoaded loaded) {
    TStamp stamp;
    const bool stamped = StampOf(path, stamp);
    if (!stamped || stamp.Size < FirstFrameFromBytes || (last_.Picture && path == lastPath_ && stamp == lastStamp_))
        return Load(path);
    Forget();
    last_ = {};
    lastPath_.clear();
    auto first = std::make_shared<TGIFImage>();
    LoadFirstFrameFromPath(*first, path);
    TEntryView view = ViewOf(std::move(first), path);
    view.Frames = -1;

    auto pending = std::make_shared<TPending>();
    pending->Loaded = std::move(loaded);
    pending_ = pending;
    auto* worker = new TWholeLoad(path);
    // Runs on the main thread, as the viewer's own calls do.
    worker->OnTerminate = [this, pending, stamp](TThread* sender) {
        auto* whole = static_cast<TWholeLoad*>(sender);
        if (pending->Forgotten) return;
        pending_.reset();
        const TLoaded tell = std::move(pending->Loaded);
        if (whole->Error) {
            if (tell) tell({}, whole->Error);
            return;
        }
        TEntryView view = ViewOf(std::move(whole->Picture), whole->Path);
        TStamp now;
        // Cached only if the file still has the stamp taken when Show began; a file changed during
        // the load is shown but not remembered.
        if (StampOf(whole->Path, now) && now == stamp) {
            last_ = view;
            lastPath_ = whole->Path;
            lastStamp_ = stamp;
        }
        if (tell) tell(view, nullptr);
    };
    worker->Start();
    return view;
}

}  // namespace tbx
