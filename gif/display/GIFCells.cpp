// Cells: frames composed and fitted, their players on one timer, the store, the workers and the
// contact sheet.

#include "gif/display/GIFCells.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "gif/GIFEngine.h"
#include "gif/GIFLimits.h"
#include "gif/GIFMessages.h"
#include "gif/GIFReader.h"
#include "gif/display/GIFComposer.h"
#include "gif/display/GIFDisplay.h"
#include "gif/display/GIFPainter.h"
#include "gif/display/GIFPlayback.h"
#include "gif/display/GIFScale.h"
#include "platform/Exceptions.h"

namespace tbx {

// ---- frames ----

TCellPlace CellPlace(int w, int h, int side) {
    // Any non-positive width, height or side returns the default place untouched. Otherwise the
    // fitted size is clamped to the side and centred. For example, if the fitted size is 64 x 32
    // in a side of 64, Left is 0 and Top is (64 - 32) / 2 = 16.
    TCellPlace place;
    if (w <= 0 || h <= 0 || side <= 0) return place;
    ShownSize(w, h, FitScale(w, h, side, side), place.Width, place.Height);
    place.Width = std::min(place.Width, side);
    place.Height = std::min(place.Height, side);
    place.Left = (side - place.Width) / 2;
    place.Top = (side - place.Height) / 2;
    return place;
}

// The frame's delay in units, as FrameDelayUnits gives it with its flag set, turned into
// milliseconds by DelayUnitMs.
int PainterDelayMs(const TGIFSubImage& frame) { return FrameDelayUnits(frame, true) * DelayUnitMs; }

// The store sizes entries with this figure, both when it adds them and when it drops them. It
// counts the vector's capacity rather than its size, and each fitted bitmap as its rows times its
// row bytes.
size_t TCellFrames::Bytes() const {
    size_t bytes = sizeof(TCellFrames) + Frames.capacity() * sizeof(TCellFrame);
    for (const TCellFrame& f : Frames)
        if (f.Pixels) bytes += sizeof(TBitmap) + size_t(f.Pixels->RowBytes()) * size_t(f.Pixels->Height());
    return bytes;
}

namespace {

// The natural-size picture fitted to place's size: averaged when reduced, whole multiples with
// nearest neighbour when enlarged.
std::unique_ptr<TBitmap> Fit(TBitmap& natural, const TCellPlace& place) {
    // There are three cases. An equal size is copied row by row at 4 bytes a pixel. Any dimension
    // smaller than the natural picture goes through ReduceInto. Only a picture no smaller in both
    // directions is stretched.
    auto out = std::make_unique<TBitmap>(place.Width, place.Height, TPixelFormat::pf32bit);
    const TRect all {0, 0, place.Width, place.Height};
    if (place.Width == natural.Width() && place.Height == natural.Height()) {
        for (int y = 0; y < place.Height; ++y) std::memcpy(out->Row32(y), natural.Row32(y), size_t(place.Width) * 4);
    } else if (place.Width < natural.Width() || place.Height < natural.Height()) {
        ReduceInto(natural, out->Canvas(), all);
    } else {
        out->Canvas().StretchDraw(all, natural);
    }
    return out;
}

}  // namespace

// All frames compose in turn on one natural-size canvas, so each frame is painted over what the
// earlier frames and their disposals left. Each frame is then fitted into its own bitmap. With
// whole false, only the first shown frame is made.
std::shared_ptr<const TCellFrames> MakeCellFrames(TGIFImage& image, const TCellOptions& options, bool whole) {
    auto cell = std::make_shared<TCellFrames>();
    cell->Side = options.Side;
    const int pw = image.PictureWidth(), ph = image.PictureHeight();
    const int count = image.Frames->Count();
    const TAnimationFacts facts = AnimationFacts(image);
    cell->Passes = facts.Passes;
    cell->ShownFrames = facts.ShownFrames;
    const TFrameDelaySource& delay = options.Delay;
    // PassMs sums the delays of non-empty frames only, using the caller's delay source when one is
    // given.
    for (int i = 0; i < count; ++i)
        if (!image.Frames->Item(i)->IsEmpty()) cell->PassMs += delay ? delay(*image.Frames->Item(i)) : PainterDelayMs(*image.Frames->Item(i));
    cell->Place = CellPlace(pw, ph, options.Side);
    // Nothing to show or no room: no frames are made, and the cell counts as whole so no pass is
    // ever asked for.
    if (cell->ShownFrames == 0 || pw <= 0 || ph <= 0 || options.Side <= 0) {
        cell->Whole = true;
        return cell;
    }
    // The natural-size bitmap is checked against the screen limits before it is allocated.
    CheckScreenSize(pw, ph);
    TBitmap natural(pw, ph, TPixelFormat::pf32bit);
    TCanvas& canvas = natural.Canvas();
    canvas.Brush.Color = options.Background;
    canvas.FillRect(canvas.ClipRect());
    // One pass from the background, as a threaded painter composes it over the viewer's ground.
    const auto paint = static_cast<uint16_t>((image.PaintOptions | PaintAnimate | PaintTransparent) &
                                             ~(PaintThreaded | PaintRepeat | PaintRepeatForever | PaintTile | PaintDirect |
                                               PaintCheckSurface | PaintClearEachPass));
    TGIFFrameComposer composer(image, canvas, canvas.ClipRect(), paint, ResolveBackground(image, options.Background));
    // The first frame has no earlier disposal to apply.
    uint8_t last = DoNotDispose;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& frame = *image.Frames->Item(i);
        if (frame.IsEmpty()) continue;
        const uint8_t disposal = FrameDisposalOf(frame);
        composer.PaintFrame(i, disposal, last);
        last = disposal;
        // The frame's own bitmap and mask are released once the frame is painted onto the shared
        // canvas.
        frame.DropFrameBitmap();
        frame.DropMask();
        TCellFrame made;
        made.Pixels = Fit(natural, cell->Place);
        made.DelayMs = delay ? delay(frame) : PainterDelayMs(frame);
        bytes += size_t(made.Pixels->RowBytes()) * size_t(made.Pixels->Height());
        // The first frame is always kept, whatever its size. For example, with MaxPassBytes 1000
        // and 400-byte frames, the third frame brings the total to 1200, so only the first frame
        // is kept and the cell is marked Capped.
        if (!cell->Frames.empty() && bytes > options.MaxPassBytes) {
            cell->Frames.resize(1);
            cell->Capped = true;
            break;
        }
        cell->Frames.push_back(std::move(made));
        if (!whole) break;
    }
    cell->Frames.shrink_to_fit();
    // A cell is whole only when every shown frame was made. Capped cells are never whole, and
    // Request treats them as final.
    cell->Whole = !cell->Capped && int(cell->Frames.size()) == cell->ShownFrames;
    return cell;
}

// The image is local, so only the fitted bitmaps in the result outlive the call.
std::shared_ptr<const TCellFrames> ReadCellFrames(const std::string& path, const TCellOptions& options, bool whole) {
    TGIFImage image;
    if (whole)
        image.LoadFromPath(path);
    else
        LoadFirstShownFromPath(image, path);
    return MakeCellFrames(image, options, whole);
}

void DrawCell(TCanvas& canvas, int left, int top, int side, const TCellFrames* frames, int index, TColor background) {
    canvas.Brush.Color = background;
    // A null frame set or an index out of range leaves the cell filled with the background.
    const TBitmap* pixels = frames && index >= 0 && index < int(frames->Frames.size()) ? frames->Frames[size_t(index)].Pixels.get() : nullptr;
    if (!pixels) {
        canvas.FillRect({left, top, left + side, top + side});
        return;
    }
    const TCellPlace& p = frames->Place;
    // The top and bottom strips span the full side, and the left and right strips only the
    // picture's rows, so no pixel is filled twice.
    const int x0 = left + p.Left, y0 = top + p.Top, x1 = x0 + p.Width, y1 = y0 + p.Height;
    // The ground around the picture only: the picture covers the rest.
    canvas.FillRect({left, top, left + side, y0});
    canvas.FillRect({left, y1, left + side, top + side});
    canvas.FillRect({left, y0, x0, y1});
    canvas.FillRect({x1, y0, left + side, y1});
    canvas.Draw(x0, y0, *pixels);
}

// ---- playing ----

TCellPlayer::TCellPlayer(std::shared_ptr<const TCellFrames> frames, int64_t now) : frames_(std::move(frames)), due_(now) {
    // A player without frames keeps its initial state, and due_ stays at now.
    if (!frames_ || frames_->Frames.empty()) return;
    // Only a whole cell with at least two frames animates. A first-frame-only cell stays on frame
    // 0.
    playing_ = frames_->Whole && frames_->Frames.size() > 1;
    passesLeft_ = frames_->Passes;
    // Frame 0 is shown first, so the first advance falls due after its delay.
    due_ = now + frames_->Frames[0].DelayMs;
}

// Several frames may be stepped in one call, one for each delay that has elapsed. The result says
// whether the shown frame changed.
bool TCellPlayer::Advance(int64_t now) {
    const int before = frame_;
    const int count = static_cast<int>(frames_ ? frames_->Frames.size() : 0);
    // For example, with PassMs 500, due_ 1000 and now 2000, the gap of at least one pass resets
    // due_ to 2000, so one frame is shown instead of a burst.
    while (playing_ && due_ <= now) {
        // Far behind (the timer was held up): the count starts again from now.
        if (now - due_ >= std::max<int64_t>(frames_->PassMs, 1)) due_ = now;
        if (frame_ + 1 < count) {
            ++frame_;
        } else {
            // A Passes value of 0 loops forever. With 3, the count goes 3, 2, 1, 0 at the ends of
            // passes, and play stops on the last frame of the third pass.
            if (passesLeft_ > 0 && --passesLeft_ == 0) {
                playing_ = false;
                break;
            }
            frame_ = 0;
        }
        due_ += frames_->Frames[size_t(frame_)].DelayMs;
    }
    return frame_ != before;
}

void TCellScheduler::Schedule(TKey key, const TEntry& entry) {
    // Only playing players enter the heap. Each entry carries the generation it was made under.
    if (entry.Player->Playing()) due_.push({entry.Player->Due(), key, entry.Generation});
}

void TCellScheduler::Play(TKey key, std::shared_ptr<const TCellFrames> frames, int64_t now) {
    TEntry& entry = players_[key];
    entry.Player = std::make_unique<TCellPlayer>(std::move(frames), now);
    // A fresh generation makes every heap entry left by an earlier player under this key stale.
    entry.Generation = ++generation_;
    Schedule(key, entry);
}

// Heap entries for the key stay behind. Advance and NextWake skip them because the key is no
// longer found.
void TCellScheduler::Remove(TKey key) { players_.erase(key); }

void TCellScheduler::Clear() {
    players_.clear();
    due_ = {};
}

const TCellPlayer* TCellScheduler::Find(TKey key) const {
    const auto it = players_.find(key);
    return it == players_.end() ? nullptr : it->second.Player.get();
}

std::optional<int64_t> TCellScheduler::Advance(int64_t now, std::vector<TKey>& changed) {
    // Stale entries are skipped when popped. Each live entry advances its player and is pushed
    // again with the player's new due time.
    while (!due_.empty() && due_.top().At <= now) {
        const TDue d = due_.top();
        due_.pop();
        const auto it = players_.find(d.Key);
        // Removed or replaced since it was scheduled.
        if (it == players_.end() || it->second.Generation != d.Generation) continue;
        if (it->second.Player->Advance(now)) changed.push_back(d.Key);
        Schedule(d.Key, it->second);
    }
    return NextWake();
}

// Stale entries at the top are discarded, so the time returned belongs to a player that is still
// scheduled. It returns nullopt when nothing is playing.
std::optional<int64_t> TCellScheduler::NextWake() {
    while (!due_.empty()) {
        const TDue& d = due_.top();
        const auto it = players_.find(d.Key);
        if (it != players_.end() && it->second.Generation == d.Generation) return d.At;
        due_.pop();
    }
    return std::nullopt;
}

// ---- the store ----

void TCellStore::Put(const std::string& path, std::shared_ptr<const TCellFrames> frames) {
    const std::lock_guard lock(m_);
    // A replaced entry gives back its bytes first, so held_ keeps counting only stored cells.
    if (const auto it = index_.find(path); it != index_.end()) {
        held_ -= it->second->second->Bytes();
        order_.erase(it->second);
        index_.erase(it);
    }
    // A cell larger than the whole budget is not stored, and any older entry for the path is
    // already gone. With a budget of 0 nothing is ever kept, since Bytes never falls below
    // sizeof(TCellFrames).
    if (!frames || frames->Bytes() > budget_) return;
    held_ += frames->Bytes();
    // The front is the most recently used entry, and Trim drops from the back.
    order_.emplace_front(path, std::move(frames));
    index_[path] = order_.begin();
    Trim();
}

std::shared_ptr<const TCellFrames> TCellStore::Find(const std::string& path) {
    const std::lock_guard lock(m_);
    const auto it = index_.find(path);
    if (it == index_.end()) return nullptr;
    // The list is least recently used. splice keeps the iterator stored in index_ valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

// Marks the path as used without handing out its frames.
void TCellStore::Seen(const std::string& path) {
    const std::lock_guard lock(m_);
    if (const auto it = index_.find(path); it != index_.end()) order_.splice(order_.begin(), order_, it->second);
}

void TCellStore::Drop(const std::string& path) {
    const std::lock_guard lock(m_);
    if (const auto it = index_.find(path); it != index_.end()) {
        held_ -= it->second->second->Bytes();
        order_.erase(it->second);
        index_.erase(it);
    }
}

void TCellStore::Clear() {
    const std::lock_guard lock(m_);
    order_.clear();
    index_.clear();
    held_ = 0;
}

size_t TCellStore::HeldBytes() const {
    const std::lock_guard lock(m_);
    return held_;
}

size_t TCellStore::Count() const {
    const std::lock_guard lock(m_);
    return order_.size();
}

// Called with m_ held. It drops the least recently used entries until held_ fits the budget.
void TCellStore::Trim() {
    while (held_ > budget_ && !order_.empty()) {
        held_ -= order_.back().second->Bytes();
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

// ---- the workers ----

int DefaultCellWorkers() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// At least one thread is started. If a later thread fails to start, the ones already running are
// kept; only a failure on the first thread propagates.
TCellWorkers::TCellWorkers(TCellOptions options, int workers, size_t budgetBytes)
    : options_(std::move(options)), store_(budgetBytes) {
    for (int i = 0; i < std::max(1, workers); ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (...) {
            if (threads_.empty()) throw;
            break;
        }
    }
}

// Workers check stop_ before taking a job, so queued jobs are abandoned while jobs already running
// finish and are delivered.
TCellWorkers::~TCellWorkers() {
    {
        const std::lock_guard lock(m_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

// Deliver copies the hook under the lock and calls it outside, so the hook may call TakeReady or
// Request without deadlock.
void TCellWorkers::SetReadyHook(std::function<void()> hook) {
    const std::lock_guard lock(m_);
    hook_ = std::move(hook);
}

// Called with m_ held. Work takes queue_.begin(), so Stage ranks first and every first-frame job
// (stage 0) sorts before any pass (stage 1).
void TCellWorkers::Enqueue(const std::string& path, const TJob& job) {
    jobs_[path] = job;
    queue_.emplace(job.Stage, job.Priority, job.Order, path);
}

// The queue entry is found by rebuilding its tuple from jobs_, so the two must always change
// together.
void TCellWorkers::Unqueue(const std::string& path) {
    const auto it = jobs_.find(path);
    if (it == jobs_.end()) return;
    queue_.erase({it->second.Stage, it->second.Priority, it->second.Order, path});
    jobs_.erase(it);
}

void TCellWorkers::Request(const std::string& path, int priority, bool whole) {
    // The stored cell is delivered on the caller's thread when it already answers the request: it
    // is whole, it is capped and cannot grow, or only a first frame was asked for.
    if (std::shared_ptr<const TCellFrames> kept = store_.Find(path); kept && (kept->Whole || kept->Capped || !whole)) {
        Deliver({path, std::move(kept), {}});
        return;
    }
    {
        const std::lock_guard lock(m_);
        TJob job;
        job.Priority = priority;
        job.Order = ++order_;
        job.Whole = whole;
        // A queued job keeps its stage, and a wish for the whole pass is never withdrawn. Priority
        // and order take the newest request's values.
        if (const auto it = jobs_.find(path); it != jobs_.end()) {
            job.Stage = it->second.Stage;
            job.Whole = whole || it->second.Whole;
        } else if (store_.Find(path)) {
            // Its first frame is kept: only the pass is to be made.
            job.Stage = 1;
        }
        // Removing and reinserting re-sorts the job under its new priority and order.
        Unqueue(path);
        Enqueue(path, job);
    }
    work_.notify_one();
}

// A job already running is not stopped, and its result is still delivered.
void TCellWorkers::Cancel(const std::string& path) {
    const std::lock_guard lock(m_);
    Unqueue(path);
    if (running_ == 0 && queue_.empty()) idle_.notify_all();
}

void TCellWorkers::CancelAll() {
    const std::lock_guard lock(m_);
    jobs_.clear();
    queue_.clear();
    if (running_ == 0) idle_.notify_all();
}

// The swap hands over every result so far and leaves the list empty.
std::vector<TCellReady> TCellWorkers::TakeReady() {
    const std::lock_guard lock(m_);
    std::vector<TCellReady> ready;
    ready.swap(ready_);
    return ready;
}

void TCellWorkers::WaitIdle() {
    std::unique_lock lock(m_);
    // Work re-queues a pass under the same lock that decrements running_, so this wait cannot wake
    // in between.
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TCellWorkers::Deliver(TCellReady ready) {
    std::function<void()> hook;
    {
        const std::lock_guard lock(m_);
        ready_.push_back(std::move(ready));
        hook = hook_;
    }
    if (hook) hook();
}

void TCellWorkers::Work() {
    std::unique_lock lock(m_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        // Stage 1 reads the whole file. Stage 0 reads only the first shown frame, even when the
        // job wants the whole pass.
        const auto [stage, priority, order, path] = *queue_.begin();
        const TJob job = jobs_[path];
        Unqueue(path);
        ++running_;
        // Decoding runs without m_, so requests, cancels and other workers proceed meanwhile.
        lock.unlock();
        TCellReady ready {path, nullptr, {}};
        try {
            ready.Frames = ReadCellFrames(path, options_, stage == 1);
        } catch (const std::exception& e) {
            ready.Error = e.what();
        } catch (...) {
            ready.Error = "Unknown failure";
        }
        // Results are stored before delivery, so a Request arriving after delivery finds them.
        // Failures carry no frames and are not stored.
        if (ready.Frames) store_.Put(path, ready.Frames);
        // A pass is wanted only after a successful first frame that did not already cover the
        // whole animation.
        const bool more = stage == 0 && job.Whole && ready.Frames && !ready.Frames->Whole;
        Deliver(std::move(ready));
        lock.lock();
        --running_;
        // The pass comes after every first frame asked for, unless it was asked for again meanwhile.
        if (more && !jobs_.count(path) && !stop_) {
            TJob next = job;
            next.Stage = 1;
            Enqueue(path, next);
            work_.notify_one();
        }
        if (running_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

// ---- the contact sheet ----

std::unique_ptr<TBitmap> ContactSheet(const std::vector<std::string>& files, const TContactSheetOptions& options,
                                      std::vector<std::pair<int, std::string>>* failed) {
    const int n = static_cast<int>(files.size());
    const int side = std::max(1, options.Side);
    // Columns are clamped between 1 and the file count. For example, with 10 files and Columns 4
    // there are 4 columns and 3 rows.
    const int columns = std::max(1, std::min(options.Columns, std::max(n, 1)));
    const int rows = std::max(1, (n + columns - 1) / columns);
    // The product is checked in 64 bits before the int multiplications below are used.
    if (int64_t(columns) * side > kMaxShownSide || int64_t(rows) * side > kMaxShownSide)
        throw GIFException("Contact sheet too large: " + std::to_string(int64_t(columns) * side) + " x " +
                           std::to_string(int64_t(rows) * side) + " pixels");
    CheckScreenSize(columns * side, rows * side);
    auto sheet = std::make_unique<TBitmap>(columns * side, rows * side, TPixelFormat::pf32bit);
    TCanvas& canvas = sheet->Canvas();
    canvas.Brush.Color = options.Background;
    canvas.FillRect(canvas.ClipRect());
    TCellOptions cell;
    cell.Side = side;
    cell.Background = options.Background;
    // The same file may stand in more than one cell; each made once.
    std::map<std::string, std::vector<int>> cellsOf;
    for (int i = 0; i < n; ++i) cellsOf[files[size_t(i)]].push_back(i);
    // No budget to drop from: every first frame is taken as it comes.
    TCellWorkers workers(cell, std::min(options.Workers, std::max(1, int(cellsOf.size()))), 0);
    // Each cell's index is its priority, so earlier cells are read first.
    for (int i = 0; i < n; ++i) workers.Request(files[size_t(i)], i, false);
    workers.WaitIdle();
    for (const TCellReady& ready : workers.TakeReady())
        for (const int i : cellsOf[ready.Path]) {
            if (!ready.Frames) {
                if (failed) failed->emplace_back(i, ready.Error);
                continue;
            }
            // Cell i sits at column i % columns and row i / columns. For example, with 4 columns,
            // i = 5 lands at (side, side).
            DrawCell(canvas, (i % columns) * side, (i / columns) * side, side, ready.Frames.get(), 0, options.Background);
        }
    // Failures are ordered by cell index, whatever order the workers finished in.
    if (failed) std::sort(failed->begin(), failed->end());
    return sheet;
}

}  // namespace tbx
