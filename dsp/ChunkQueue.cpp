/*
 * Queues bytes in a singly linked list of malloc'd blocks, each a header followed by its data,
 * with a read offset into the head block. Append writes at the tail, CopyOut reads without
 * consuming, and Advance drops bytes from the front. Fully read blocks move to a spare stack that
 * Append draws from before allocating, up to the spare limit.
 */
#include "dsp/ChunkQueue.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

CChunkQueue::~CChunkQueue()
{
  // The live list and the spare stack hold distinct blocks, so each block is freed once.
  for (Block* list : {mHead, mSpares})
  {
    while (list)
    {
      Block* next = list->next;
      std::free(list);
      list = next;
    }
  }
}

bool CChunkQueue::Append(const void* data, int bytes) noexcept
{
  // Zero bytes succeed with nothing done; negative counts fail.
  if (bytes <= 0) return bytes == 0;
  if (bytes > INT_MAX - mQueued) return false;

  Block* target = (mTail && mTail->capacity - mTail->fill >= bytes) ? mTail : nullptr;
  if (!target)
  {
    if (mSpares)
    {
      Block* spare = mSpares;
      mSpares = spare->next;
      --mNumSpares;
      // Only the top spare is tried; one too small for this append is freed, not put back.
      if (spare->capacity >= bytes)
        target = spare;
      else
        std::free(spare);
    }
    if (!target)
    {
      const int capacity = std::max(bytes, kBlockBytes);
      if (static_cast<size_t>(capacity) > SIZE_MAX - sizeof(Block)) return false;
      target = static_cast<Block*>(std::malloc(sizeof(Block) + static_cast<size_t>(capacity)));
      if (!target) return false;
      target->capacity = capacity;
    }
    // A reused spare still holds its old fill and link, so both are reset here.
    target->fill = 0;
    target->next = nullptr;
    if (mTail)
      mTail->next = target;
    else
    {
      mHead = target;
      // A new head block starts reading from its first byte.
      mReadOffset = 0;
    }
    mTail = target;
  }

  unsigned char* dst = target->Data() + target->fill;
  if (data)
    std::memcpy(dst, data, static_cast<size_t>(bytes));
  else
    std::memset(dst, 0, static_cast<size_t>(bytes));
  target->fill += bytes;
  mQueued += bytes;
  return true;
}

bool CChunkQueue::CopyOut(int offset, void* dst, int bytes) const noexcept
{
  if (offset < 0 || bytes < 0 || offset > mQueued || bytes > mQueued - offset) return false;
  if (bytes == 0) return true;

  auto* out = static_cast<unsigned char*>(dst);
  const Block* block = mHead;
  // Blocks wholly before the start are skipped, and the bounds check above keeps pos inside the
  // queued bytes. For example, a read offset of 100 in a 150-byte head plus offset 80 gives pos
  // 180, which is byte 30 of the next block.
  int pos = mReadOffset + offset; // position within block
  while (block && pos >= block->fill)
  {
    pos -= block->fill;
    block = block->next;
  }
  while (bytes > 0 && block)
  {
    const int n = std::min(bytes, block->fill - pos);
    std::memcpy(out, block->Data() + pos, static_cast<size_t>(n));
    out += n;
    bytes -= n;
    pos = 0;
    block = block->next;
  }
  return true;
}

void CChunkQueue::Advance(int bytes) noexcept
{
  if (bytes <= 0) return;
  bytes = std::min(bytes, mQueued);
  mQueued -= bytes;
  mReadOffset += bytes;
  while (mHead && mReadOffset >= mHead->fill)
  {
    // A fully read tail goes too: its free room is reused through the spare list.
    Block* read = mHead;
    mReadOffset -= read->fill;
    mHead = read->next;
    if (!mHead) mTail = nullptr;
    Release(read, mSpareLimit);
  }
  // An emptied queue keeps its read offset at 0 for the next head block.
  if (!mHead) mReadOffset = 0;
}

void CChunkQueue::Clear(int limit) noexcept
{
  if (limit < 0) limit = mSpareLimit;
  while (mHead)
  {
    Block* next = mHead->next;
    Release(mHead, limit);
    mHead = next;
  }
  mTail = nullptr;
  mReadOffset = 0;
  mQueued = 0;
}

void CChunkQueue::Release(Block* block, int limit) noexcept
{
  // A negative limit keeps every released block.
  if (limit >= 0 && mNumSpares >= limit)
  {
    std::free(block);
    return;
  }
  block->next = mSpares;
  mSpares = block;
  ++mNumSpares;
}
