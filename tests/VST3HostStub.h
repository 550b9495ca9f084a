#pragma once
// The FUnknown part of a host object that a test keeps on its stack: it answers no other interface and counts no
// references.

#include <atomic>
#include <vector>

#include "platform/formats/vst3/VST3Interfaces.h"

template <typename Interface> class HostStub : public Interface
{
public:
  Steinberg::tresult queryInterface(const Steinberg::TUID, void** obj) override
  {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 addRef() override { return 1; }
  Steinberg::uint32 release() override { return 1; }
};

// One process call's buffers and data: a stereo input bus and a stereo output bus of 32-bit samples, frames long,
// in real time. data points into the block itself, which therefore stays where it was made.
struct StereoBlock32
{
  std::vector<float> inL, inR, outL, outR;
  float* in[2] = {};
  float* out[2] = {};
  Steinberg::Vst::AudioBusBuffers inBus{}, outBus{};
  Steinberg::Vst::ProcessData data{};
  explicit StereoBlock32(Steinberg::int32 frames) : inL(static_cast<size_t>(frames)), inR(inL), outL(inL), outR(inL)
  {
    in[0] = inL.data();
    in[1] = inR.data();
    out[0] = outL.data();
    out[1] = outR.data();
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    outBus.channelBuffers32 = out;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
  StereoBlock32(const StereoBlock32&) = delete;
  StereoBlock32& operator=(const StereoBlock32&) = delete;
};

// A component handler that takes every edit and gathers the flags of the restarts asked for, from any thread.
class RestartCountingHandler final : public HostStub<Steinberg::Vst::IComponentHandler>
{
public:
  Steinberg::tresult beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  Steinberg::tresult performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
  {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  Steinberg::tresult restartComponent(Steinberg::int32 flags) override
  {
    restarts.fetch_or(flags);
    return Steinberg::kResultOk;
  }
  std::atomic<Steinberg::int32> restarts{0};
};
