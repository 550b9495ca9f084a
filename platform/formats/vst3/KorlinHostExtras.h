#pragma once
// A private extension of the VST3 module for korlin4-host, found by queryInterface on the component like any
// vendor extension (other hosts never ask for its id). It offers only what the format itself has no call for:
// the plug-in's own description, its factory presets and preset files, the reference capture, meter readings and
// the editor written to a PNG. Everything the format does have goes through the format's own interfaces.

#include "platform/formats/KorlinModuleABI.h"
#include "platform/formats/vst3/VST3Interfaces.h"

class IKorlinHostExtras : public Steinberg::FUnknown
{
public:
  // All UI thread; 1 on success, 0 on failure, like the module's C interface they mirror.
  virtual Steinberg::int32 getPluginInfo(KorlinPluginInfo* info) = 0;
  virtual Steinberg::int32 getPresetCount() = 0;
  virtual Steinberg::int32 getPresetName(Steinberg::int32 index, char* name, Steinberg::int32 size) = 0;
  virtual Steinberg::int32 loadPreset(Steinberg::int32 index) = 0;
  virtual Steinberg::int32 loadPresetFile(const char* path, char* message, Steinberg::int32 size) = 0;
  virtual Steinberg::int32 captureReference(const char* audioPath, char* message, Steinberg::int32 size) = 0;
  // Any thread: returns how many readings were written.
  virtual Steinberg::int32 getMeters(double* values, Steinberg::int32 count) = 0;
  virtual Steinberg::int32 renderEditor(const char* pngPath, Steinberg::int32 width, Steinberg::int32 height,
                                        double scale) = 0;
  // The host's UI loop tick, for hosts that drive the plug-in without an editor open.
  virtual void idle() = 0;
  // renderEditor, with whileOpen(context) run while the editor is open, before the frame is drawn.
  virtual Steinberg::int32 renderEditorAfter(const char* pngPath, Steinberg::int32 width, Steinberg::int32 height,
                                             double scale, void (*whileOpen)(void* context), void* context) = 0;
  // "KRL4" "HOST" "EXTR" "A002": an id of our own, new with each change of the methods above.
  static constexpr Steinberg::InterfaceId iid =
      Steinberg::MakeInterfaceId(0x4B524C34, 0x484F5354, 0x45585452, 0x41303032);
};
