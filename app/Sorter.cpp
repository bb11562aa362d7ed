#include "app/Sorter.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"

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

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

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

std::optional<TFrameCountAhead::TStamp> TFrameCountAhead::StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return TStamp {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                   Nanoseconds(st.st_ctim), Nanoseconds(st.st_mtim)};
}

TFrameCountAhead::TSlot TFrameCountAhead::CountOne(TGIFImage& image, const std::string& path) {
    TSlot slot;
    slot.Ready = true;
    const std::optional<TStamp> before = StampOf(path);
    try {
        const int64_t size = LoadFramesOnlyFromPath(image, path);
        slot.Count.Frames = image.Frames->Count();
        slot.Count.Facts = FileFactsOf(image, size, true);
    } catch (const GIFException&) {
        slot.Count.Failure = std::current_exception();
        slot.Skippable = true;
    } catch (const EAbstractError&) {
        slot.Count.Failure = std::current_exception();
        slot.Skippable = true;
    } catch (...) {
        slot.Count.Failure = std::current_exception();
    }
    const std::optional<TStamp> after = StampOf(path);
    if (before && after && *before == *after) slot.Stamp = before;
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
    TFrameCount count;
    try {
        const int64_t size = LoadFramesOnlyFromPath(*here_, path);
        count.Frames = here_->Frames->Count();
        count.Facts = FileFactsOf(*here_, size, true);
    } catch (...) {
        count.Failure = std::current_exception();
    }
    return count;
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
    if (slot.Ready && (!slot.Count.Failure || slot.Skippable) && slot.Stamp && slot.Stamp == StampOf(path))
        return std::move(slot.Count);
    return CountHere(path);
}

TPassResult ClassifyAnimated(const TStringList& found, TStringList& animated, const TPassOptions& options) {
    TPassResult result;
    const int ahead = options.Ahead > 0 ? options.Ahead : 256 * std::max(1, options.Workers);
    TFrameCountAhead counts(found, options.Workers, ahead);
    const auto goOn = [&] { return !options.Pump || options.Pump(); };
    for (const std::string& name : found) {
        std::optional<TFrameCount> count;
        while (!(count = counts.Next(options.Pump ? options.WaitSliceMs : -1)))
            if (!goOn()) {
                result.End = TPassEnd::Stopped;
                return result;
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
