#include "platform/formats/vst2/IPlugVST2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/formats/ModuleConfig.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

namespace
{
intptr_t Dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  IPlugVST2* instance = IPlugVST2::FromEffect(effect);
  if (!instance) return 0;
  if (opcode == effClose)
  {
    delete instance;
    return 1;
  }
  try
  {
    return instance->Dispatch(opcode, index, value, ptr, opt);
  }
  catch (...)
  {
    return 0;
  }
}

// The deprecated accumulating call: adds the processed block to what the outputs hold. Its own function, because
// hosts take processReplacing only when it differs from this one.
void ProcessAccumulatingEntry(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames)
{
  if (IPlugVST2* instance = IPlugVST2::FromEffect(effect)) instance->ProcessAccumulating(inputs, outputs, sampleFrames);
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames)
{
  if (IPlugVST2* instance = IPlugVST2::FromEffect(effect)) instance->Process(inputs, outputs, sampleFrames);
}

void ProcessDoubleReplacing(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames)
{
  if (IPlugVST2* instance = IPlugVST2::FromEffect(effect)) instance->Process(inputs, outputs, sampleFrames);
}

void SetParameterEntry(AEffect* effect, int32_t index, float value)
{
  if (IPlugVST2* instance = IPlugVST2::FromEffect(effect)) instance->SetParameter(index, value);
}

float GetParameterEntry(AEffect* effect, int32_t index)
{
  IPlugVST2* instance = IPlugVST2::FromEffect(effect);
  return instance ? instance->GetParameter(index) : 0.f;
}

// Copies text into a host buffer of size bytes, cut at a UTF-8 character boundary and always terminated.
void CopyText(char* dst, int size, const char* text)
{
  if (!dst || size <= 0) return;
  const char* source = text ? text : "";
  size_t length = std::min(std::strlen(source), static_cast<size_t>(size - 1));
  if (length < std::strlen(source))
    while (length > 0 && (static_cast<unsigned char>(source[length]) & 0xC0) == 0x80)
      --length;
  std::memcpy(dst, source, length);
  dst[length] = '\0';
}

// Hosts give parameter names and display texts more room than the interface's 8 bytes (Ardour 64, others 24 or
// more); 24 is what hosts commonly allow. Labels keep to the interface's 8.
constexpr int kParamTextLen = 24;

} // namespace

IPlugVST2::IPlugVST2(audioMasterCallback audioMaster, const KorlinHost& host)
    : IPlugFormatInstance(kAPIVST2, &host), mAudioMaster(audioMaster)
{
}

IPlugVST2::~IPlugVST2()
{
  DetachFromIdleDriver();
  CloseEditor();
  mEffect.magic = 0;
  mEffect.object = nullptr;
}

AEffect* IPlugVST2::Create(audioMasterCallback audioMaster) noexcept
{
  if (!audioMaster) return nullptr;
  try
  {
    // The host does not know the record yet: these questions go without it.
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0) return nullptr;
    char product[kVstMaxProductStrLen + 1] = {};
    audioMaster(nullptr, audioMasterGetProductString, 0, 0, product, 0.f);
    product[kVstMaxProductStrLen] = '\0';
    const KorlinHost host{nullptr, product,
                          static_cast<int32_t>(audioMaster(nullptr, audioMasterGetVendorVersion, 0, 0, nullptr, 0.f)),
                          nullptr};
    auto* instance = new IPlugVST2(audioMaster, host);
    if (!instance->IPlugFormatInstance::Create() || !instance->FillEffect())
    {
      delete instance;
      return nullptr;
    }
    return instance->GetEffect();
  }
  catch (...)
  {
    return nullptr;
  }
}

IPlugVST2* IPlugVST2::FromEffect(AEffect* effect)
{
  return effect && effect->magic == kEffectMagic ? static_cast<IPlugVST2*>(effect->object) : nullptr;
}

bool IPlugVST2::FillEffect()
{
  IPlugWrapperBase* plug = GetPlug();
  IPlugProcessor* processor = plug ? plug->GetProcessor() : nullptr;
  if (!processor) return false;
  mEffect.magic = kEffectMagic;
  mEffect.dispatcher = Dispatcher;
  mEffect.process = ProcessAccumulatingEntry;
  mEffect.setParameter = SetParameterEntry;
  mEffect.getParameter = GetParameterEntry;
  // The framework has one preset slot; the plug-in's own preset lists live in its editor.
  mEffect.numPrograms = std::max(1, plug->NPresets());
  mEffect.numParams = plug->NParams();
  mEffect.numInputs = processor->NInChannels();
  mEffect.numOutputs = processor->NOutChannels();
  mEffect.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing | effFlagsProgramChunks |
                  (plug->HasUI() ? effFlagsHasEditor : 0);
  mEffect.initialDelay = processor->GetLatency();
  mEffect.ioRatio = 1.f;
  mEffect.object = this;
  mEffect.uniqueID = plug->GetUniqueID();
  mEffect.version = plug->GetPluginVersion(true);
  mEffect.processReplacing = ProcessReplacing;
  mEffect.processDoubleReplacing = ProcessDoubleReplacing;
  mNumChannels = mEffect.numOutputs;
  return true;
}

intptr_t IPlugVST2::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  if (!mAudioMaster || !mOpened.load(std::memory_order_acquire)) return 0;
  return mAudioMaster(&mEffect, opcode, index, value, ptr, opt);
}

void IPlugVST2::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  CallHost(audioMasterAutomate, paramIdx, 0, nullptr, static_cast<float>(normalizedValue));
}

void IPlugVST2::BeginInformHostOfParamChange(int paramIdx)
{
  CallHost(audioMasterBeginEdit, paramIdx);
}

void IPlugVST2::EndInformHostOfParamChange(int paramIdx)
{
  CallHost(audioMasterEndEdit, paramIdx);
}

void IPlugVST2::InformHostOfAllParamChanges()
{
  CallHost(audioMasterUpdateDisplay);
}

void IPlugVST2::InformHostOfLatency(int latencySamples)
{
  // Hosts read the field (Ardour after every cycle); the I/O change is for those that wait to be told. It goes
  // outside the plug-in's locks and off the audio thread (SendPendingToHost), whatever thread changed the latency.
  std::atomic_ref<int32_t>(mEffect.initialDelay).store(latencySamples, std::memory_order_relaxed);
  mPendingIOChanged.store(true, std::memory_order_release);
}

void IPlugVST2::SendPendingToHost(bool wait)
{
  const std::unique_lock<std::recursive_mutex> lock = LockHostNotify(wait);
  // Until the host has opened the record it cannot be told: the change waits for that.
  if (lock.owns_lock() && mOpened.load(std::memory_order_acquire) &&
      mPendingIOChanged.exchange(false, std::memory_order_acq_rel))
    CallHost(audioMasterIOChanged);
}

void IPlugVST2::ApplySetup()
{
  IPlugWrapperBase* plug = GetPlug();
  // A host that changes the set-up while it answers one of our calls from inside Process (its process-level
  // question) would have HostSetup wait for the very block it is in.
  if (plug->OnAudioThread()) return;
  IPlugProcessor* processor = plug->GetProcessor();
  const double rate = mSampleRate > 0.0 ? mSampleRate : processor->GetSampleRate();
  const int block = mBlockSize > 0 ? mBlockSize : processor->GetBlockSize();
  // A value the plug-in refuses keeps the set-up it has.
  if (plug->HostSetup(rate, block, mNumChannels, mNumChannels))
  {
    mAppliedSampleRate = rate;
    mAppliedBlockSize = block;
  }
}

template <typename Sample> void IPlugVST2::Process(Sample** inputs, Sample** outputs, int32_t sampleFrames) noexcept
{
  IPlugWrapperBase* plug = GetPlug();
  if (sampleFrames <= 0 || !outputs) return;
  // The audio thread from here to the end, the host's process-level question included; the framework marks
  // processing as started before the block's changes apply.
  const IPlugWrapperBase::ScopedAudioThread audio(*plug);
  FollowProcessLevel();
  if constexpr (std::is_same_v<Sample, float>)
    plug->HostProcess(inputs, mEffect.numInputs, outputs, mEffect.numOutputs, sampleFrames);
  else
    plug->HostProcessDouble(inputs, mEffect.numInputs, outputs, mEffect.numOutputs, sampleFrames);
}

void IPlugVST2::ProcessAccumulating(float** inputs, float** outputs, int32_t sampleFrames) noexcept
{
  if (sampleFrames <= 0 || !inputs || !outputs) return;
  const int numChannels = std::min(mEffect.numOutputs, kMaxProcessChannels);
  for (int32_t done = 0; done < sampleFrames; done += kAccumulateFrames)
  {
    const int32_t n = std::min(kAccumulateFrames, sampleFrames - done);
    float* in[kMaxProcessChannels] = {};
    float* out[kMaxProcessChannels] = {};
    for (int c = 0; c < numChannels; ++c)
    {
      in[c] = c < mEffect.numInputs && inputs[c] ? inputs[c] + done : nullptr;
      out[c] = mAccumulate[static_cast<size_t>(c)].data();
    }
    Process(in, out, n);
    for (int c = 0; c < numChannels; ++c)
      if (float* dst = outputs[c])
        for (int32_t i = 0; i < n; ++i)
          dst[done + i] += mAccumulate[static_cast<size_t>(c)][static_cast<size_t>(i)];
  }
}

void IPlugVST2::FollowProcessLevel()
{
  // Hosts that render faster than real time say so (Ardour answers 0, unknown, which counts as real time). Asked
  // in each block and before each change: a host that bounces offline sets the plug-in up before its first block,
  // and such a change is then built at once rather than left to the worker while the render has begun.
  if (IPlugProcessor* processor = GetPlug()->GetProcessor())
    processor->SetRenderingOffline(CallHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline);
}

void IPlugVST2::SetParameter(int32_t index, float value)
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug->GetParam(index) || !std::isfinite(value)) return;
  FollowProcessLevel();
  plug->HostSetParameter(index, std::clamp(static_cast<double>(value), 0.0, 1.0));
}

bool IPlugVST2::SetParamFromText(int32_t index, const char* text)
{
  IPlugWrapperBase* plug = GetPlug();
  const IParam* param = plug->GetParam(index);
  if (!param) return false;
  // No text asks whether texts are understood at all.
  if (!text) return true;
  double value = 0.0;
  if (!param->StringToValue(text, value)) return false;
  FollowProcessLevel();
  plug->HostSetParameter(index, param->ToNormalized(value));
  return true;
}

float IPlugVST2::GetParameter(int32_t index)
{
  const IParam* param = GetPlug()->GetParam(index);
  return param ? static_cast<float>(param->GetNormalized()) : 0.f;
}

intptr_t IPlugVST2::GetChunk(void** data)
{
  if (!data) return 0;
  *data = nullptr;
  IByteChunk chunk;
  if (!GetPlug()->HostGetState(chunk) || chunk.Size() <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(chunk.GetData());
  mChunk.assign(bytes, bytes + chunk.Size());
  *data = mChunk.data();
  return static_cast<intptr_t>(mChunk.size());
}

intptr_t IPlugVST2::SetChunk(const void* data, intptr_t size)
{
  // The size is checked before a byte is read: a chunk larger than any state is refused at once.
  if (!data || size <= 0 || size > kMaxHostStateBytes) return 0;
  IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  FollowProcessLevel();
  return GetPlug()->HostSetState(chunk) ? 1 : 0;
}

intptr_t IPlugVST2::CanDo(const char* what) const
{
  if (!what) return 0;
  static const char* const yes[] = {"plugAsChannelInsert", "plugAsSend", "1in1out", "2in2out", "bypass"};
  static const char* const no[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents", "sendVstEvents",
                                   "sendVstMidiEvent", "sendVstMidiEvents",   "midiProgramNames",     "offline"};
  for (const char* text : yes)
    if (std::strcmp(what, text) == 0) return 1;
  for (const char* text : no)
    if (std::strcmp(what, text) == 0) return -1;
  return 0;
}

bool IPlugVST2::GetParamText(int32_t opcode, int32_t index, char* text)
{
  const IParam* param = GetPlug()->GetParam(index);
  if (!param || !text) return false;
  if (opcode == effGetParamName)
    CopyText(text, kParamTextLen, param->GetName());
  else if (opcode == effGetParamLabel)
    CopyText(text, kVstMaxParamStrLen, param->GetDisplayText(param->Value()) ? "" : param->GetLabel());
  else
  {
    WDL_String display;
    param->GetDisplay(display);
    CopyText(text, kParamTextLen, display.Get());
  }
  return true;
}

bool IPlugVST2::GetParamProperties(int32_t index, VstParameterProperties* properties)
{
  const IParam* param = GetPlug()->GetParam(index);
  if (!param || !properties) return false;
  *properties = VstParameterProperties{};
  // The full name fits here; the values stay 0...1 on the wire, so no integer range is announced.
  CopyText(properties->label, kVstMaxLabelLen, param->GetName());
  CopyText(properties->shortLabel, kVstMaxShortLabelLen, param->GetName());
  if (param->Type() == IParam::kTypeBool) properties->flags |= kVstParameterIsSwitch;
  if (param->GetGroup()[0]) CopyText(properties->categoryLabel, kVstMaxCategLabelLen, param->GetGroup());
  return true;
}

bool IPlugVST2::GetPinProperties(int32_t index, VstPinProperties* properties) const
{
  if (!properties || index < 0 || index >= mEffect.numInputs) return false;
  *properties = VstPinProperties{};
  CopyText(properties->label, kVstMaxLabelLen, index == 0 ? "Left" : "Right");
  CopyText(properties->shortLabel, kVstMaxShortLabelLen, index == 0 ? "L" : "R");
  properties->flags = kVstPinIsActive | (mNumChannels == 2 ? kVstPinIsStereo : 0);
  properties->arrangementType = mNumChannels == 2 ? kSpeakerArrStereo : kSpeakerArrMono;
  return true;
}

bool IPlugVST2::SetSpeakerArrangement(const VstSpeakerArrangement* inputs, const VstSpeakerArrangement* outputs)
{
  if (!inputs || !outputs || inputs->numChannels != outputs->numChannels ||
      !GetPlug()->GetProcessor()->LegalIO(inputs->numChannels, outputs->numChannels))
    return false;
  // Takes effect with the next resume, when the host sets the plug-in up again.
  mNumChannels = inputs->numChannels;
  return true;
}

intptr_t IPlugVST2::GetEditorRect(ERect** rect)
{
  if (!rect) return 0;
  IPlugWrapperBase* plug = GetPlug();
  const int width = mEditor ? mEditor->WindowWidth() : plug->GetEditorWidth();
  const int height = mEditor ? mEditor->WindowHeight() : plug->GetEditorHeight();
  mEditorRect = ERect{0, 0, static_cast<int16_t>(std::clamp(height, 1, INT16_MAX)),
                      static_cast<int16_t>(std::clamp(width, 1, INT16_MAX))};
  *rect = &mEditorRect;
  return 1;
}

bool IPlugVST2::OpenEditor(unsigned long parentWindow)
{
  IPlugWrapperBase* plug = GetPlug();
  CloseEditor();
  if (!plug->HasUI() || !parentWindow) return false;
  mEditor = OpenEditorEmbedded(*plug, parentWindow);
  if (!mEditor) return false;
  mReportedWidth = mEditor->WindowWidth();
  mReportedHeight = mEditor->WindowHeight();
  return true;
}

void IPlugVST2::CloseEditor()
{
  if (!mEditor) return;
  mEditor = nullptr;
  GetPlug()->CloseUI();
}

void IPlugVST2::IdleEditor()
{
  IPlugWrapperBase* plug = GetPlug();
  plug->OnHostIdle();
  if (!mEditor || plug->GetUI() != static_cast<IGraphics*>(mEditor)) return;
  mEditor->PumpEvents();
  // The editor resized its own window (corner resizer, size menu): the host's window follows, asked once per
  // change. A size the host gave the editor's window is the host's already and is not asked back.
  const int width = mEditor->WindowWidth(), height = mEditor->WindowHeight();
  if (width != mReportedWidth || height != mReportedHeight)
  {
    mReportedWidth = width;
    mReportedHeight = height;
    if (width != mEditor->HostGivenWidth() || height != mEditor->HostGivenHeight())
      CallHost(audioMasterSizeWindow, width, height);
  }
}

bool IPlugVST2::RunsUIWork(int32_t opcode)
{
  switch (opcode)
  {
  case effOpen:
  case effSetProgram:
  case effSetProgramName:
  case effGetProgramName:
  case effGetProgramNameIndexed:
  case effSetSampleRate:
  case effSetBlockSize:
  case effMainsChanged:
  case effGetChunk:
  case effSetChunk:
  case effSetSpeakerArrangement:
  case effEditGetRect:
  case effEditOpen:
  case effEditClose:
  case effEditIdle:
  case effIdle:
    return true;
  default:
    return false;
  }
}

intptr_t IPlugVST2::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  const bool uiWork = RunsUIWork(opcode);
  intptr_t result = 0;
  {
    // Hosts split the plug-in's UI-thread work over threads of their own (Ardour: chunks from its GUI thread, the
    // editor and idle calls from its X thread every 40 ms); one at a time, they read to the plug-in as one UI
    // thread. Recursive: a host may call back in while it answers one of our callbacks.
    std::unique_lock<std::recursive_mutex> lock(mUIWorkLock, std::defer_lock);
    if (uiWork) lock.lock();
    result = DispatchOpcode(opcode, index, value, ptr, opt);
  }
  // What the call left for the host goes to it now, with no lock of ours held; after an idle call the host has
  // heard everything, even what the idle thread was sending meanwhile.
  if (uiWork) SendPendingToHost(opcode == effIdle || opcode == effEditIdle);
  return result;
}

intptr_t IPlugVST2::DispatchOpcode(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  IPlugWrapperBase* plug = GetPlug();
  switch (opcode)
  {
  case effOpen:
    mOpened.store(true, std::memory_order_release);
    ApplySetup();
    // The plug-in's 20 ms timer runs on the host's idle calls (effIdle, asked for here, and effEditIdle while the
    // editor is open); while none come, the module's idle thread runs it.
    CallHost(audioMasterNeedIdle);
    AttachToIdleDriver();
    return 0;
  case effSetProgram:
    return 0;
  case effGetProgram:
    return plug->GetCurrentPresetIdx();
  case effSetProgramName:
    if (IPreset* preset = plug->GetPreset(plug->GetCurrentPresetIdx()); preset && ptr)
      preset->SetName(static_cast<const char*>(ptr));
    return 0;
  case effGetProgramName:
    CopyText(static_cast<char*>(ptr), kVstMaxProgNameLen, plug->GetPresetName(plug->GetCurrentPresetIdx()));
    return 0;
  case effGetProgramNameIndexed:
  {
    const char* name = plug->GetPresetName(index);
    if (!name || !ptr) return 0;
    CopyText(static_cast<char*>(ptr), kVstMaxProgNameLen, name);
    return 1;
  }
  case effGetParamLabel:
  case effGetParamDisplay:
  case effGetParamName:
    GetParamText(opcode, index, static_cast<char*>(ptr));
    return 0;
  case effGetParameterProperties:
    return GetParamProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
  case effString2Parameter:
    return SetParamFromText(index, static_cast<const char*>(ptr)) ? 1 : 0;
  case effCanBeAutomated:
  {
    const IParam* param = plug->GetParam(index);
    return param && param->GetCanAutomate() ? 1 : 0;
  }
  case effSetSampleRate:
  case effSetBlockSize:
    if (opcode == effSetSampleRate)
      mSampleRate = static_cast<double>(opt);
    else
      mBlockSize = static_cast<int>(std::clamp<intptr_t>(value, 0, INT32_MAX));
    // While resumed the plug-in takes a change at once, between two blocks: a host that changes the rate without
    // suspending the plug-in hears it at the new rate from the next block, not from some later resume. The same
    // value again resets nothing.
    if (mResumed && ((mSampleRate > 0.0 && mSampleRate != mAppliedSampleRate) ||
                     (mBlockSize > 0 && mBlockSize != mAppliedBlockSize)))
      ApplySetup();
    return 0;
  case effMainsChanged:
    mResumed = value != 0;
    if (mResumed) ApplySetup();
    // Resumed, the host may process at any moment: nothing is built on a thread that delivers to it until suspended.
    if (IPlugProcessor* processor = plug->GetProcessor()) processor->SetProcessingActive(mResumed);
    return 0;
  case effGetChunk:
    return GetChunk(static_cast<void**>(ptr));
  case effSetChunk:
    return SetChunk(ptr, value);
  case effGetInputProperties:
  case effGetOutputProperties:
    return GetPinProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
  case effSetSpeakerArrangement:
    return SetSpeakerArrangement(reinterpret_cast<const VstSpeakerArrangement*>(value),
                                 static_cast<const VstSpeakerArrangement*>(ptr))
               ? 1
               : 0;
  case effSetBypass:
    plug->GetProcessor()->SetBypassed(value != 0);
    return 1;
  case effGetPlugCategory:
    return kPlugCategEffect;
  case effGetEffectName:
  case effGetProductString:
    CopyText(static_cast<char*>(ptr), opcode == effGetEffectName ? kVstMaxEffectNameLen : kVstMaxProductStrLen,
             plug->GetPluginName());
    return 1;
  case effGetVendorString:
    CopyText(static_cast<char*>(ptr), kVstMaxVendorStrLen, plug->GetMfrName());
    return 1;
  case effGetVendorVersion:
    return plug->GetPluginVersion(true);
  case effVendorSpecific:
    // A host of ours reaches the instance's own interface (editor pictures, meters, reference capture) here.
    return index == KORLIN_VST2_VENDOR_INSTANCE && value == KORLIN_ABI_VERSION ? reinterpret_cast<intptr_t>(GetABI())
                                                                               : 0;
  case effCanDo:
    return CanDo(static_cast<const char*>(ptr));
  case effGetTailSize:
    return 0;
  case effGetVstVersion:
    return kVstVersion;
  case effSetProcessPrecision:
    return value == kVstProcessPrecision32 || value == kVstProcessPrecision64 ? 1 : 0;
  case effEditGetRect:
    return plug->HasUI() ? GetEditorRect(static_cast<ERect**>(ptr)) : 0;
  case effEditOpen:
    return OpenEditor(reinterpret_cast<uintptr_t>(ptr)) ? 1 : 0;
  case effEditClose:
    CloseEditor();
    return 1;
  case effEditIdle:
    IdleEditor();
    return 0;
  case effIdle:
    if (!mEditor) plug->OnHostIdle();
    return 0;
  default:
    return 0;
  }
}

extern "C"
{
  KORLIN_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster)
  {
    return IPlugVST2::Create(audioMaster);
  }

  // Older hosts look for the entry under the name "main"; as a C++ function it gets that name from the assembler.
  KORLIN_EXPORT AEffect* VSTPluginMainLegacy(audioMasterCallback audioMaster) __asm__("main");
  KORLIN_EXPORT AEffect* VSTPluginMainLegacy(audioMasterCallback audioMaster)
  {
    return IPlugVST2::Create(audioMaster);
  }
}
