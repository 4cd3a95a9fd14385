#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qorun::qomount {

// Fills the kernel's page cache ahead of a reader that goes through a file
// in order. The kernel reads ahead a few hundred KiB at a time and allocates
// every page of it in the reader's own thread, so a first read through FUSE
// runs at a fraction of a cached one; these threads store the coming
// megabytes into the cache in parallel, and the reader finds them there.
// Reads that jump about start nothing.
class ReadAhead {
 public:
  // Stores [offset, offset + size) of the file `inode` in the kernel's cache.
  using Store = std::function<void(std::uint64_t inode, std::uint64_t offset, std::size_t size)>;

  // With no thread, nothing is ever stored.
  ReadAhead(unsigned threads, Store store);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Tells of a read that the kernel asked for: [offset, offset + size) of
  // the file `inode`, which is `length` bytes long.
  void Noticed(std::uint64_t inode, std::uint64_t offset, std::size_t size, std::uint64_t length);

  // Lets the threads finish the piece in hand and ends them; waits for that.
  void Stop();

 private:
  // What is known of the reading of one file.
  struct Stream {
    std::uint64_t last_offset = 0;  // of the latest read
    std::uint64_t front = 0;        // read or scheduled up to here
    std::uint64_t window = 0;       // how far ahead the next scheduling goes
  };
  struct Piece {
    std::uint64_t inode;
    std::uint64_t offset;
    std::size_t size;
  };

  // Queues [from, to) of `inode` in pieces; the lock is held.
  void Schedule(std::uint64_t inode, std::uint64_t from, std::uint64_t to);
  void Work();

  Store store_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_map<std::uint64_t, Stream> streams_;
  std::deque<Piece> pieces_;
  std::vector<std::thread> threads_;
};

}  // namespace qorun::qomount
