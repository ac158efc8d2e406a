#include "platform/FrameTap.h"

#include <algorithm>

namespace lumi {

TFrameTap::TFrameTap(size_t capacity)
    : FCapacity(std::max<size_t>(capacity, 1)), FFrames(new TStereoFrame[FCapacity]) {}

TFrameTap::TClock::time_point TFrameTap::CaptureTime(TClock::time_point Now, double SourceLatency,
                                                     size_t FramesAfter, uint32_t FrameRate) {
  if (!(SourceLatency >= 0.0)) return Now;
  const double age =
      SourceLatency + static_cast<double>(FramesAfter) / (FrameRate > 0 ? FrameRate : 44100);
  if (!(age <= 1.0)) return Now;
  return Now - std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(age));
}

void TFrameTap::Push(const TStereoFrame* frames, size_t count, TClock::time_point captured) {
  if (count == 0) return;
  // A resting reader has seen frames like these already: they are not kept, so the ring does
  // not fill with them while it rests, and the frame that wakes it finds room.
  if (FArmed.load(std::memory_order_acquire) && !CheckWake(frames, count)) return;
  const uint64_t written = FWritten.load(std::memory_order_relaxed);
  const uint64_t taken = FTaken.load(std::memory_order_acquire);
  const uint64_t marks = FMarksWritten.load(std::memory_order_relaxed);
  const size_t room = FCapacity - static_cast<size_t>(written - taken);
  // With no room for the chunk's mark, its frames could not be timed: they are lost too.
  const bool marked = marks - FMarksTaken.load(std::memory_order_acquire) < kChunks;
  const size_t fits = marked ? std::min(count, room) : 0;
  if (fits < count) FLost.fetch_add(count - fits, std::memory_order_relaxed);
  if (fits == 0) return;
  for (size_t i = 0; i < fits; ++i)
    FFrames[(written + i) % FCapacity] = frames ? frames[i] : TStereoFrame{0, 0};
  // The chunk's time is that of its last frame; when the end was lost, of the last kept.
  const auto kept = captured - std::chrono::duration_cast<TClock::duration>(
                                   std::chrono::duration<double>((count - fits) / 44100.0));
  FMarks[marks % kChunks] = {written + fits, kept};
  // The mark is published before its frames, so a consumer that sees the frames sees it.
  FMarksWritten.store(marks + 1, std::memory_order_release);
  FWritten.store(written + fits, std::memory_order_release);
}

void TFrameTap::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(FWakeLock);
  FWake = std::move(wake);
  if (!FWake) FArmed.store(false, std::memory_order_relaxed);
}

void TFrameTap::ArmWake(TStereoFrame low, TStereoFrame high) {
  const auto bits = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
  FWakeRange.store(
      bits(low.Left) | bits(low.Right) << 16 | bits(high.Left) << 32 | bits(high.Right) << 48,
      std::memory_order_relaxed);
  FArmed.store(true, std::memory_order_release);
}

bool TFrameTap::CheckWake(const TStereoFrame* frames, size_t count) {
  const uint64_t range = FWakeRange.load(std::memory_order_acquire);
  const auto at = [range](int shift) {
    return static_cast<int16_t>(static_cast<uint16_t>(range >> shift));
  };
  const int16_t loL = at(0), loR = at(16), hiL = at(32), hiR = at(48);
  bool outside = loL > hiL || loR > hiR;
  // A hole in the stream is silence.
  const TStereoFrame zero{0, 0};
  for (size_t i = 0; i < count && !outside; ++i) {
    const TStereoFrame& f = frames ? frames[i] : zero;
    outside = f.Left < loL || f.Left > hiL || f.Right < loR || f.Right > hiR;
  }
  if (!outside) return false;
  if (!FArmed.exchange(false, std::memory_order_acq_rel)) return true;  // disarmed meanwhile
  std::lock_guard<std::mutex> lock(FWakeLock);
  if (FWake) FWake();
  return true;
}

bool TFrameTap::Pending() const {
  return FWritten.load(std::memory_order_acquire) != FTaken.load(std::memory_order_relaxed);
}

size_t TFrameTap::Drain(std::vector<TStereoFrame>& out, std::vector<TChunk>* chunks) {
  const uint64_t written = FWritten.load(std::memory_order_acquire);
  const uint64_t marksWritten = FMarksWritten.load(std::memory_order_acquire);
  const uint64_t taken = FTaken.load(std::memory_order_relaxed);
  const auto n = static_cast<size_t>(written - taken);
  out.reserve(out.size() + n);
  for (uint64_t i = taken; i < written; ++i) out.push_back(FFrames[i % FCapacity]);
  // Marks of chunks whose frames are all here; a later one may already be written.
  uint64_t mark = FMarksTaken.load(std::memory_order_relaxed);
  uint64_t from = taken;
  for (; mark < marksWritten && FMarks[mark % kChunks].End <= written; ++mark) {
    const TMark& m = FMarks[mark % kChunks];
    if (chunks) chunks->push_back({static_cast<size_t>(m.End - from), m.Captured});
    from = m.End;
  }
  FMarksTaken.store(mark, std::memory_order_release);
  FTaken.store(written, std::memory_order_release);
  return n;
}

size_t TFrameTap::Drain(std::vector<TStereoFrame>& out, TClock::time_point* firstArrival) {
  std::vector<TChunk> chunks;
  const size_t n = Drain(out, &chunks);
  if (n > 0 && firstArrival && !chunks.empty()) *firstArrival = chunks.front().Captured;
  return n;
}

}  // namespace lumi
