#pragma once

// A FIFO of bytes kept in large blocks, so that queueing audio of any block size copies each byte once and,
// once warm, allocates nothing: fully read blocks go to a spare list and are used again.

#include <cstdint>

// One thread at a time. Append allocates only when neither the last block nor a spare block has room.
class CChunkQueue
{
public:
  // Blocks hold 65472 bytes (65536 less room for the allocator's own header) unless one append needs more.
  static constexpr int kBlockBytes = 65536 - 64;

  // spareLimit: how many released blocks to keep for reuse; -1 keeps every one.
  explicit CChunkQueue(int spareLimit = -1) noexcept : mSpareLimit(spareLimit) {}
  ~CChunkQueue();

  CChunkQueue(const CChunkQueue&) = delete;
  CChunkQueue& operator=(const CChunkQueue&) = delete;

  // Appends bytes from data, or zeros when data is null. Returns false, with nothing queued, when a needed block
  // cannot be allocated or bytes would overflow the byte count.
  bool Append(const void* data, int bytes) noexcept;

  // Copies bytes starting offset bytes after the read position into dst. Returns false, copying nothing, unless
  // 0 <= offset, 0 <= bytes and offset + bytes <= GetQueued().
  bool CopyOut(int offset, void* dst, int bytes) const noexcept;

  // Drops up to bytes from the front (never more than are queued).
  void Advance(int bytes) noexcept;

  // Empties the queue, keeping up to limit released blocks for reuse (-1 = the queue's own spare limit).
  void Clear(int limit = -1) noexcept;

  // Bytes waiting to be read.
  int GetQueued() const noexcept { return mQueued; }

  int GetNumSpares() const noexcept { return mNumSpares; }

private:
  struct Block
  {
    Block* next;
    int32_t capacity;
    int32_t fill;
    unsigned char* Data() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Data() const noexcept { return reinterpret_cast<const unsigned char*>(this + 1); }
  };

  void Release(Block* block, int limit) noexcept;

  Block* mHead = nullptr;
  Block* mTail = nullptr;
  Block* mSpares = nullptr; // a stack: the last released block is used first
  int mNumSpares = 0;
  int mReadOffset = 0; // into mHead
  int mQueued = 0;
  int mSpareLimit = -1;
};
