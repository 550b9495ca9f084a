#pragma once
// Which host application the plug-in runs in. A few behaviours depend on it (when latency is reported, whether the
// VST3 buses are rebuilt), and the about text names it.

#include "platform/iplug/WDL_String.h"

// Host ids: -1 until the host is identified, 0 for an unknown host. The numbers are stored nowhere, but other code
// compares against them, so they never change.
enum EHost
{
  kHostUninit = -1,
  kHostUnknown = 0,
  kHostReaper = 1,
  kHostProTools = 2,
  kHostCubase = 3,
  kHostNuendo = 4,
  kHostCakewalk = 5,
  kHostVegas = 6,
  kHostFL = 7,
  kHostSamplitude = 8,
  kHostAbletonLive = 9,
  kHostTracktion = 10,
  kHostNTracks = 11,
  kHostMelodyneStudio = 12,
  kHostVSTScanner = 13,
  kHostAULab = 14,
  kHostForte = 15,
  kHostChainer = 16,
  kHostAudition = 17,
  kHostOrion = 18,
  kHostBias = 19,
  kHostSAWStudio = 20,
  kHostLogic = 21,
  kHostGarageBand = 22,
  kHostDigitalPerformer = 23,
  kHostStandalone = 24,
  kHostAudioMulch = 25,
  kHostStudioOne = 26,
  kHostVST3TestHost = 27,
  kHostArdour = 28,
  kHostRenoise = 29,
  kHostOpenMPT = 30,
  kHostWaveLab = 31,
  kHostWaveLabElements = 32,
  kHostTwistedWave = 33,
  kHostBitwig = 34,
  kHostWWW = 35,
  kHostReason = 36,
  kHostGoldWave = 37,
  kHostWaveform = 38,
  kHostAudacity = 39,
  kHostAcoustica = 40,
  kHostPluginDoctor = 41,
  kHostiZotopeRX = 42,
  kHostSAVIHost = 43,
  kHostBlueCat = 44,
  kHostSadie = 45,
  kHostSpectraLayers = 46,
  kHostVSTHost = 47,
  kHostVSTPluginAnalyser = 48,
  kHostWavosaur = 49,
  kHostMixbus32C = 50,
  kHostElement = 51,
  kHostJuceVSTHost = 52,
  kHostKompleteKontrol = 53,
  kHostVST3Shell = 54,
  kHostLunaMac = 55,
  kHostAudioGridderServer = 56,
  kHostVSTLive = 57,
  kHostEqualizerAPO = 58,
  kHostArchitect = 59,
  kHostiZotopeVST3Host = 60,
  kHostCantabile3 = 61,
  kHostPluginBuddy = 62,
  kHostFinalCut = 63,
  kHostDaVinciResolve = 64,
  kHostLunaWin = 65,
  kNumHosts
};

// The host id for a host product name: the first key of the ordered table found in the lower-cased name (at most
// its first 255 bytes); 0 when none is found or the name is null or empty. Any thread; uses constant tables only.
int LookUpHost(const char* hostName);

// The readable name of a host id; "Unknown" for 0, -1 and any id out of range. Any thread.
void GetHostDisplayName(int hostId, WDL_String& out);
const char* GetHostDisplayName(int hostId);
