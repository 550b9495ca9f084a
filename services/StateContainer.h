#pragma once
// The host state container: a RIFF form "QVCM" with the XML parameter document (chunk "QVCS") and the reference
// spectrum (chunk "QVE0"); without "QVE0" it is a preset record. All integers little-endian int32.

#include "services/XMLParameters.h"

class CReferenceSpectrum;
struct IPreset;

// Appends the state container (reference null: a preset record). True when everything was appended.
bool SerializeStateChunk(const IPluginBase& plug, const CReferenceSpectrum* reference, IByteChunk& chunk);
// Appends a preset record with values[i] for parameter i and the given preset name.
bool SerializePresetRecord(const IPluginBase& plug, const double* values, const char* presetName, IByteChunk& chunk);
// Makes target that preset record: initialised, named presetName, its chunk replaced. Target is unchanged when the
// record cannot be made.
bool MakePresetRecord(const IPluginBase& plug, const double* values, const char* presetName, IPreset& target);

// Reads a state container or preset record that begins at startPos. Every size is checked against the bytes that
// are there and the XML document is checked; only then are the parameters set (each parameter notified once,
// OnParamReset(kPresetRecall)) and the reference replaced. Returns the position after the container, or -1 with
// nothing changed when the container or its document is at fault. A reference that does not read, or that a .ref
// file would not be accepted with (CReferenceSpectrum::ValidPoints, kRefPointCount points), is skipped and the
// parameters still apply; reference null skips it always. partial: only the parameters listed in table.
int UnserializeStateChunk(IPluginBase& plug, CReferenceSpectrum* reference, const IByteChunk& chunk, int startPos,
                          bool partial = false, const PresetParamEntry* table = kPresetParams);
// Where the state container or preset record that begins at startPos ends, from its header alone: the position
// UnserializeStateChunk returns when it reads it; -1 when no container begins there or it does not fit the chunk.
int StateContainerEnd(const IByteChunk& chunk, int startPos);

// Byte layout.
constexpr int32_t kStateContainerVersion = 1;
constexpr int32_t kStateChunkVersion = 1;
