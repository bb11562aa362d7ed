#include "app/Sorter.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/Index.h"
#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#include "platform/Threads.h"

namespace tbx {

bool IsUnreadableFailure(const std::exception& failure) { return dynamic_cast<const EStreamError*>(&failure) != nullptr; }

std::string UnreadReason(const std::exception& failure, const std::string& path) {
    // The file stream's own wording: Cannot open file "<path>". <reason>
    const std::string opening = "Cannot open file \"" + path + "\". ";
    std::string message = failure.what();
    if (message.starts_with(opening)) message.erase(0, opening.size());
    return message;
}

std::vector<TUnreadFile> ClassifyAnimated(const TStringList& found, TStringList& animated,
                                          const std::function<void()>& afterEachFile) {
    // One picture serves the whole pass; each load replaces its content. It is never drawn, so
    // the frames are only counted: the counting load gives the full load's count or failure
    // without decoding pixels.
    TGIFImage image;
    std::vector<TUnreadFile> unread;
    for (const std::string& name : found) {
        try {
            LoadFramesOnlyFromPath(image, name);
            if (image.Frames->Count() > 2) animated.Add(name);
        } catch (const GIFException&) {
        } catch (const EAbstractError&) {
        } catch (const EStreamError& e) {
            // One stray link or pipe must not cost the rest of the pass.
            unread.push_back({name, UnreadReason(e, name)});
        }
        if (afterEachFile) afterEachFile();
    }
    return unread;
}

// ---- the pass with workers ----

namespace {

std::atomic<int> gRunningWorkers {0};

}  // namespace

TFrameCount CountFrames(TGIFImage& image, const std::string& path) {
    TFrameCount count;
    const std::optional<TFileVersion> before = FileVersionOf(path);
    try {
        const int64_t size = LoadFramesOnlyFromPath(image, path);
        count.Frames = image.Frames->Count();
        count.Facts = FileFactsOf(image, size, true);
    } catch (...) {
        count.Failure = std::current_exception();
    }
    const std::optional<TFileVersion> after = FileVersionOf(path);
    if (before && after && *before == *after) count.Stamp = before;
    return count;
}

int DefaultPassWorkers() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

int RunningPassWorkers() { return gRunningWorkers.load(); }

TFrameCountAhead::TFrameCountAhead(const TStringList& names, int workers, int ahead)
    : names_(names.Items()), ahead_(static_cast<size_t>(std::max(1, ahead))) {
    const size_t wanted = std::min(static_cast<size_t>(std::max(0, workers)), names_.size());
    if (wanted == 0) return;
    slots_.resize(ahead_);
    for (size_t i = 0; i < wanted; ++i) {
        {
            const std::lock_guard lock(mutex_);
            ++live_;
        }
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (...) {
            // Fewer workers, or none: Next counts what no worker takes.
            const std::lock_guard lock(mutex_);
            --live_;
            break;
        }
    }
}

TFrameCountAhead::~TFrameCountAhead() { Stop(); }

int TFrameCountAhead::Claimed() {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(claimed_);
}

void TFrameCountAhead::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

TFrameCountAhead::TSlot TFrameCountAhead::CountOne(TGIFImage& image, const std::string& path) {
    TSlot slot;
    slot.Ready = true;
    slot.Count = CountFrames(image, path);
    if (slot.Count.Failure) {
        try {
            std::rethrow_exception(slot.Count.Failure);
        } catch (const GIFException&) {
            slot.Skippable = true;
        } catch (const EAbstractError&) {
            slot.Skippable = true;
        } catch (...) {
        }
    }
    return slot;
}

void TFrameCountAhead::Work() {
    ++gRunningWorkers;
    const ScopeExit ended([this] {
        {
            const std::lock_guard lock(mutex_);
            --live_;
        }
        // Next may be waiting for a name no worker will take any more.
        counted_.notify_all();
        --gRunningWorkers;
    });
    std::optional<TGIFImage> image;
    try {
        image.emplace();
    } catch (...) {
        return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        room_.wait(lock, [this] { return stop_ || claimed_ >= names_.size() || claimed_ < taken_ + ahead_; });
        if (stop_ || claimed_ >= names_.size()) return;
        const size_t index = claimed_++;
        lock.unlock();
        TSlot slot = CountOne(*image, names_[index]);
        lock.lock();
        slots_[index % ahead_] = std::move(slot);
        // Only the name Next is at wakes it; the rest it finds ready when it comes to them.
        if (index == taken_) counted_.notify_all();
    }
}

TFrameCount TFrameCountAhead::CountHere(const std::string& path) {
    if (!here_) here_ = std::make_unique<TGIFImage>();
    return CountFrames(*here_, path);
}

std::optional<TFrameCount> TFrameCountAhead::Next(int waitMs) {
    const size_t index = taken_;
    const std::string& path = names_.at(index);
    if (threads_.empty()) {
        ++taken_;
        return CountHere(path);
    }
    TSlot slot;
    {
        std::unique_lock lock(mutex_);
        TSlot& mine = slots_[index % ahead_];
        // Ready, or no worker left to take it: then it is counted here.
        const auto settled = [&] { return mine.Ready || (live_ == 0 && claimed_ <= index); };
        if (waitMs < 0)
            counted_.wait(lock, settled);
        else if (!counted_.wait_for(lock, std::chrono::milliseconds(waitMs), settled))
            return std::nullopt;
        if (mine.Ready) {
            slot = std::move(mine);
            mine = TSlot();
        } else {
            claimed_ = index + 1;
        }
        ++taken_;
    }
    room_.notify_all();
    if (slot.Ready && (!slot.Count.Failure || slot.Skippable) && slot.Count.Stamp && slot.Count.Stamp == FileVersionOf(path))
        return std::move(slot.Count);
    return CountHere(path);
}

namespace {

// The index's part in a pass: every name is looked up before the counting begins, so that the
// workers read only the files it does not know as they are now; what is read goes back into it a
// batch at a time, the rest when the pass ends, however it ends.
class TPassIndex {
public:
    TPassIndex(const TStringList& found, TIndex* index) : found_(found), index_(index), since_(WallClockNs()) {}
    ~TPassIndex() {
        if (index_) index_->Flush();
    }
    TPassIndex(const TPassIndex&) = delete;
    TPassIndex& operator=(const TPassIndex&) = delete;

    // False when pump stopped it.
    bool LookUp(const std::function<bool()>& pump, int sliceMs) {
        if (!index_) return true;
        known_.resize(found_.Items().size());
        // One read of the index for all of them, let go while events run.
        index_->BeginLookUps();
        const ScopeExit read([this] { index_->EndLookUps(); });
        uint32_t pumped = MillisecondClock();
        for (size_t i = 0; i < known_.size(); ++i) {
            if (const std::optional<TFileVersion> stamp = FileVersionOf(found_.Items()[i]))
                known_[i] = index_->Count(found_.Items()[i], *stamp);
            if (!known_[i]) unknown_.Add(found_.Items()[i]);
            if (pump && i % 64 == 63 && MillisecondClock() - pumped >= static_cast<uint32_t>(sliceMs)) {
                index_->EndLookUps();
                if (!pump()) return false;
                index_->BeginLookUps();
                pumped = MillisecondClock();
            }
        }
        return true;
    }
    // The names the workers count.
    const TStringList& ToRead() const { return index_ ? unknown_ : found_; }
    bool Known(size_t i) const { return i < known_.size() && known_[i]; }
    // The index's count of name i while the file is as it was at the look-up, else the file's
    // count now.
    TFrameCount Take(size_t i) {
        const std::string& name = found_.Items()[i];
        if (known_[i]->Stamp == FileVersionOf(name)) return std::move(*known_[i]);
        if (!image_) image_ = std::make_unique<TGIFImage>();
        TFrameCount now = CountFrames(*image_, name);
        Learn(name, now);
        return now;
    }
    void Learn(const std::string& name, const TFrameCount& count) {
        if (index_) index_->KeepCount(name, count, since_);
    }

private:
    const TStringList& found_;
    TIndex* const index_;
    // Every read of the pass began after this.
    const int64_t since_;
    std::vector<std::optional<TFrameCount>> known_;
    TStringList unknown_;
    std::unique_ptr<TGIFImage> image_;
};

}  // namespace

TPassResult ClassifyAnimated(const TStringList& found, TStringList& animated, const TPassOptions& options) {
    TPassResult result;
    const int ahead = options.Ahead > 0 ? options.Ahead : 256 * std::max(1, options.Workers);
    TPassIndex index(found, options.Index);
    if (!index.LookUp(options.Pump, options.WaitSliceMs)) {
        result.End = TPassEnd::Stopped;
        return result;
    }
    TFrameCountAhead counts(index.ToRead(), options.Workers, ahead);
    const auto goOn = [&] { return !options.Pump || options.Pump(); };
    size_t at = 0;
    for (const std::string& name : found) {
        const size_t i = at++;
        std::optional<TFrameCount> count;
        if (index.Known(i)) {
            count = index.Take(i);
        } else {
            while (!(count = counts.Next(options.Pump ? options.WaitSliceMs : -1)))
                if (!goOn()) {
                    result.End = TPassEnd::Stopped;
                    return result;
                }
            index.Learn(name, *count);
        }
        try {
            if (count->Failure) std::rethrow_exception(count->Failure);
            if (options.Facts) options.Facts(result.Files, count->Facts);
            if (count->Frames > 2) animated.Add(name);
        } catch (const GIFException&) {
            ++result.Skipped;
        } catch (const EAbstractError&) {
            ++result.Skipped;
        } catch (const EStreamError& e) {
            result.Unread.push_back({name, UnreadReason(e, name)});
        }
        ++result.Files;
        if (!goOn()) {
            result.End = TPassEnd::Stopped;
            return result;
        }
    }
    return result;
}

std::string ErrorReportText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

}  // namespace tbx
