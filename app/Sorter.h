#pragma once
// The sorter's commands as far as they need no window: which folder strings name a folder of the
// file system, the frame-count classification of found files (on the calling thread, or with
// worker threads counting ahead of it), and the wording of error reports.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gif/display/GIFPlayback.h"
#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace tbx {

class TGIFImage;
class TIndex;

// A folder tree answers a name that is no path for nodes outside the file system (the computer
// itself). Such a name must never reach the file system, where it would resolve against the
// working directory; only absolute paths name folders.
inline bool IsFileSystemFolder(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

// A file the pass could not read: it vanished, access to it is denied, it is a folder, a pipe or
// a device, or reading it failed. Reason is the system's account of it, without the path.
struct TUnreadFile {
    std::string Path;
    std::string Reason;
    bool operator==(const TUnreadFile&) const = default;
};

// Whether a failure of the counting load is one of the file itself (it could not be opened or
// read) rather than of its GIF data: such a file is skipped and listed, and the pass goes on.
bool IsUnreadableFailure(const std::exception& failure);
// The reason of such a failure of path, without the path its message may name.
std::string UnreadReason(const std::exception& failure, const std::string& path);

// Loads every name of found into one picture, counting its frames without decoding them
// (LoadFramesOnlyFromPath), and appends those with more than two frames to animated. Files the
// GIF reader rejects (GIFException, EAbstractError) are skipped; files that cannot be opened or
// read are skipped too and returned, in order. Any other failure ends the pass and propagates.
// afterEachFile runs after every classified or skipped file.
std::vector<TUnreadFile> ClassifyAnimated(const TStringList& found, TStringList& animated,
                                          const std::function<void()>& afterEachFile);

// ---- the pass with workers ----

// The counting load's outcome for one file: its frame count and facts, read from the same
// load, or the exception it raised (the same object, so the same class and message).
struct TFrameCount {
    int Frames = 0;
    TFileFacts Facts;
    std::exception_ptr Failure;
    // The file as it was while it was counted, when it did not change meanwhile.
    std::optional<TFileVersion> Stamp;
};

// The counting load of one file into image: its count and facts, or whatever it raised.
TFrameCount CountFrames(TGIFImage& image, const std::string& path);

// Counts the frames of names[0], names[1], ... with LoadFramesOnlyFromPath on worker threads,
// each with a picture of its own, at most `ahead` names in front of the one whose count was
// taken last; Next hands the counts out in order. Memory does not grow with the number of names.
//
// A count made ahead is handed out only if it is what counting the file at the moment of Next
// would give: the file must be the same (device, inode, size, change and modification times)
// before and after the worker counted it and when Next takes it, and the outcome a count or a
// failure the pass skips (GIFException, EAbstractError). Otherwise Next counts the file again on
// the calling thread, so a file removed, replaced or rewritten since (or one that cannot be
// opened) gives the outcome of the moment the pass reaches it.
//
// names must not change while the counter lives. The destructor stops the workers (each ends
// after the file it is counting) and joins them.
class TFrameCountAhead {
public:
    // workers 0 counts every name on the calling thread, in Next.
    TFrameCountAhead(const TStringList& names, int workers, int ahead);
    ~TFrameCountAhead();
    TFrameCountAhead(const TFrameCountAhead&) = delete;
    TFrameCountAhead& operator=(const TFrameCountAhead&) = delete;

    // The count of the next name in order. When it is not in within waitMs milliseconds (waitMs
    // < 0: no limit), nothing; call again. Not past the last name.
    std::optional<TFrameCount> Next(int waitMs);
    // The index of the name Next hands out next.
    int Position() const { return static_cast<int>(taken_); }
    // Ends the workers after the file each is counting, and joins them. Next is not called after.
    void Stop();
    // The worker threads that were started.
    int Workers() const { return static_cast<int>(threads_.size()); }
    // The names handed to workers so far (at most Position() + ahead).
    int Claimed();

private:
    struct TSlot {
        bool Ready = false;
        TFrameCount Count;
        bool Skippable = false;  // the failure is one the pass skips
    };
    static TSlot CountOne(TGIFImage& image, const std::string& path);
    TFrameCount CountHere(const std::string& path);
    void Work();

    const std::vector<std::string>& names_;
    const size_t ahead_;
    std::unique_ptr<TGIFImage> here_;  // the calling thread's picture, made when first needed

    std::mutex mutex_;
    std::condition_variable room_;     // workers wait for a free slot
    std::condition_variable counted_;  // Next waits for its slot
    std::vector<TSlot> slots_;         // name i in slot i % ahead_
    size_t claimed_ = 0;               // names handed to workers
    size_t taken_ = 0;                 // names handed out by Next (written by Next's thread only)
    int live_ = 0;                     // workers that have not ended
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// How a pass ended.
enum class TPassEnd { Finished, Stopped };

struct TPassOptions {
    // Worker threads counting ahead of the pass; 0 counts every file on the calling thread.
    int Workers = 0;
    // Files counted ahead of the pass at most; 0 takes 256 a worker.
    int Ahead = 0;
    // Runs after every file, classified or skipped, and every WaitSliceMs while the pass waits
    // for the next file's count; answers whether the pass goes on.
    std::function<bool()> Pump;
    int WaitSliceMs = 100;
    // Runs for every file the reader accepted, with its index in found and its facts, before
    // the file is counted as animated or not.
    std::function<void(int, const TFileFacts&)> Facts;
    // What earlier passes learnt, kept between runs: files it knows unchanged are not read, and
    // what the pass reads goes into it. The outcome is the same with or without it.
    TIndex* Index = nullptr;
};

struct TPassResult {
    TPassEnd End = TPassEnd::Finished;
    int Files = 0;    // files classified or skipped
    int Skipped = 0;  // files the reader rejected
    // Files that could not be opened or read, in the order of found (not among Skipped).
    std::vector<TUnreadFile> Unread;
};

// The pass of ClassifyAnimated, the same files in the same order with the same outcomes, with
// the counting done by workers ahead of it (TFrameCountAhead), and a pump that can stop it. A
// failure that ends the pass propagates as in ClassifyAnimated; no later file's count is used.
// The workers are stopped and joined however the pass ends.
TPassResult ClassifyAnimated(const TStringList& found, TStringList& animated, const TPassOptions& options);

// One worker a core.
int DefaultPassWorkers();
// Worker threads of all passes that have not ended yet.
int RunningPassWorkers();

// The text of the default error report: the message, with a full stop added when its last byte
// comes after '.' (so a letter gets one, "!" or a blank does not).
std::string ErrorReportText(std::string message);

}  // namespace tbx
