#pragma once
// The FUnknown part of a host object that a test keeps on its stack: it answers no other interface and counts no
// references.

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
