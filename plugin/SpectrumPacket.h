#pragma once
// The analyser message from the engine to the spectrum control: 1024 raw samples per row, handed over on the UI
// thread by the idle handler as one 12,320-byte message. The layout is fixed (little-endian, the only padding is
// the three bytes after the flag), because the message is passed as raw bytes.

#include <cstddef>
#include <cstdint>

constexpr int kSpectrumPacketChannels = 3;   // row 0 pre-filter, row 1 unused (stays 0), row 2 post-filter
constexpr int kSpectrumPacketSamples = 1024; // samples per row
constexpr int kSpectrumPacketBytes = 12320;

struct SpectrumPacket
{
  int32_t mCtrlTag = -1;    // 6 when sent
  int32_t mNumChannels = 3; // always 3
  int32_t mChannelOffset = 0;
  float mSamples[kSpectrumPacketChannels][kSpectrumPacketSamples] = {};
  int32_t mSize1 = -1;      // 1024 when sent
  int32_t mSize2 = -1;      // 1024 when sent
  float mSampleRate = -1.f; // -1 until the first packet is sent
  uint8_t mFlag = 0;
  uint8_t mPadding[3] = {};
  int32_t mLastField = -1; // never changed
};

static_assert(sizeof(SpectrumPacket) == kSpectrumPacketBytes);
static_assert(offsetof(SpectrumPacket, mSamples) == 12);
static_assert(offsetof(SpectrumPacket, mSize1) == 12300);
static_assert(offsetof(SpectrumPacket, mSampleRate) == 12308);
static_assert(offsetof(SpectrumPacket, mFlag) == 12312);
static_assert(offsetof(SpectrumPacket, mLastField) == 12316);

// What the display asks of the EQ response query; only the magnitude is answered.
// A fixed type: any int that arrives is a value of it, so the range check where it enters is defined.
enum SpectrumReponseCommand : int
{
  kResponseMagnitude = 0
};
