/*
 * Fills the KorlinInstance function table that Instance() hands out. Each entry is a captureless
 * lambda, so it converts to the plain function pointer the table stores. Each one recovers the
 * backend from the impl field through Of, then calls the matching virtual method of the derived
 * backend. The entries only run once a caller holds the table, and Instance() gives it out only
 * while Loaded() is true, so the derived object is fully built by then.
 */
#include "host/TableBackend.h"

#include <cstdlib>

TableBackend::TableBackend()
{
  // Set to the version this host was built with, so a reader of the table can check it, as Load
  // does with the module's own table.
  mTable.abiVersion = KORLIN_ABI_VERSION;
  // Of casts impl back to TableBackend, so the table is usable only while this object lives at
  // this address.
  mTable.impl = this;
  // The backend owns the instance and closes it in the format's own order.
  mTable.destroy = [](KorlinInstance*) {};
  mTable.getPluginInfo = [](KorlinInstance* s, KorlinPluginInfo* info) { return Of(s).GetPluginInfo(info); };
  mTable.setup = [](KorlinInstance* s, double rate, int32_t block, int32_t ins, int32_t outs)
  { return Of(s).Setup(rate, block, ins, outs); };
  mTable.process = [](KorlinInstance* s, const float* const* in, int32_t ins, float* const* out, int32_t outs,
                      int32_t frames) { Of(s).Process(in, ins, out, outs, frames); };
  mTable.setProcessFlags = [](KorlinInstance* s, int32_t bypassed, int32_t offline)
  { Of(s).SetProcessFlags(bypassed, offline); };
  mTable.getLatency = [](KorlinInstance* s) { return Of(s).GetLatency(); };
  mTable.getParamCount = [](KorlinInstance* s) { return Of(s).GetParamCount(); };
  mTable.getParamInfo = [](KorlinInstance* s, int32_t index, KorlinParamInfo* info)
  { return Of(s).GetParamInfo(index, info); };
  mTable.getParam = [](KorlinInstance* s, int32_t index) { return Of(s).GetParam(index); };
  mTable.setParam = [](KorlinInstance* s, int32_t index, double value) { Of(s).SetParam(index, value); };
  mTable.getParamDisplay = [](KorlinInstance* s, int32_t index, double value, int32_t withLabel, char* text,
                              int32_t size) { return Of(s).GetParamDisplay(index, value, withLabel, text, size); };
  mTable.getState = [](KorlinInstance* s, void** data, int32_t* size) { return Of(s).GetState(data, size); };
  // Releases the buffers GetState hands out, which are allocated with malloc.
  mTable.freeBuffer = [](void* data) { std::free(data); };
  mTable.setState = [](KorlinInstance* s, const void* data, int32_t size) { return Of(s).SetState(data, size); };
  mTable.getPresetCount = [](KorlinInstance* s) { return Of(s).GetPresetCount(); };
  mTable.getPresetName = [](KorlinInstance* s, int32_t index, char* name, int32_t size)
  { return Of(s).GetPresetName(index, name, size); };
  mTable.loadPreset = [](KorlinInstance* s, int32_t index) { return Of(s).LoadPreset(index); };
  mTable.idle = [](KorlinInstance* s) { Of(s).Idle(); };
  mTable.renderEditor = [](KorlinInstance* s, const char* png, int32_t w, int32_t h, double scale)
  { return Of(s).RenderEditor(png, w, h, scale); };
  mTable.runEditor = [](KorlinInstance* s, double seconds, void (*tick)(void*), void* context)
  { return Of(s).RunEditor(seconds, tick, context); };
  mTable.getMeters = [](KorlinInstance* s, double* values, int32_t count) { return Of(s).GetMeters(values, count); };
  mTable.captureReference = [](KorlinInstance* s, const char* audio, char* message, int32_t size)
  { return Of(s).CaptureReference(audio, message, size); };
  mTable.loadPresetFile = [](KorlinInstance* s, const char* path, char* message, int32_t size)
  { return Of(s).LoadPresetFile(path, message, size); };
  mTable.renderEditorAfter = [](KorlinInstance* s, const char* png, int32_t w, int32_t h, double scale,
                                void (*whileOpen)(void*), void* context)
  { return Of(s).RenderEditorAfter(png, w, h, scale, whileOpen, context); };
}
