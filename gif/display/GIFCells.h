#pragma once
// Pictures in cells: many small animations on show at once. A picture's frames are composed as
// the painter composes them and fitted into a square cell by the viewing area's fit rules
// (averaged when reduced, whole multiples when enlarged, centred); a cell's frames are made once,
// on worker threads, nearest cell first, and kept within a memory budget, so a cell that plays
// again costs only drawing. Playing is a plain object driven by one timer of the caller's thread:
// given the time, it moves every cell that is due and says which changed and when to wake next.
//
// Threads: TCellWorkers and TCellStore may be used from any thread; making frames
// (MakeCellFrames, ReadCellFrames) is safe on any thread for a picture of its own; a player and
// the scheduler belong to the thread that drives them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

namespace tbx {

inline constexpr int kDefaultCellSide = 128;
// What the cells' frames may hold together (see TCellStore).
inline constexpr size_t kCellBudgetBytes = size_t(256) << 20;

// Where a w x h picture stands in a cell of side x side: the size FitScale gives it, centred.
struct TCellPlace {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TCellPlace&) const = default;
};
TCellPlace CellPlace(int w, int h, int side);

// The wait after a frame, in milliseconds. The painter's rules are the default; a source of
// another pace (the file's own, say) is passed in the options.
using TFrameDelaySource = std::function<int(const TGIFSubImage& frame)>;
// FrameDelayUnits (threaded) in DelayUnitMs units.
int PainterDelayMs(const TGIFSubImage& frame);

struct TCellOptions {
    int Side = kDefaultCellSide;
    // What transparent pixels, disposed areas and the cell around the picture show.
    TColor Background = clBlack;
    // None: PainterDelayMs.
    TFrameDelaySource Delay;
    // A pass whose frames would take more than this is kept as its first frame only (Capped).
    size_t MaxPassBytes = kCellBudgetBytes / 4;
};

struct TCellFrame {
    // Place.Width x Place.Height, 32 bits a pixel.
    std::unique_ptr<TBitmap> Pixels;
    int DelayMs = 0;
};

// What a cell shows of a picture: the first frame with pixels, or every frame with pixels of one
// pass in order, each as the painter shows it after that frame over the background, fitted.
struct TCellFrames {
    int Side = 0;
    TCellPlace Place;
    std::vector<TCellFrame> Frames;
    // Frames holds the whole pass (a still's one frame is its whole pass).
    bool Whole = false;
    // The pass was longer than MaxPassBytes: only its first frame is here.
    bool Capped = false;
    // Passes as the painter plays them (0: without end).
    int Passes = 1;
    // Frames with pixels in the picture, and one pass's duration at the delays above.
    int ShownFrames = 0;
    int64_t PassMs = 0;
    size_t Bytes() const;
};

// The cell's frames of a loaded picture (the first only unless whole). Fails as drawing fails
// (a screen beyond kMaxScreenPixels, a frame that cannot be decoded).
std::shared_ptr<const TCellFrames> MakeCellFrames(TGIFImage& image, const TCellOptions& options, bool whole);
// The same from a file, read for it: only the first frame is decoded when whole is false.
std::shared_ptr<const TCellFrames> ReadCellFrames(const std::string& path, const TCellOptions& options, bool whole);

// Draws the whole cell at (left, top): frame index of frames at its place, background around it
// (and in the whole cell when frames is none or has no frame).
void DrawCell(TCanvas& canvas, int left, int top, int side, const TCellFrames* frames, int index, TColor background);

// ---- playing ----

// Plays a cell's frames with their delays: each frame is due when the one before it was due plus
// that one's delay, so a late timer does not stretch the pass; a player more than a pass behind
// starts its count again from the time it is given. Passes come round as the painter's do.
class TCellPlayer {
public:
    TCellPlayer(std::shared_ptr<const TCellFrames> frames, int64_t now);
    const std::shared_ptr<const TCellFrames>& Frames() const { return frames_; }
    int Frame() const { return frame_; }
    // More frames are to come.
    bool Playing() const { return playing_; }
    // When the next frame is due (while Playing).
    int64_t Due() const { return due_; }
    // Shows the frame due at now; false when the frame on show stays.
    bool Advance(int64_t now);

private:
    std::shared_ptr<const TCellFrames> frames_;
    int frame_ = 0;
    int passesLeft_ = 0;
    bool playing_ = false;
    int64_t due_ = 0;
};

// Many players on one timer: the caller's thread asks with the time now, and arms its timer for
// the next wake-up. Not thread-safe: one thread drives it.
class TCellScheduler {
public:
    using TKey = uint64_t;
    // Plays frames in the cell key from now on, from its first frame, replacing what it played.
    void Play(TKey key, std::shared_ptr<const TCellFrames> frames, int64_t now);
    void Remove(TKey key);
    void Clear();
    const TCellPlayer* Find(TKey key) const;
    size_t Count() const { return players_.size(); }
    // Moves every player due by now to its frame due; changed gets (appended) the cells whose
    // frame changed, each once. Returns the next wake-up: the earliest time a frame is due, none
    // when nothing plays.
    std::optional<int64_t> Advance(int64_t now, std::vector<TKey>& changed);
    std::optional<int64_t> NextWake();

private:
    struct TEntry {
        std::unique_ptr<TCellPlayer> Player;
        uint64_t Generation = 0;
    };
    struct TDue {
        int64_t At;
        TKey Key;
        uint64_t Generation;
        bool operator>(const TDue& o) const { return At > o.At; }
    };
    void Schedule(TKey key, const TEntry& entry);
    std::unordered_map<TKey, TEntry> players_;
    std::priority_queue<TDue, std::vector<TDue>, std::greater<TDue>> due_;
    uint64_t generation_ = 0;
};

// ---- keeping and making ----

// The cells' frames by file, within a budget of bytes: beyond it the least recently seen go
// (Put and Find count as seen). A single entry larger than the budget is not kept. Players hold
// what they play, so a dropped entry's memory goes when its cell stops playing. Thread-safe.
class TCellStore {
public:
    explicit TCellStore(size_t budgetBytes = kCellBudgetBytes) : budget_(budgetBytes) {}
    void Put(const std::string& path, std::shared_ptr<const TCellFrames> frames);
    std::shared_ptr<const TCellFrames> Find(const std::string& path);
    void Seen(const std::string& path);
    void Drop(const std::string& path);
    void Clear();
    size_t HeldBytes() const;
    size_t Count() const;
    size_t Budget() const { return budget_; }

private:
    void Trim();  // under m_
    using TList = std::list<std::pair<std::string, std::shared_ptr<const TCellFrames>>>;
    mutable std::mutex m_;
    const size_t budget_;
    size_t held_ = 0;
    TList order_;  // most recently seen first
    std::unordered_map<std::string, TList::iterator> index_;
};

// A cell made (or not) by the workers.
struct TCellReady {
    std::string Path;
    // None when the file could not be read or shown.
    std::shared_ptr<const TCellFrames> Frames;
    // Why not: the error's message.
    std::string Error;
};

// One worker a core.
int DefaultCellWorkers();

// Worker threads that read files and make their cells' frames, nearest first: every cell asked
// for gets its first frame before any pass is made, each stage in the order of the priorities
// given (smaller first). What is made goes into the store and to the ready list.
class TCellWorkers {
public:
    TCellWorkers(TCellOptions options, int workers = DefaultCellWorkers(), size_t budgetBytes = kCellBudgetBytes);
    ~TCellWorkers();
    TCellWorkers(const TCellWorkers&) = delete;
    TCellWorkers& operator=(const TCellWorkers&) = delete;

    // Asks for the file's cell: its first frame, then, with whole, its pass. A cell the store
    // holds (whole, when that is asked) is ready at once; asking again changes the priority.
    void Request(const std::string& path, int priority, bool whole);
    // Forgets what was asked for the file and not begun (a cell that left the view).
    void Cancel(const std::string& path);
    void CancelAll();
    // The cells made since the last call, in the order they were made.
    std::vector<TCellReady> TakeReady();
    // Runs on a worker whenever a cell is ready (the window wakes its loop with it); set before
    // the first request.
    void SetReadyHook(std::function<void()> hook);
    // Waits until nothing is asked for or being made.
    void WaitIdle();
    TCellStore& Store() { return store_; }
    const TCellOptions& Options() const { return options_; }
    int Workers() const { return static_cast<int>(threads_.size()); }

private:
    struct TJob {
        int Stage = 0;  // 0: the first frame, 1: the pass
        int Priority = 0;
        uint64_t Order = 0;
        bool Whole = false;
    };
    using TQueueKey = std::tuple<int, int, uint64_t, std::string>;
    void Work();
    void Enqueue(const std::string& path, const TJob& job);  // under m_
    void Unqueue(const std::string& path);                   // under m_
    void Deliver(TCellReady ready);

    const TCellOptions options_;
    TCellStore store_;
    std::mutex m_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::map<std::string, TJob> jobs_;
    std::set<TQueueKey> queue_;
    std::vector<TCellReady> ready_;
    std::function<void()> hook_;
    uint64_t order_ = 0;
    int running_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// ---- the contact sheet ----

struct TContactSheetOptions {
    int Side = kDefaultCellSide;
    int Columns = 8;
    TColor Background = clBlack;
    int Workers = DefaultCellWorkers();
};

// The first frames of the files, each fitted and centred in its cell over the background, the
// cells left to right and top to bottom in the order given, Columns to a row (fewer when there
// are fewer files). A file that cannot be read leaves its cell in the background colour; failed
// gets (index, message) of each such file.
std::unique_ptr<TBitmap> ContactSheet(const std::vector<std::string>& files, const TContactSheetOptions& options,
                                      std::vector<std::pair<int, std::string>>* failed = nullptr);

}  // namespace tbx
