/*
 * Gathers the constants that name the plug-in, its channel layout and its editor size, and
 * MakeKorlinConfig packs them into the one Config value the wrapper base receives.
 */
#pragma once

#include "platform/iplug/Config.h"
#include "services/Parameters.h"

// What Korlin4 hands to its wrapper base.
constexpr int kKorlinVersion = 0x0004040C; // 4.4.12
constexpr const char* kKorlinVersionStr = "4.4.12";
constexpr const char* kKorlinPluginName = "Korlin4";
constexpr const char* kKorlinMfrName = "Quarvelund";
constexpr const char* kKorlinChannelIO = "1-1 2-2";
constexpr int32_t kKorlinUniqueID = FourCC("QZ52");
constexpr int32_t kKorlinMfrID = FourCC("QZVL");
constexpr const char* kKorlinAAXEffectID = "com.Quarvelund.aax.Korlin4";
constexpr const char* kKorlinVST3Category = "Audio Module Class";
constexpr const char* kKorlinVST3SubCategories = "Fx|EQ";

// The default editor size is also the minimum; the maximum is three times each side (872 × 3 =
// 2616, 632 × 3 = 1896).
constexpr int kEditorWidth = 872;
constexpr int kEditorHeight = 632;
constexpr int kEditorMaxWidth = 2616;
constexpr int kEditorMaxHeight = 1896;

inline Config MakeKorlinConfig()
{
  Config config;
  // The count comes from the parameter list, so adding a parameter there changes it here without
  // an edit.
  config.nParams = kNumParams;
  config.nPresets = 1;
  // "1-1 2-2" offers mono in to mono out and stereo in to stereo out.
  config.channelIOStr = kKorlinChannelIO;
  config.pluginName = kKorlinPluginName;
  config.productName = kKorlinPluginName;
  config.mfrName = kKorlinMfrName;
  config.vendorVersion = kKorlinVersion;
  config.uniqueID = kKorlinUniqueID;
  config.mfrID = kKorlinMfrID;
  config.latency = 0;
  config.plugDoesMidiIn = false;
  config.plugDoesMidiOut = false;
  config.plugDoesMPE = false;
  config.plugDoesChunks = true;
  config.plugIsInstrument = false;
  config.plugHasUI = true;
  config.plugWidth = kEditorWidth;
  config.plugHeight = kEditorHeight;
  config.plugMinWidth = kEditorWidth;
  config.plugMinHeight = kEditorHeight;
  config.plugMaxWidth = kEditorMaxWidth;
  config.plugMaxHeight = kEditorMaxHeight;
  config.plugHostResize = true;
  config.bundleID = "";
  return config;
}
