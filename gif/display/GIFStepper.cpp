// Frames on demand: the composer of a picture on show, its position, and the snapshots that make
// going back cheap.

#include "gif/display/GIFStepper.h"

#include <algorithm>

namespace tbx {

TGIFFrameStepper::TGIFFrameStepper(TGIFImage& image, TCanvas& target, const TRect& rect, uint16_t options,
                                   TColor background)
    : composer_(image, target, rect, options, background) {
    const int count = image.Frames->Count();
    empty_.resize(static_cast<size_t>(count));
    disposal_.resize(static_cast<size_t>(count));
    size_t pixels = 0;
    for (int i = 0; i < count; ++i) {
        const TGIFSubImage& frame = *image.Frames->Item(i);
        empty_[size_t(i)] = frame.IsEmpty();
        disposal_[size_t(i)] = FrameDisposalOf(frame);
        if (!frame.IsEmpty()) pixels += frame.PixelDataSize;
    }
    budget_ = std::min(static_cast<size_t>(static_cast<double>(pixels) * kSnapshotBudgetPerPixelByte), kSnapshotCapBytes);
    // The shortest interval whose snapshots fit the budget.
    const size_t state = std::max<size_t>(composer_.StateBytes(), 1);
    int interval = 1;
    while (interval < count && size_t(count / interval) * state > budget_) ++interval;
    interval_ = std::max(interval, 1);
    snapshots_.resize(static_cast<size_t>(count / interval_));
    composer_.KeepStart();
}

void TGIFFrameStepper::SetPosition(int position, int lastPainted, uint8_t lastDisposal) {
    lastPainted_ = lastPainted;
    lastDisposal_ = lastDisposal;
    position_ = position;
}

void TGIFFrameStepper::PaintFrame(int index, uint8_t frameDisposal, uint8_t previousDisposal,
                                  TFrameColours* colours) {
    // Still what one pass from the start shows only when this is the next frame with pixels of
    // that pass, drawn as that pass draws it.
    const int position = position_;
    bool next = fromStart_ && index > position && index < static_cast<int>(empty_.size()) &&
                previousDisposal == lastDisposal_ && frameDisposal == disposal_[size_t(index)];
    for (int i = position + 1; next && i < index; ++i)
        if (!empty_[size_t(i)]) next = false;
    composer_.PaintFrame(index, frameDisposal, previousDisposal, colours);
    DropFrameBitmap(index);
    fromStart_ = next;
    SetPosition(index, index, frameDisposal);
}

// A frame's bitmap and mask are made again when the frame comes round: kept, they would take as
// much memory as the frames' indices again, the more the longer the animation.
void TGIFFrameStepper::DropFrameBitmap(int index) {
    TGIFImage& image = composer_.Image;
    if (index >= 0 && index < image.Frames->Count()) image.Frames->Item(index)->Bitmaps.DropFrameBitmapAndMask();
}

void TGIFFrameStepper::Paint(int index) {
    composer_.PaintFrame(index, disposal_[size_t(index)], lastDisposal_);
    DropFrameBitmap(index);
    lastPainted_ = index;
    lastDisposal_ = disposal_[size_t(index)];
}

void TGIFFrameStepper::ComposeForward(int from, int index) {
    for (int i = from + 1; i <= index; ++i) {
        if (!empty_[size_t(i)]) Paint(i);
        if ((i + 1) % interval_ != 0) continue;
        const size_t slot = size_t((i + 1) / interval_ - 1);
        if (slot >= snapshots_.size() || snapshots_[slot]) continue;
        auto snapshot = std::make_unique<TSnapshot>();
        composer_.SaveState(snapshot->State);
        const size_t bytes = snapshot->State.Bytes();
        if (snapshotBytes_ + bytes > budget_) continue;  // over the budget: go without
        snapshot->LastPainted = lastPainted_;
        snapshot->LastDisposal = lastDisposal_;
        snapshotBytes_ += bytes;
        snapshots_[slot] = std::move(snapshot);
    }
    position_ = index;
}

void TGIFFrameStepper::Show(int index) {
    const int count = static_cast<int>(empty_.size());
    index = std::clamp(index, -1, count - 1);
    // The latest snapshot at or before index.
    int from = -1;
    const TSnapshot* snapshot = nullptr;
    for (int j = (index + 1) / interval_ - 1; j >= 0; --j)
        if (snapshots_[size_t(j)]) {
            snapshot = snapshots_[size_t(j)].get();
            from = (j + 1) * interval_ - 1;
            break;
        }
    const int position = position_;
    if (fromStart_ && position <= index && position >= from) {
        // Going on from where the target stands costs no more than going on from the snapshot.
        ComposeForward(position, index);
    } else {
        if (snapshot) {
            composer_.RestoreState(snapshot->State);
            SetPosition(from, snapshot->LastPainted, snapshot->LastDisposal);
        } else {
            composer_.RestoreStart();
            SetPosition(-1, -1, DoNotDispose);
        }
        fromStart_ = true;
        ComposeForward(from, index);
    }
    ++generation_;
}

int TGIFFrameStepper::NextFrame() const {
    const int count = static_cast<int>(empty_.size());
    for (int i = position_ + 1; i < count; ++i)
        if (!empty_[size_t(i)]) return i;
    for (int i = 0; i < count; ++i)
        if (!empty_[size_t(i)]) return i;
    return -1;
}

int TGIFFrameStepper::PreviousFrame() const {
    const int count = static_cast<int>(empty_.size());
    // What is on show is the last frame painted, also where the position is a frame without pixels.
    const int from = lastPainted_ >= 0 ? lastPainted_.load() : position_.load();
    for (int i = std::min(from, count) - 1; i >= 0; --i)
        if (!empty_[size_t(i)]) return i;
    for (int i = count - 1; i >= 0; --i)
        if (!empty_[size_t(i)]) return i;
    return -1;
}

}  // namespace tbx
