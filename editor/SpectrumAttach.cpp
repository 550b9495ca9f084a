/*
 * Builds the spectrum display control from the editor's arguments and attaches it under
 * kCtrlTagSpectrum. It sets a fixed colour list and a flat, frameless style, and fills a band
 * binding with pointers to the caller's per-band arrays. It also wraps the caller's response and
 * reference functions in the query forms the control takes.
 */
#include "editor/SpectrumAttach.h"
#include "platform/igraphics/IGraphics.h"

#include "display/IVSpectrumControlExt.h"
#include "editor/EditorLayout.h"
#include "services/Parameters.h"

void AttachSpectrumControl(IGraphics& g, const SpectrumAttachArgs& a)
{
  IVColorSpec colors;
  const IColor spec[] = {IColor(255, 0, 0, 0), IColor(255, 30, 34, 38),    IColor(255, 240, 240, 240),
                         IColor(0, 0, 0, 0),   IColor(255, 240, 240, 240), IColor(60, 0, 0, 0),
                         IColor(255, 0, 0, 0), IColor(255, 0, 255, 0),     IColor(255, 0, 0, 255)};
  // Copies as many colours as both the list and the colour spec hold; any further entries in
  // either are left as they are.
  for (size_t i = 0; i < sizeof(spec) / sizeof(spec[0]) && i < colors.mColors.size(); ++i)
    colors.mColors[i] = spec[i];
  IVStyle style(false, false, colors,
                IText(16.f, IColor(255, 127, 127, 127), "Roboto-Regular", EAlign::Center, EVAlign::Middle));
  style.hideCursor = true;
  style.drawFrame = false;
  style.drawShadows = false;
  style.emboss = false;
  style.roundness = 0.f;
  style.frameThickness = 1.f;
  style.shadowOffset = 2.f;
  style.widgetFrac = 1.f;
  style.angle = 0.f;

  SpectrumBandBinding binding;
  binding.mActionIdx = kSpectrumControlAction;
  // Parameter indices are given for band 0 only, alongside the band count kNumBands.
  binding.mTypeParamIdx = BandParamIdx(0, kFilter_Type);
  binding.mChModeParamIdx = BandParamIdx(0, kFilter_Source);
  binding.mSlopeParamIdx = BandParamIdx(0, kFilter_Slope);
  binding.mSelectedBand = a.selectedBand;
  binding.mBandCount = kNumBands;
  binding.mActive = a.active;
  binding.mType = a.type;
  binding.mGain = a.gain;
  binding.mFreq = a.freq;
  binding.mQ = a.q;
  binding.mChMode = a.chMode;
  binding.mSlopes = a.slopes;
  binding.mSolo = a.solo;
  binding.mHandleRects = a.handles;

  // The functions are copied into the wrappers, so these do not depend on the argument struct
  // after this call. An empty function answers 0.
  auto resp = a.response;
  auto ref = a.reference;
  ResponseQueryFunc response = [resp](SpectrumPlug*, SpectrumReponseCommand, float freqHz, float, int channel, int band)
  { return resp ? resp(freqHz, channel, band) : 0.f; };
  ReferenceQueryFunc reference = [ref](SpectrumPlug*, int index, float& freqHz, float& level)
  { return ref ? ref(index, freqHz, level) : 0; };
  auto* spectrum = new IVSpectrumControlExt(IRECT(92, 84, 790, 428), {kFOffset, kFScale, kGOffset, kGScale, kEQScale},
                                            response, reference, &binding, a.plug, "IVSpectrumControlQZ1", style, true,
                                            false, a.sampleRate, 4096);
  spectrum->SetResponseRevisionFunc(a.responseRevision);
  // The control is attached under its tag, by which the editor finds it again.
  g.AttachControl(spectrum, kCtrlTagSpectrum);
}
