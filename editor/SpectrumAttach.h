#pragma once
// Attaching the spectrum display to the editor. Kept apart from the plug-in's header, which declares its own
// engine-side forms of the packet and query types.

#include <cstdint>
#include <functional>

#include "platform/igraphics/IGraphicsStructs.h"

class IGraphics;
class IEditorDelegate;

struct SpectrumAttachArgs
{
  IEditorDelegate* plug = nullptr;
  int selectedBand = -1;
  int32_t *active = nullptr, *type = nullptr, *chMode = nullptr, *slopes = nullptr, *solo = nullptr;
  double *gain = nullptr, *freq = nullptr, *q = nullptr;
  IRECT* handles = nullptr;
  float sampleRate = 44100.f;
  std::function<float(float freqHz, int channel, int band)> response; // EQ gain in dB
  std::function<int(int index, float& freqHz, float& level)> reference;
  std::function<uint64_t()> responseRevision; // changes whenever response may answer differently
};

// Attaches the display with its tag (6) at the compact view's base bounds.
void AttachSpectrumControl(IGraphics& g, const SpectrumAttachArgs& args);
