/*
 * Builds the factory preset records from a constant table of band settings and moves records into
 * the framework's preset slots. The helpers Cut, Bell and Off turn a compact per-band notation
 * into FactoryBand values. FillPresetFromTable starts from every parameter's default, lays the
 * table's values over it and serializes the result into a preset record. MakeFactoryPresets runs
 * once the parameters exist and fills mInitPreset and the factory list. LoadFactoryPreset later
 * applies a stored record under the params lock and mirrors it into slot 0.
 */
#include "services/PresetStore.h"

#include <memory>
#include <vector>

#include "platform/iplug/IPluginBase.h"
#include "services/StateContainer.h"

namespace
{
// A negative frequency makes FillPresetFromTable skip the Freq parameter, so the band keeps its
// default frequency.
constexpr double kDefaultFreq = -1.0;
// Integer division turns dB per octave into the slope index: 6 gives 0, 12 gives 1, 24 gives 3, 96
// gives 15.
constexpr int SlopeIndex(int slopeDb) { return slopeDb / 6 - 1; }

// An active cut or notch band: the figure after the type is its slope.
constexpr FactoryBand Cut(EBandType type, int slopeDb, double freqHz, double q, EChannelMode ch = kChannelAll,
                          double gainDb = 0.0)
{
  // Gain defaults to 0 dB, but a notch may carry one, as "Track:Kick" does with -30.
  return {true, type, ch, SlopeIndex(slopeDb), gainDb, freqHz, q};
}
// An active band of any other type: the figure after the type is its gain.
constexpr FactoryBand Bell(EBandType type, double gainDb, double freqHz, double q, EChannelMode ch = kChannelAll)
{
  return {true, type, ch, 0, gainDb, freqHz, q};
}
// An inactive band: "A - Peak", All, 6 dB slope, 0 dB unless given.
constexpr FactoryBand Off(double freqHz, double q, EBandType type = kBandPeakA, double gainDb = 0.0)
{
  // The band is stored inactive, with slope index 0 and an all-channels source, yet it still
  // carries a frequency and Q so the settings survive if it is switched on.
  return {false, type, kChannelAll, 0, gainDb, freqHz, q};
}

// Shared inactive bands at the default frequency, with Q 1 or 0.7.
constexpr FactoryBand OffD1 = Off(kDefaultFreq, 1.0);
constexpr FactoryBand OffD07 = Off(kDefaultFreq, 0.7);
} // namespace

// Entries are in menu order. The i-th FactoryBand of an entry sets band i, and filterMode goes to
// kFilterMode.
const std::array<FactoryPreset, kNumNamedFactoryPresets> kFactoryPresets = {{
  {"Master:Side:Cut Low,Lift High",
   kZeroLatency,
   {Cut(kBandLowCutA, 12, 100, 0.7, kChannelSide), OffD1, OffD1, OffD1, OffD1, OffD1,
    Bell(kBandHighShelfA, 3, 1000, 1, kChannelSide), OffD1, OffD1, OffD1, OffD1, OffD1}},
  {"Master:Brickwall 20k",
   kZeroLatency,
   {OffD1, OffD1, OffD1, OffD1, OffD1, OffD1, OffD1, OffD1, OffD1, Off(18000, 0.7), Off(20000, 0.7),
    Cut(kBandHighCutA, 96, 20000, 0.7)}},
  {"Master:Telephone",
   kZeroLatency,
   {Bell(kBandPeakA, -18, 300, 10), Cut(kBandLowCutA, 24, 400, 0.7), Bell(kBandPeakA, 3.6, 400, 2),
    Bell(kBandPeakA, 8.6, 300, 2.5), Bell(kBandPeakA, -18, 4400, 10), Cut(kBandHighCutA, 24, 3400, 0.7),
    Bell(kBandPeakA, 3.6, 3400, 2), Bell(kBandPeakA, 8.6, 4400, 2.5), Off(22000, 1), Off(22000, 0.7),
    Off(22000, 0.7), Off(22000, 0.7)}},
  {"Master:AM Radio",
   kZeroLatency,
   {Bell(kBandPeakA, -18, 80, 10), Cut(kBandLowCutA, 24, 130, 0.7), Bell(kBandPeakA, 3.3, 130, 2),
    Bell(kBandPeakA, 10, 100, 2.5), Bell(kBandPeakA, -18, 6300, 10), Cut(kBandHighCutA, 24, 3750, 0.7),
    Bell(kBandPeakA, 3.3, 3750, 2), Bell(kBandPeakA, 10, 4850, 2.5), Off(22000, 1), Off(22000, 1), Off(22000, 1),
    Off(22000, 1)}},
  {"Master:Karaoke",
   kZeroLatency,
   {Off(10, 1), Bell(kBandPeakA, 11.9, 25, 0.25), Off(10, 1), Off(10, 1), Off(10, 1),
    Bell(kBandHighShelfA, -12, 150, 3), Bell(kBandLowShelfA, -12, 2500, 3), Off(22000, 1), Off(22000, 1),
    Bell(kBandPeakA, 11.9, 11609.7, 0.25), Off(22000, 1), Off(22000, 1)}},
  {"Master:Vinyl",
   kZeroLatency,
   {Cut(kBandLowCutA, 12, 145, 0.7, kChannelSide), Off(22000, 1, kBandHighShelfD, -15),
    Bell(kBandHighShelfA, -15.4, 15000, 0.55), Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7),
    Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7)}},
  {"Track:Hum 50Hz",
   kZeroLatency,
   {Off(10, 1), Cut(kBandNotchA, 48, 50, 10), Cut(kBandNotchA, 48, 100, 10), Cut(kBandNotchA, 48, 150, 10),
    Cut(kBandNotchA, 48, 200, 10), Off(22000, 1), Off(22000, 1), Off(22000, 1), Off(22000, 1), Off(22000, 1),
    Off(22000, 1), Off(22000, 1)}},
  {"Track:Hum 60Hz",
   kZeroLatency,
   {Off(10, 1), Cut(kBandNotchA, 48, 60, 10), Cut(kBandNotchA, 48, 120, 10), Cut(kBandNotchA, 48, 180, 10),
    Cut(kBandNotchA, 48, 240, 10), Off(22000, 1), Off(22000, 1), Off(22000, 1), Off(22000, 1), Off(22000, 1),
    Off(22000, 1), Off(22000, 1)}},
  {"Track:Kick",
   kZeroLatency,
   {Cut(kBandLowCutA, 24, 15.1, 0.7), Bell(kBandPeakA, 6, 70, 0.91), Cut(kBandNotchA, 12, 230, 1, kChannelAll, -30),
    Bell(kBandPeakA, 7, 2400, 1), Bell(kBandHighShelfA, -8, 3700, 0.5), Off(22000, 0.7), Off(22000, 0.7),
    Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7), Off(22000, 0.7)}},
  {"Track:A-Weighting",
   kZeroLatency,
   {Cut(kBandLowCutA, 12, 280, 0.26), Cut(kBandLowCutA, 12, 30, 0.43),
    Cut(kBandHighCutA, 12, 11798, 0.4, kChannelAll, -1.9), OffD07, OffD07, OffD07, OffD07, OffD07, OffD07, OffD07,
    OffD07, OffD07}},
  {"Track:Stereo Panning",
   kZeroLatency,
   {Bell(kBandPeakA, 12, 100, 3, kChannelLeft), Bell(kBandPeakA, 12, 150, 3, kChannelRight),
    Bell(kBandPeakA, 12, 225, 3, kChannelLeft), Bell(kBandPeakA, 12, 338, 3, kChannelRight),
    Bell(kBandPeakA, 12, 506, 3, kChannelLeft), Bell(kBandPeakA, 12, 760, 3, kChannelRight),
    Bell(kBandPeakA, 12, 1140, 3, kChannelLeft), Bell(kBandPeakA, 12, 1700, 3, kChannelRight),
    Bell(kBandPeakA, 12, 2560, 3, kChannelLeft), Bell(kBandPeakA, 12, 3840, 3, kChannelRight),
    Bell(kBandPeakA, 12, 5760, 3, kChannelLeft), Bell(kBandPeakA, -8, 720, 0.06)}},
  {"Track:IDM Blocker SR@96kHz",
   kLinearPhaseEco,
   {Off(10, 0.7), Off(10, 0.7), Off(10, 0.7), Off(10, 0.7), Cut(kBandHighCutD, 96, 21000, 0.7), Off(48000, 0.7),
    Off(48000, 0.7), Off(48000, 0.7), Off(48000, 0.7), Off(48000, 0.7), Off(48000, 0.7), Off(48000, 0.7)}},
  {"Track:Vocal",
   kZeroLatency,
   {Cut(kBandLowCutA, 12, 30, 0.98), Bell(kBandLowShelfA, -3, 60, 0.4), OffD07, OffD07, OffD07, OffD07, OffD07,
    OffD07, Bell(kBandPeakA, 1, 6500, 0.7), Bell(kBandHighShelfA, 2.5, 8000, 0.41), OffD07, OffD07}},
  {"Track:Drums",
   kZeroLatency,
   {Cut(kBandLowCutA, 24, 20, 0.79), Bell(kBandLowShelfA, -1, 50, 0.21), OffD07, Bell(kBandPeakA, 2, 100, 0.7),
    OffD07, OffD07, OffD07, OffD07, Bell(kBandPeakA, 2.6, 5000, 0.7), Bell(kBandHighShelfA, 1, 10000, 0.91),
    Cut(kBandHighCutA, 6, 18082.5, 0.7), Off(30000, 0.7)}},
  {"Track:Stereo Enhancer",
   kZeroLatency,
   {OffD07, Bell(kBandPeakA, 1.5, 44, 0.7, kChannelLeft), Bell(kBandPeakA, 1.5, 70, 0.7, kChannelRight), OffD07,
    OffD07, OffD07, OffD07, OffD07, Bell(kBandPeakA, 1.7, 6500, 0.7, kChannelRight),
    Bell(kBandPeakA, 1.7, 10000, 0.7, kChannelLeft), OffD07, OffD07}},
}};

bool PresetStore::FillPresetFromTable(const IPluginBase& plug, const FactoryPreset* preset, const char* name,
                                      IPreset& target)
{
  // Every parameter a preset does not set takes its default, not its current value.
  std::vector<double> values(static_cast<size_t>(plug.NParams()));
  // Parameters a preset does not name end up at their defaults, not at whatever the instance
  // currently holds.
  for (int i = 0; i < plug.NParams(); ++i)
    values[static_cast<size_t>(i)] = plug.GetParam(i)->GetDefault();
  if (preset)
  {
    // Indices outside the plug's parameter count are ignored rather than written past the vector.
    auto set = [&](int idx, double value) {
      if (idx >= 0 && idx < plug.NParams())
        values[static_cast<size_t>(idx)] = value;
    };
    set(kos_mode, kOSOff);
    set(kFilterMode, preset->filterMode);
    // Oversampling is forced off for every named preset. "Init" passes no preset and keeps every
    // default.
    for (int b = 0; b < kNumBands; ++b)
    {
      const FactoryBand& band = preset->bands[static_cast<size_t>(b)];
      set(BandParamIdx(b, kFilter_Active), band.active ? 1 : 0);
      set(BandParamIdx(b, kFilter_Type), band.type);
      set(BandParamIdx(b, kFilter_Source), band.chMode);
      set(BandParamIdx(b, kFilter_Slope), band.slope);
      set(BandParamIdx(b, kFilter_Gain), band.gainDb);
      // See kDefaultFreq: freqHz below 0 leaves the default frequency in place.
      if (band.freqHz >= 0.0)
        set(BandParamIdx(b, kFilter_Freq), band.freqHz);
      set(BandParamIdx(b, kFilter_Q), band.q);
    }
  }
  IByteChunk record;
  // On a serialization failure the target is left untouched and false is returned.
  if (!SerializePresetRecord(plug, values.data(), name, record))
    return false;
  target.mInitialized = true;
  target.SetName(name);
  target.mChunk.PutChunk(&record);
  return true;
}

int PresetStore::MakeFactoryPresets(IPluginBase& plug)
{
  // mInitPreset is built first so that it exists before it is copied into slot 0 below.
  FillPresetFromTable(plug, nullptr, "Init", mInitPreset);
  auto add = [&](const FactoryPreset* preset, const char* name) {
    // The list takes the pointer before the unique_ptr releases it, so an exception inside Add
    // still frees the preset.
    auto target = std::make_unique<IPreset>();
    mFactoryPresets.Add(target.get());
    FillPresetFromTable(plug, preset, name, *target.release());
  };
  // "Init" goes first, so factory index 0 is "Init" for LoadFactoryPreset and
  // GetFactoryPresetName.
  add(nullptr, "Init");
  if (mNamedPresetsEnabled)
    CopyPresetToSlot(plug, &mInitPreset, 0);
  for (const FactoryPreset& preset : kFactoryPresets)
    add(&preset, preset.name);
  // With "Init" and all fifteen table entries added this is 16.
  return mFactoryPresets.GetSize();
}

bool PresetStore::CopyPresetToSlot(IPluginBase& plug, const IPreset* source, int slot)
{
  IPreset* target = plug.GetPreset(slot);
  // The lock is taken only after both pointers are checked.
  if (!source || !target)
    return false;
  // The slot's name is read by the editor's drawing and the state writers on other threads.
  ScopedLock lock(plug.GetParamsLock());
  // The slot is cleared first, so afterwards it holds only the source record.
  target->mChunk.Clear();
  target->mChunk.PutChunk(&source->mChunk);
  target->mInitialized = true;
  target->SetName(source->mName);
  return true;
}

const char* PresetStore::GetFactoryPresetName(int idx) const
{
  // Yields null for an index outside the list, and the method then returns null.
  const IPreset* preset = mFactoryPresets.Get(idx);
  return preset ? preset->mName : nullptr;
}

bool PresetStore::LoadFactoryPreset(IPluginBase& plug, int idx)
{
  const IPreset* preset = mFactoryPresets.Get(idx);
  if (!preset)
    return false;
  // Values and name as one step.
  ScopedLock lock(plug.GetParamsLock());
  // A negative result means the record did not read and no copy into slot 0 is made.
  if (UnserializeStateChunk(plug, nullptr, preset->mChunk, 0, true, mPresetParams) < 0)
    return false;
  // Slot 0 gets the record so the editor and the state writers see the loaded preset's name.
  CopyPresetToSlot(plug, preset, 0);
  return true;
}

int PresetStore::RescanUserPresets(const IPluginBase& plug, const char* folder)
{
  // A null folder is passed on as an empty path.
  mUserPresets.Refresh(plug, folder ? folder : "");
  // The count reflects the list as it stands now, which may still be filling on its own thread.
  return static_cast<int>(mUserPresets.List()->presets.size());
}
