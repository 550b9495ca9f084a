#pragma once
// The instance table (KorlinInstance) that the VST3 and VST2 backends hand the host's commands. Each entry calls the
// backend's method for it, which speaks the format's own interface, or the module's extension for what the format
// has no call for.

#include "host/PluginBackend.h"

class TableBackend : public PluginBackend
{
public:
  KorlinInstance* Instance() override { return Loaded() ? &mTable : nullptr; }

protected:
  TableBackend();

  virtual bool Loaded() const = 0;
  // The table's entries, as KorlinModuleABI.h describes them.
  virtual int32_t GetPluginInfo(KorlinPluginInfo* info) = 0;
  virtual int32_t Setup(double sampleRate, int32_t maxBlockSize, int32_t numInputs, int32_t numOutputs) = 0;
  virtual void Process(const float* const* inputs, int32_t numInputs, float* const* outputs, int32_t numOutputs,
                       int32_t numFrames) = 0;
  virtual void SetProcessFlags(int32_t bypassed, int32_t offline) = 0;
  virtual int32_t GetLatency() = 0;
  virtual int32_t GetParamCount() = 0;
  virtual int32_t GetParamInfo(int32_t index, KorlinParamInfo* info) = 0;
  virtual double GetParam(int32_t index) = 0;
  virtual void SetParam(int32_t index, double normalized) = 0;
  virtual int32_t GetParamDisplay(int32_t index, double normalized, int32_t withLabel, char* text, int32_t size) = 0;
  // The state in memory of malloc, which the table's freeBuffer releases.
  virtual int32_t GetState(void** data, int32_t* size) = 0;
  virtual int32_t SetState(const void* data, int32_t size) = 0;
  virtual int32_t GetPresetCount() = 0;
  virtual int32_t GetPresetName(int32_t index, char* name, int32_t size) = 0;
  virtual int32_t LoadPreset(int32_t index) = 0;
  virtual void Idle() = 0;
  virtual int32_t RenderEditor(const char* pngPath, int32_t width, int32_t height, double scale) = 0;
  virtual int32_t RenderEditorAfter(const char* pngPath, int32_t width, int32_t height, double scale,
                                    void (*whileOpen)(void* context), void* context) = 0;
  virtual int32_t RunEditor(double seconds, void (*tick)(void* context), void* context) = 0;
  virtual int32_t GetMeters(double* values, int32_t count) = 0;
  virtual int32_t CaptureReference(const char* audioPath, char* message, int32_t size) = 0;
  virtual int32_t LoadPresetFile(const char* path, char* message, int32_t size) = 0;

private:
  static TableBackend& Of(KorlinInstance* self) { return *static_cast<TableBackend*>(self->impl); }
  KorlinInstance mTable{};
};
