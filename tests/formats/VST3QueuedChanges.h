#pragma once
// The parameter changes of one process call as a host hands them over: one queue per parameter, each with its points
// in the order they were added.

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/formats/vst3/VST3Interfaces.h"
#include "tests/VST3HostStub.h"

class QueuedChanges final : public HostStub<Steinberg::Vst::IParameterChanges>
{
public:
  class Queue final : public HostStub<Steinberg::Vst::IParamValueQueue>
  {
  public:
    Steinberg::Vst::ParamID id = 0;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
    Steinberg::Vst::ParamID getParameterId() override { return id; }
    Steinberg::int32 getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
    Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                Steinberg::Vst::ParamValue& value) override
    {
      if (index < 0 || index >= getPointCount()) return Steinberg::kInvalidArgument;
      offset = points[static_cast<size_t>(index)].first;
      value = points[static_cast<size_t>(index)].second;
      return Steinberg::kResultOk;
    }
    Steinberg::tresult addPoint(Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
    {
      return Steinberg::kResultFalse;
    }
  };
  std::vector<Queue> queues;

  // A point; the queue of its parameter is made on first use, as hosts keep one queue per parameter.
  void Add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value)
  {
    auto found = std::find_if(queues.begin(), queues.end(), [id](const Queue& q) { return q.id == id; });
    if (found == queues.end())
    {
      queues.emplace_back();
      queues.back().id = id;
      found = queues.end() - 1;
    }
    found->points.emplace_back(offset, value);
  }
  Steinberg::int32 getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
  Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override
  {
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
  }
  Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID&, Steinberg::int32&) override
  {
    return nullptr;
  }
};
