#pragma once

#include <atomic>
#include <string>

#include "platform/iplug/Config.h"
#include "platform/iplug/IGEditorDelegate.h"
#include "platform/iplug/IPreset.h"

// The plug-in's identity, its host, its preset slots and its state.
class IPluginBase : public IGEditorDelegate
{
public:
  IPluginBase(const Config& config, const InstanceInfo& info);

  EAPI GetAPI() const { return mAPI; }
  const char* GetPluginName() const { return mPluginName.c_str(); }
  const char* GetProductName() const { return mProductName.c_str(); }
  const char* GetMfrName() const { return mMfrName.c_str(); }
  int GetPluginVersion(bool decimal = false) const;
  // "v4.4.12" style.
  void GetPluginVersionStr(WDL_String& str) const;
  int32_t GetUniqueID() const { return mUniqueID; }
  int32_t GetMfrID() const { return mMfrID; }
  const char* GetChannelIOStr() const { return mChannelIOStr.c_str(); }
  const char* GetAPIName() const;

  // Whether the plug-in offers an editor; the plug-in may clear it while it is constructed.
  bool HasUI() const { return mHasUI; }
  void SetHasUI(bool hasUI) { mHasUI = hasUI; }
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  void GetEditorSizeLimits(int& minW, int& maxW, int& minH, int& maxH) const;
  bool GetHostResizeEnabled() const { return mHostResize; }
  bool DoesStateChunks() const { return mStateChunks; }

  // Called by the layer once the host's name is known, before the host can start audio: stores the name, the
  // version and the host id from LookUpHostId. A null name counts as empty (an unknown host). Host thread.
  void SetHost(const char* hostName, int version);
  // The host id (-1 until SetHost ran). Any thread, the audio thread included.
  int GetHost() const { return mHost.load(std::memory_order_acquire); }
  // The host's version (any thread) and name (not the audio thread), as SetHost stored them.
  int GetHostVersion() const { return mHostVersion.load(std::memory_order_acquire); }
  const char* GetHostName() const { return mHostName.c_str(); }
  // Maps a host product name to a host id; 0 for an unknown host.
  virtual int LookUpHostId(const char* hostName) const { return 0; }
  // The readable name of a host id (a constant text). Any thread.
  virtual const char* GetHostDisplayText(int hostId) const { return "Unknown"; }

  int NPresets() const { return mPresets.GetSize(); }
  IPreset* GetPreset(int idx) const { return mPresets.Get(idx); }
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  // Null when idx is out of range. The slots change under GetParamsLock(); a reader on another thread than the
  // loads copies the name while it holds the lock.
  const char* GetPresetName(int idx) const;
  // Stores the whole state in the current slot and names it (the old name stays when name is null). One hold of
  // GetParamsLock(), as is RestorePreset.
  void ModifyCurrentPreset(const char* name = nullptr);
  // Restores the slot; true when the state was read.
  bool RestorePreset(int idx);

  // The state as bytes. The base writes every parameter value as a double; the plug-in may replace it.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  // Reads what SerializeState wrote from startPos; returns the position after it, or -1 (nothing applied).
  virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  // Where the state that begins at startPos ends, found without reading it: the position UnserializeState would
  // return, or -1 when no state begins there. A format that puts bytes of its own after the state finds them here.
  // Any thread.
  virtual int StateEnd(const IByteChunk& chunk, int startPos) const;
  bool SerializeParams(IByteChunk& chunk) const;
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // Tells the host that any parameter may have changed.
  void InformHostOfAllParamChanges();

  // Marks a restore of a state or preset on this thread. While one runs, the parameters the plug-in adjusts on the
  // way (values derived from the restored ones) are not reported to the host one by one: either the host restored
  // the state itself, or the restore ends by telling it once that every parameter may have changed. Nests; per
  // thread, so that a restore on a host thread never silences an edit on the UI thread.
  class ScopedRestore
  {
  public:
    ScopedRestore();
    ~ScopedRestore();
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;
    // True while this thread is inside a restore.
    static bool Active();
  };

protected:
  IPlugHostInterface* GetHostInterface() const { return mHostInterface; }

private:
  EAPI mAPI;
  IPlugHostInterface* mHostInterface;
  std::string mPluginName;
  std::string mProductName;
  std::string mMfrName;
  std::string mChannelIOStr;
  int mVersion;
  int32_t mUniqueID;
  int32_t mMfrID;
  bool mHasUI;
  int mEditorWidth;
  int mEditorHeight;
  int mMinWidth;
  int mMaxWidth;
  int mMinHeight;
  int mMaxHeight;
  bool mHostResize;
  bool mStateChunks;
  // Atomic because the audio thread reads it while a host may identify itself late, on its own thread.
  std::atomic<int> mHost{-1};
  std::atomic<int> mHostVersion{0};
  std::string mHostName;
  WDL_PtrList_DeleteOnDestroy<IPreset> mPresets;
  int mCurrentPresetIdx = 0;
};
