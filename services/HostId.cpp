/*
 * Turns the host name the plug-in receives into a host id, and a host id into a name for display.
 * LookUpHost lower-cases the ASCII letters of at most 255 bytes of the name, then returns the id
 * of the first key in kHostKeys found anywhere in it, so both the key order and the id values
 * matter. GetHostDisplayName indexes kHostDisplayNames by that id and falls back to position 0 for
 * ids out of range.
 */
#include "services/HostId.h"

#include <array>
#include <cstring>
#include <string_view>

namespace
{
// One search key: a lower-case substring and the host id it yields. Several keys may yield the
// same id.
struct HostKey
{
  const char* key;
  int id;
};

// Searched in this order; the first key found wins. Longer names that contain a shorter key come first ("vst live"
// before "live", "wavelab elements" before "wavelab"), and the catch-all keys come last.
constexpr HostKey kHostKeys[] = {
  {"vst live", kHostVSTLive},
  {"reaper", kHostReaper},
  {"protools", kHostProTools},
  {"cubase", kHostCubase},
  {"nuendo", kHostNuendo},
  {"cakewalk", kHostCakewalk},
  {"vegas", kHostVegas},
  {"fruity", kHostFL},
  {"samplitude", kHostSamplitude},
  {"live", kHostAbletonLive},
  {"tracktion", kHostTracktion},
  {"ntracks", kHostNTracks},
  {"melodyne", kHostMelodyneStudio},
  {"vstmanlib", kHostVSTScanner},
  {"aulab", kHostAULab},
  {"forte", kHostForte},
  {"chainer", kHostChainer},
  {"audition", kHostAudition},
  {"orion", kHostOrion},
  {"bias", kHostBias},
  {"sawstudio", kHostSAWStudio},
  {"logic", kHostLogic},
  {"garageband", kHostGarageBand},
  {"digital", kHostDigitalPerformer},
  {"audiomulch", kHostAudioMulch},
  {"presonus", kHostStudioOne},
  {"vst3plugintesthost", kHostVST3TestHost},
  {"ardour", kHostArdour},
  {"renoise", kHostRenoise},
  {"openmpt", kHostOpenMPT},
  {"wavelab elements", kHostWaveLabElements},
  {"wavelab", kHostWaveLab},
  {"twistedwave", kHostTwistedWave},
  {"bitwig studio", kHostBitwig},
  {"reason", kHostReason},
  {"gwvst", kHostGoldWave},
  {"waveform", kHostWaveform},
  {"audacity", kHostAudacity},
  {"acoustica", kHostAcoustica},
  {"plugindoctor", kHostPluginDoctor},
  {"izotope rx", kHostiZotopeRX},
  {"savihost", kHostSAVIHost},
  {"blue cat's vst host", kHostBlueCat},
  {"sadie", kHostSadie},
  {"spectralayers", kHostSpectraLayers},
  {"vsthost", kHostVSTHost},
  {"vst plugin analyser", kHostVSTPluginAnalyser},
  {"wavosaur", kHostWavosaur},
  {"mixbus32c", kHostMixbus32C},
  {"kv_elementfx", kHostElement},
  {"element", kHostElement},
  {"juce vst host", kHostJuceVSTHost},
  {"komplete kontrol", kHostKompleteKontrol},
  {"vst3shell", kHostVST3Shell},
  {"com.uaudio.luna", kHostLunaMac},
  {"audiogridderserver", kHostAudioGridderServer},
  {"equalizer apo", kHostEqualizerAPO},
  {"architect", kHostArchitect},
  {"izotope vst3 host", kHostiZotopeVST3Host},
  {"cantabile 3", kHostCantabile3},
  {"plugin buddy", kHostPluginBuddy},
  {"finalcut", kHostFinalCut},
  {"dream ii", kHostDaVinciResolve},
  {"ua vst3 host", kHostLunaWin},
  {"standalone", kHostStandalone},
  {"www", kHostWWW},
};
// Fails the build when a key is added or removed without this count being changed with it.
static_assert(std::size(kHostKeys) == 66);

// Indexed directly by host id, so each name's position must equal its id's value.
constexpr std::array<const char*, kNumHosts> kHostDisplayNames = {
  "Unknown", "Reaper", "Protools", "Cubase", "Nuendo", "Cakewalk", "Vegas", "FL Studio", "Samplitude",
  "Ableton Live", "Tracktion", "n-Track Studio", "Melodyne", "Vst-Scanner", "Aulab", "Forte", "Chainer", "Audition",
  "Orion", "Bias", "Sawstudio", "Logic Pro", "Garageband", "Digital Performer", "Standalone", "Audiomulch",
  "Studio One", "Vst3 Test Host", "Ardour", "Renoise", "OpenMPT", "Wavelab", "Wavelab Elements", "TwistedWave",
  "Bitwig Studio", "WWW", "Reason", "GoldWave", "Waveform", "Audacity", "Acoustica", "Plugindoctor", "Izotope RX",
  "Savihost", "Blue Cat's Vst Host", "Sadie", "SpectraLayers", "VSTHost", "VST Plugin Analyser", "Wavosaur",
  "Mixbus32C", "Kushview Element", "Juce VST Host", "NI Komplete Kontrol", "VST3Shell", "UAD Luna Mac",
  "AudioGridderServer", "VST Live", "Equalizer APO", "Architect", "Izotope VST3 Host", "Cantabile 3", "Plugin Buddy",
  "FinalCut", "DaVinci Resolve", "UAD Luna Win"};

// Longer names are cut here before matching, so a key that starts after byte 255 is never found.
constexpr size_t kMaxHostNameBytes = 255;

// ASCII only: host names are UTF-8, and bytes of multi-byte characters must stay as they are (C tolower on a
// negative char is undefined).
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

int LookUpHost(const char* hostName)
{
  // A null name, an empty name and a name matching no key all give kHostUnknown.
  if (!hostName)
    return kHostUnknown;
  // One byte more than the limit, for the terminator written below.
  char lower[kMaxHostNameBytes + 1];
  size_t n = 0;
  for (; n < kMaxHostNameBytes && hostName[n]; ++n)
    lower[n] = LowerAscii(hostName[n]);
  lower[n] = '\0';
  const std::string_view name(lower, n);
  // The first match in table order wins, and since every key is lower case, ASCII case is ignored.
  // For example, "Standalone App" lowers to "standalone app", which contains "standalone", so
  // kHostStandalone is returned.
  for (const HostKey& entry : kHostKeys)
  {
    if (name.find(entry.key) != std::string_view::npos)
      return entry.id;
  }
  return kHostUnknown;
}

const char* GetHostDisplayName(int hostId)
{
  // Ids at or below kHostUnknown and at or beyond kNumHosts all show the name at position 0.
  if (hostId <= kHostUnknown || hostId >= kNumHosts)
    return kHostDisplayNames[0];
  return kHostDisplayNames[static_cast<size_t>(hostId)];
}

// The same lookup, copied into out.
void GetHostDisplayName(int hostId, WDL_String& out) { out.Set(GetHostDisplayName(hostId)); }
