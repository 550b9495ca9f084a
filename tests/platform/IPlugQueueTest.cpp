/*
 * Checks IPlugQueue against a std::deque model under random pushes and pops, shows that n slots
 * hold n - 1 elements, and runs a producer and a consumer thread to see packets arrive in order
 * and whole.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <thread>

#include "platform/iplug/IPlugQueue.h"

TEST(IPlugQueue, BehavesLikeABoundedFifo)
{
  for (int slots : {2, 3, 5, 16})
  {
    IPlugQueue<int> queue(slots);
    std::deque<int> model;
    // Seeded by the slot count, so each run repeats the same sequence.
    std::mt19937 rng(slots);
    int next = 0;
    for (int step = 0; step < 5000; ++step)
    {
      if (rng() % 2)
      {
        const bool pushed = queue.Push(next);
        // A push succeeds only while fewer than slots - 1 elements are queued, so one slot stays
        // empty.
        EXPECT_EQ(pushed, static_cast<int>(model.size()) < slots - 1);
        if (pushed)
          model.push_back(next);
        ++next;
      }
      else
      {
        int value = -1;
        const bool popped = queue.Pop(value);
        ASSERT_EQ(popped, !model.empty());
        if (popped)
        {
          EXPECT_EQ(value, model.front());
          model.pop_front();
        }
      }
      ASSERT_EQ(queue.ElementsAvailable(), static_cast<int>(model.size()));
    }
  }
}

TEST(IPlugQueue, FiveSlotsHoldFourPackets)
{
  IPlugQueue<int> queue(5);
  // The fifth and sixth pushes find the queue full and are dropped.
  for (int i = 0; i < 6; ++i)
    queue.Push(i);
  int value;
  for (int i = 0; i < 4; ++i)
  {
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, i);
  }
  EXPECT_FALSE(queue.Pop(value));
}

TEST(IPlugQueueThread, OneProducerOneConsumerKeepOrderAndContent)
{
  struct Packet
  {
    int seq;
    // Every int holds the sequence number, so a copy taken while half written shows mixed values.
    int data[64];
  };
  IPlugQueue<Packet> queue(8);
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount;)
    {
      Packet p;
      p.seq = i;
      for (int& d : p.data)
        d = i;
      if (queue.Push(p))
        ++i;
      else
        std::this_thread::yield();
    }
  });
  int expected = 0;
  bool intact = true;
  while (expected < kCount)
  {
    Packet p;
    if (!queue.Pop(p))
    {
      std::this_thread::yield();
      continue;
    }
    intact = intact && p.seq == expected;
    for (int d : p.data)
      intact = intact && d == expected;
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(intact);
}
