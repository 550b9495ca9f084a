#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/formats/IPlugFormatInstance.h"
#include "platform/formats/vst2/VST2Lite.h"

class IGraphicsX11;

// A VST2 instance: the effect record a VST2 host drives through its dispatcher, processing and parameter calls.
// The plug-in's reports go back through the host callback: edits as automate/begin/end edit, latency into the
// record's initialDelay at once and then an I/O change (sent outside the plug-in's locks, at the end of the
// dispatcher call or idle tick that made it), "everything changed" as a display refresh.
//
// Threads as hosts use them: the dispatcher from the host's main and editor threads (the editor opcodes all on one
// thread, which becomes the plug-in's UI thread; calls that run UI-thread work are serialised), processReplacing/
// processDoubleReplacing on whichever thread of its audio graph the host runs the block (the audio thread for that
// call), setParameter/getParameter from any thread (once the effect is resumed, setParameter never waits: see
// platform/iplug/ThreadRole.h). While the host sends no idle calls (no editor open and no effIdle, as in a headless
// host), the module's idle thread runs the plug-in's idle work from the moment the effect is opened.
class IPlugVST2 : public IPlugFormatInstance
{
public:
  IPlugVST2(audioMasterCallback audioMaster, const KorlinHost& host);
  ~IPlugVST2() override;

  // The entry point's work: asks the host who it is, creates the plug-in and fills the effect record; null on
  // failure or when there is no host callback.
  static AEffect* Create(audioMasterCallback audioMaster) noexcept;
  static IPlugVST2* FromEffect(AEffect* effect);

  AEffect* GetEffect() { return &mEffect; }

  // The dispatcher: the opcode, then what it left for the host. Host threads as above.
  intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  // Audio thread, real-time safe.
  template <typename Sample> void Process(Sample** inputs, Sample** outputs, int32_t sampleFrames) noexcept;
  // The deprecated call that adds the processed block to the outputs. Audio thread, real-time safe.
  void ProcessAccumulating(float** inputs, float** outputs, int32_t sampleFrames) noexcept;
  void SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);
  // effString2Parameter: sets the parameter from a text as it shows its values. Any thread, like setParameter.
  bool SetParamFromText(int32_t index, const char* text);

  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfAllParamChanges() override;
  void InformHostOfLatency(int latencySamples) override;

protected:
  void SendPendingToHost(bool wait) override;

private:
  bool FillEffect();
  intptr_t DispatchOpcode(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  // The dispatcher calls that change the plug-in's state or run its UI-thread work; they take mUIWorkLock.
  static bool RunsUIWork(int32_t opcode);
  intptr_t CallHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f);
  // The host's process level to the plug-in: offline or not. Any thread.
  void FollowProcessLevel();
  // Rate, block size and connected channels to the plug-in (a reset), landing between two blocks of the audio
  // thread. Any thread but one inside Process, where it does nothing: the next resume applies the values.
  void ApplySetup();
  intptr_t GetChunk(void** data);
  intptr_t SetChunk(const void* data, intptr_t size);
  intptr_t CanDo(const char* what) const;
  bool GetParamText(int32_t opcode, int32_t index, char* text);
  bool GetParamProperties(int32_t index, VstParameterProperties* properties);
  bool GetPinProperties(int32_t index, VstPinProperties* properties) const;
  bool SetSpeakerArrangement(const VstSpeakerArrangement* inputs, const VstSpeakerArrangement* outputs);
  // Editor, on the host's editor thread.
  intptr_t GetEditorRect(ERect** rect);
  bool OpenEditor(unsigned long parentWindow);
  void CloseEditor();
  void IdleEditor();

  static constexpr int32_t kAccumulateFrames = 256;

  AEffect mEffect{};
  std::array<std::array<float, kAccumulateFrames>, kMaxProcessChannels> mAccumulate{};
  audioMasterCallback mAudioMaster;
  std::recursive_mutex mUIWorkLock;
  // A latency change already in initialDelay that the host has not been told of (audioMasterIOChanged).
  std::atomic<bool> mPendingIOChanged{false};
  // The host knows the record once it opened it; until then nothing is sent with it.
  std::atomic<bool> mOpened{false};
  double mSampleRate = 0.0;
  int mBlockSize = 0;
  // Between effMainsChanged(1) and effMainsChanged(0): a new rate or block size applies at once, not at the next
  // resume. The dispatcher's set-up calls, which use these members, take mUIWorkLock.
  bool mResumed = false;
  double mAppliedSampleRate = 0.0; // what the plug-in was last set up with
  int mAppliedBlockSize = 0;
  int mNumChannels = 2;
  std::vector<unsigned char> mChunk; // the last chunk handed out, valid until the next effGetChunk
  ERect mEditorRect{};
  IGraphicsX11* mEditor = nullptr;
  int mReportedWidth = 0;
  int mReportedHeight = 0;
};
