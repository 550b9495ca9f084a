#include "services/StateContainer.h"

#include <cstring>
#include <vector>

#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IPluginBase.h"
#include "services/ReferenceCapture.h"

namespace
{
constexpr char kTagRIFF[4] = {'R', 'I', 'F', 'F'};
constexpr char kFormQVCM[4] = {'Q', 'V', 'C', 'M'};
constexpr char kTagQVCS[4] = {'Q', 'V', 'C', 'S'};
constexpr char kTagQVE0[4] = {'Q', 'V', 'E', '0'};

bool PutInt(IByteChunk& chunk, int32_t value)
{
  const int before = chunk.Size();
  return chunk.Put(&value) == before + 4;
}

bool PutTag(IByteChunk& chunk, const char (&tag)[4])
{
  const int before = chunk.Size();
  return chunk.PutBytes(tag, 4) == before + 4;
}

// Writes the size of the chunk whose size field is at sizePos (bytes after the field to the current end) and pads
// the chunk to an even length; the size excludes the pad.
bool PatchSizeAndPad(IByteChunk& chunk, int sizePos)
{
  const int32_t size = chunk.Size() - (sizePos + 4);
  std::memcpy(chunk.GetData() + sizePos, &size, 4);
  if (size % 2 != 0)
  {
    const uint8_t zero = 0;
    const int before = chunk.Size();
    return chunk.PutBytes(&zero, 1) == before + 1;
  }
  return true;
}

bool SerializeContainer(const IPluginBase& plug, const double* values, const char* presetName,
                        const CReferenceSpectrum* reference, IByteChunk& chunk)
{
  const int start = chunk.Size();
  bool ok = PutTag(chunk, kTagRIFF) && PutInt(chunk, 0) && PutInt(chunk, kStateContainerVersion) &&
            PutTag(chunk, kFormQVCM);
  ok = ok && PutTag(chunk, kTagQVCS) && PutInt(chunk, 0) && PutInt(chunk, kStateChunkVersion);
  const int qvcsSizePos = start + 20;
  ok = ok && (values ? IXMLParameters::SerializePresetParams2XMLString(plug, values, chunk, presetName)
                     : IXMLParameters::SerializeParams2XMLString(plug, chunk));
  ok = ok && PatchSizeAndPad(chunk, qvcsSizePos);
  if (ok && reference)
  {
    std::vector<double> freqs(kRefPointCount), levels(kRefPointCount);
    reference->Snapshot(freqs.data(), levels.data());
    const int qve0SizePos = chunk.Size() + 4;
    const int bytes = static_cast<int>(sizeof(double)) * kRefPointCount;
    ok = PutTag(chunk, kTagQVE0) && PutInt(chunk, 0) && PutInt(chunk, kStateChunkVersion) &&
         PutInt(chunk, kRefPointCount);
    ok = ok && chunk.PutBytes(freqs.data(), bytes) == qve0SizePos + 12 + bytes;
    ok = ok && chunk.PutBytes(levels.data(), bytes) == qve0SizePos + 12 + 2 * bytes;
    ok = ok && PatchSizeAndPad(chunk, qve0SizePos);
  }
  ok = ok && PatchSizeAndPad(chunk, start + 4);
  if (!ok)
    chunk.Resize(start); // nothing half-written stays behind
  return ok;
}

bool TagAt(const IByteChunk& chunk, int64_t pos, const char (&tag)[4])
{
  char found[4];
  return pos >= 0 && pos <= chunk.Size() - 4 && chunk.GetBytes(found, 4, static_cast<int>(pos)) >= 0 &&
         std::memcmp(found, tag, 4) == 0;
}

bool IntAt(const IByteChunk& chunk, int64_t pos, int32_t& value)
{
  return pos >= 0 && pos <= chunk.Size() - 4 && chunk.Get(&value, static_cast<int>(pos)) >= 0;
}

// The container that begins at s: end is the position after its last byte, after that after its pad byte (which
// follows an odd size) where the chunk holds one. False when no container of this kind begins at s or it does not
// lie wholly inside the chunk.
bool ContainerAt(const IByteChunk& chunk, int64_t s, int64_t& end, int64_t& after)
{
  int32_t riffSize = 0, version = 0;
  if (!TagAt(chunk, s, kTagRIFF) || !IntAt(chunk, s + 4, riffSize) || !IntAt(chunk, s + 8, version)) return false;
  // The container must lie wholly inside the chunk: 8 + R bytes from its start.
  end = s + 8 + static_cast<int64_t>(riffSize);
  if (riffSize < 4 || end > chunk.Size() || version != kStateContainerVersion || !TagAt(chunk, s + 12, kFormQVCM))
    return false;
  after = end + (riffSize & 1) <= chunk.Size() ? end + (riffSize & 1) : end;
  return true;
}
} // namespace

int StateContainerEnd(const IByteChunk& chunk, int startPos)
{
  int64_t end = 0, after = 0;
  return ContainerAt(chunk, startPos, end, after) ? static_cast<int>(after) : -1;
}

bool SerializeStateChunk(const IPluginBase& plug, const CReferenceSpectrum* reference, IByteChunk& chunk)
{
  return SerializeContainer(plug, nullptr, nullptr, reference, chunk);
}

bool SerializePresetRecord(const IPluginBase& plug, const double* values, const char* presetName, IByteChunk& chunk)
{
  return values && SerializeContainer(plug, values, presetName, nullptr, chunk);
}

bool MakePresetRecord(const IPluginBase& plug, const double* values, const char* presetName, IPreset& target)
{
  IByteChunk record;
  if (!SerializePresetRecord(plug, values, presetName, record)) return false;
  target.mInitialized = true;
  target.SetName(presetName);
  target.mChunk.Clear();
  target.mChunk.PutChunk(&record);
  return true;
}

int UnserializeStateChunk(IPluginBase& plug, CReferenceSpectrum* reference, const IByteChunk& chunk, int startPos,
                          bool partial, const PresetParamEntry* table)
{
  // What the plug-in derives from the restored values is part of the restore, not an edit to report.
  IPluginBase::ScopedRestore restore;
  constexpr int kFail = -1;
  const int64_t s = startPos;
  int64_t end = 0, after = 0;
  if (!ContainerAt(chunk, s, end, after)) return kFail;

  // QVCS: its size must be exactly the version and length fields plus the text, and lie inside the container.
  int32_t qvcsSize = 0, textLength = 0, version = 0;
  if (!TagAt(chunk, s + 16, kTagQVCS) || !IntAt(chunk, s + 20, qvcsSize) || !IntAt(chunk, s + 24, version) ||
      !IntAt(chunk, s + 28, textLength))
    return kFail;
  if (version != kStateChunkVersion || textLength < 1 || qvcsSize != 8 + static_cast<int64_t>(textLength) ||
      s + 24 + static_cast<int64_t>(qvcsSize) > end)
    return kFail;
  XMLParamValues parsed;
  if (!IXMLParameters::ParseXMLString(plug, reinterpret_cast<const char*>(chunk.GetData()) + s + 32,
                                      static_cast<size_t>(textLength), partial, table, parsed))
    return kFail;

  // The next chunk, after the padded QVCS chunk. At the container's end this is a preset record. A reference that
  // is malformed, of another point count, or fails the rule a .ref file is held to is left out: it never costs the
  // parameters.
  const int64_t next = s + 24 + qvcsSize + (qvcsSize & 1);
  std::vector<double> freqs, levels;
  int32_t qve0Size = 0, count = 0;
  if (reference && next < end && TagAt(chunk, next, kTagQVE0) && IntAt(chunk, next + 4, qve0Size) &&
      IntAt(chunk, next + 8, version) && IntAt(chunk, next + 12, count) && version == kStateChunkVersion &&
      count == reference->GetCount() && qve0Size == 8 + 16 * static_cast<int64_t>(count) &&
      next + 8 + static_cast<int64_t>(qve0Size) <= end)
  {
    freqs.resize(static_cast<size_t>(count));
    levels.resize(static_cast<size_t>(count));
    const int bytes = static_cast<int>(sizeof(double)) * count;
    if (chunk.GetBytes(freqs.data(), bytes, static_cast<int>(next + 16)) < 0 ||
        chunk.GetBytes(levels.data(), bytes, static_cast<int>(next + 16 + bytes)) < 0 ||
        !CReferenceSpectrum::ValidPoints(freqs.data(), levels.data(), count))
    {
      freqs.clear();
      levels.clear();
    }
  }

  // Everything read and checked: apply all of it at once.
  if (!freqs.empty())
    reference->Assign(freqs.data(), levels.data(), static_cast<int>(freqs.size()));
  IXMLParameters::ApplyParams(plug, parsed);
  return static_cast<int>(after);
}
