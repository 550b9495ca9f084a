/*
 * Passes state save and restore to the state container, with the reference capture stored
 * alongside the parameters. It also loads factory presets, XML preset files and reference captures
 * from audio files, and copies any message text into the caller's string. A restore that succeeds,
 * or a factory preset that loads, asks for the undo history to be cleared.
 */
#include "plugin/Korlin4.h"
#include "services/StateContainer.h"
#include "services/XMLPreset.h"

bool Korlin4::SerializeState(IByteChunk& chunk) const { return SerializeStateChunk(*this, &mReference, chunk); }

int Korlin4::UnserializeState(const IByteChunk& chunk, int startPos)
{
  // A negative result goes back unchanged and leaves the undo history as it was.
  const int pos = UnserializeStateChunk(*this, &mReference, chunk, startPos);
  // The recorded steps describe values the restored state replaced.
  if (pos >= 0)
    RequestUndoHistoryClear();
  return pos;
}

int Korlin4::StateEnd(const IByteChunk& chunk, int startPos) const
{
  return StateContainerEnd(chunk, startPos);
}

bool Korlin4::LoadHostPreset(int idx)
{
  if (!mPresetStore.LoadFactoryPreset(*this, idx))
    return false;
  // As after a restored state: the recorded steps describe values the preset replaced.
  RequestUndoHistoryClear();
  return true;
}

bool Korlin4::CaptureReferenceFromFile(const char* path, WDL_String& message)
{
  std::string text;
  const bool ok = mReference.LoadCaptureFromAudioFile(path, text);
  message.Set(text.c_str());
  return ok;
}

bool Korlin4::LoadPresetFile(const char* path, WDL_String& reason)
{
  std::string name, why;
  const bool ok = IXMLPreset::LoadPresetXML(*this, path, name, false, false, &why);
  reason.Set(why.c_str());
  return ok;
}
