#include "qomount/read_ahead.h"

#include <algorithm>
#include <utility>

namespace qorun::qomount {

namespace {

// A piece fits libfuse's splice pipe, which an unprivileged process can grow
// to 1 MiB, with room for the message header.
constexpr std::size_t kPieceSize = 512 << 10;
constexpr std::uint64_t kFirstWindow = 4 << 20;
constexpr std::uint64_t kLargestWindow = 64 << 20;
// Files read at once; beyond that the oldest knowledge is dropped.
constexpr std::size_t kMostStreams = 1024;
constexpr std::uint64_t kPage = 4096;

}  // namespace

ReadAhead::ReadAhead(unsigned threads, Store store) : store_(std::move(store)) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Noticed(std::uint64_t inode, std::uint64_t offset, std::size_t size,
                        std::uint64_t length) {
  if (threads_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (streams_.size() >= kMostStreams && !streams_.contains(inode)) streams_.clear();
    Stream& stream = streams_[inode];
    const std::uint64_t end = offset + size;
    // In order: at or behind the front, not before the latest read. The
    // kernel asks only for what its cache lacks, so a reader that has caught
    // up with the stored data shows up at the front.
    const bool in_order = offset >= stream.last_offset && offset <= stream.front;
    stream.last_offset = offset;
    if (!in_order) {
      stream.front = end;
      stream.window = kFirstWindow;
      return;
    }
    if (stream.window == 0) stream.window = kFirstWindow;
    stream.front = std::max(stream.front, end);
    // More only once the reader is half a window from the front: a reader
    // that stops early leaves little stored for nothing.
    if (stream.front - end > stream.window / 2) return;
    const std::uint64_t target = std::min(length, end + stream.window);
    if (target <= stream.front) return;
    // The page halfway is left for the kernel to ask for: that request says
    // that the reader has come halfway, and the next window is scheduled
    // while the rest of this one still lies ahead of it.
    const std::uint64_t halfway = (stream.front + (target - stream.front) / 2) / kPage * kPage;
    if (halfway >= stream.front && halfway + kPage <= target) {
      Schedule(inode, stream.front, halfway);
      Schedule(inode, halfway + kPage, target);
    } else {
      Schedule(inode, stream.front, target);
    }
    stream.front = target;
    stream.window = std::min(stream.window * 2, kLargestWindow);
  }
  wake_.notify_all();
}

void ReadAhead::Schedule(std::uint64_t inode, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to; at += kPieceSize) {
    pieces_.push_back(
        {inode, at, static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, to - at))});
  }
}

void ReadAhead::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    pieces_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ReadAhead::Work() {
  for (;;) {
    Piece piece{};
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
      if (stopping_) return;
      piece = pieces_.front();
      pieces_.pop_front();
    }
    store_(piece.inode, piece.offset, piece.size);
  }
}

}  // namespace qorun::qomount
