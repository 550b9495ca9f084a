#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst3/IPlugVST3ProcessorBase.h"
#include "platform/formats/IPlugFormatInstance.h"
#include "platform/formats/vst3/KorlinHostExtras.h"
#include "platform/formats/vst3/VST3Interfaces.h"

class IPlugVST3View;

// A VST3 instance: one object that is component, audio processor and edit controller at once (hosts detect that by
// asking the component for IEditController). Parameter ids are the parameter indices, and one more id after them is
// the format's bypass switch (kIsBypass): it sets the framework's host-bypass flag, the controller answers for it
// what the host last set, and the component state carries it after the plug-in's own state (VST3BypassState.h).
// Every value crossing the interface is normalised. The points of the process call's parameter queues take effect
// at their own sample offsets.
//
// Threads: process, and (in Ardour) setActive, setProcessing, the bus calls, getLatencySamples and the plain /
// normalised conversions come on the host's audio threads (a process call, with samples or without, makes its thread
// the audio thread for its extent: platform/iplug/ThreadRole.h); everything else on the host's UI thread, though a
// host may set parameters and states from other threads too. Reports to the host that must come outside the plug-in's
// locks and never from inside process (restartComponent) are collected and sent at the end of the host call that left
// them, from the editor's run-loop timer and the host's idle calls, or, when the host gives neither (no editor open, a
// headless host), from the module's idle thread. The plug-in's idle work (its timer: the editor's queues, a latency
// found by the idle step) runs only on the idle ticks, never in a host call that is not one.

class IPlugVST3 final : public IPlugFormatInstance,
                        public Steinberg::Vst::IComponent,
                        public Steinberg::Vst::IAudioProcessor,
                        public Steinberg::Vst::IEditController,
                        public Steinberg::Vst::IProcessContextRequirements,
                        public Steinberg::Vst::IUnitInfo,
                        public IKorlinHostExtras
{
public:
  IPlugVST3();
  ~IPlugVST3() override;

  // After the plug-in exists: the bus set-up announces the audio buses. False on failure.
  bool InitializeComponent();
  KorlinVST3Component* GetComponent() const { return mComponent.get(); }

  // IPlugHostInterface: the plug-in's reports become the format's host calls.
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfAllParamChanges() override;
  void InformHostOfLatency(int latencySamples) override;
  // The host's menu for the parameter, where the host offers one (IComponentHandler3) and the editor is open in a
  // view: asked for, popped up at the click and released. UI thread.
  bool PopupHostContextMenuForParam(int paramIdx, float x, float y) override;

  // The view whose editor is open, null when none. UI thread.
  void SetAttachedView(IPlugVST3View* view) { mAttachedView = view; }

  // The UI-thread tick: the plug-in's idle timer (once a tick of the idle thread that runs at this moment has
  // ended), then what waits for the host. Called by the editor's run-loop timer and the host's idle calls.
  void UITick();
  // The module's idle thread: the plug-in's timer and what it left for the host, as a UI-thread tick.
  void FrameworkIdleTick() noexcept override;
  // Sends the host what waits for it (restartComponent flags). wait: whether to wait for a send another thread makes
  // at this moment rather than leave the flags to it. Any thread; it does nothing inside a host call into the plug-in
  // (process included): a call that sets parameters or a state sends as it ends, process never does.
  void SendPendingToHost(bool wait) override;

  // FUnknown
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;

  // IPluginBase (both halves)
  Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult terminate() override;

  // IComponent
  Steinberg::tresult getControllerClassId(Steinberg::TUID classId) override;
  Steinberg::tresult setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
  Steinberg::tresult getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
  Steinberg::tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo, Steinberg::Vst::RoutingInfo& outInfo) override;
  Steinberg::tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                 Steinberg::int32 index, Steinberg::TBool state) override;
  Steinberg::tresult setActive(Steinberg::TBool state) override;
  // Component and controller state are one: the host state container of the plug-in, written and read unchanged.
  Steinberg::tresult setState(Steinberg::IBStream* state) override;
  Steinberg::tresult getState(Steinberg::IBStream* state) override;

  // IAudioProcessor
  Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override;
  Steinberg::tresult getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                       Steinberg::Vst::SpeakerArrangement& arr) override;
  Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::uint32 getLatencySamples() override;
  Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult setProcessing(Steinberg::TBool state) override;
  Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;
  Steinberg::uint32 getTailSamples() override;

  // IProcessContextRequirements: an equaliser needs no transport information.
  Steinberg::uint32 getProcessContextRequirements() override { return 0; }

  // IEditController
  Steinberg::tresult setComponentState(Steinberg::IBStream* state) override;
  Steinberg::int32 getParameterCount() override;
  Steinberg::tresult getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::tresult getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                           Steinberg::Vst::String128 string) override;
  Steinberg::tresult getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                           Steinberg::Vst::ParamValue& valueNormalized) override;
  Steinberg::Vst::ParamValue normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                    Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::Vst::ParamValue plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                    Steinberg::Vst::ParamValue plainValue) override;
  Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
  Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

  // IUnitInfo: one unit per parameter group (in the order the groups first appear), under the root unit 0. No
  // program lists: factory presets are the plug-in's own.
  Steinberg::int32 getUnitCount() override;
  Steinberg::tresult getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
  Steinberg::int32 getProgramListCount() override { return 0; }
  Steinberg::tresult getProgramListInfo(Steinberg::int32, Steinberg::Vst::ProgramListInfo&) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult getProgramName(Steinberg::int32, Steinberg::int32, Steinberg::Vst::String128) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult getProgramInfo(Steinberg::int32, Steinberg::int32, Steinberg::Vst::CString,
                                    Steinberg::Vst::String128) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult hasProgramPitchNames(Steinberg::int32, Steinberg::int32) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult getProgramPitchName(Steinberg::int32, Steinberg::int32, Steinberg::int16,
                                         Steinberg::Vst::String128) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::Vst::UnitID getSelectedUnit() override { return Steinberg::Vst::kRootUnitId; }
  Steinberg::tresult selectUnit(Steinberg::Vst::UnitID) override { return Steinberg::kResultOk; }
  Steinberg::tresult getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                  Steinberg::int32, Steinberg::Vst::UnitID&) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult setUnitProgramData(Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) override
  {
    return Steinberg::kResultFalse;
  }

  // IKorlinHostExtras
  Steinberg::int32 getPluginInfo(KorlinPluginInfo* info) override;
  Steinberg::int32 getPresetCount() override;
  Steinberg::int32 getPresetName(Steinberg::int32 index, char* name, Steinberg::int32 size) override;
  Steinberg::int32 loadPreset(Steinberg::int32 index) override;
  Steinberg::int32 loadPresetFile(const char* path, char* message, Steinberg::int32 size) override;
  Steinberg::int32 captureReference(const char* audioPath, char* message, Steinberg::int32 size) override;
  Steinberg::int32 getMeters(double* values, Steinberg::int32 count) override;
  Steinberg::int32 renderEditor(const char* pngPath, Steinberg::int32 width, Steinberg::int32 height,
                                double scale) override;
  Steinberg::int32 renderEditorAfter(const char* pngPath, Steinberg::int32 width, Steinberg::int32 height, double scale,
                                     void (*whileOpen)(void* context), void* context) override;
  void idle() override { UITick(); }

  // The class id: "KRL4" "VST3", then the manufacturer and product codes.
  static Steinberg::InterfaceId ClassId();

private:
  // Whether this thread is inside a host call into the plug-in (its process call included): what the plug-in reports
  // then is the host's own change, and nothing is sent to the host from inside it. Any thread, real-time safe.
  bool InHostCall() const noexcept;
  const IParam* ParamOf(Steinberg::Vst::ParamID id) const;
  // The id of the bypass switch: the one after the plug-in's parameters.
  Steinberg::Vst::ParamID BypassId() const;
  bool IsBypass(Steinberg::Vst::ParamID id) const { return id == BypassId(); }
  // The unit of a parameter's group: 1 + the group's position in mGroups, 0 (root) without a group.
  Steinberg::Vst::UnitID UnitOf(const IParam& param) const;
  // The points of a block's parameter queues into mBlockChanges, ordered by sample offset (the host's order among
  // points of one offset); returns how many. The bypass queue's last point becomes the switch's value. Audio
  // thread, real-time safe.
  int CollectChanges(Steinberg::Vst::IParameterChanges* changes) noexcept;
  // The host's bypass switch: the controller's value and the framework's host-bypass flag. Any thread, real-time
  // safe.
  void SetBypassSwitch(Steinberg::Vst::ParamValue value) noexcept;

  // A point of a parameter queue with its place in the host's order, to sort by offset without losing that order.
  struct OrderedChange
  {
    HostParamChange change;
    int order;
  };

  std::atomic<Steinberg::uint32> mRefCount{1};
  std::unique_ptr<IPlugVST3ProcessorBase> mBusSetup;
  std::unique_ptr<KorlinVST3Component> mComponent;
  std::vector<std::string> mGroups; // parameter groups in the order they first appear
  // Set on the UI thread under LockHostNotify; read there and by the idle thread, which calls it only under that
  // lock, so that the handler a host takes back is never called after setComponentHandler returned.
  std::atomic<Steinberg::Vst::IComponentHandler*> mHandler{nullptr};
  // The changes of one process call, sized when the instance is made: nothing is allocated in process.
  std::vector<OrderedChange> mOrderedChanges;
  std::vector<HostParamChange> mBlockChanges;
  IPlugVST3View* mAttachedView = nullptr;
  bool mInitialized = false;
  std::atomic<bool> mActive{false}; // set by setActive, read by process (both may be on the audio thread)
  Steinberg::Vst::ProcessSetup mSetup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 1024, 44100.0};
  // restartComponent flags waiting for a UI-thread moment outside the plug-in's locks.
  std::atomic<Steinberg::int32> mPendingRestart{0};
  // The bypass switch as the host last set it (normalised): through setParamNormalized, a point of a process call's
  // queue or a state. What the controller answers for it, also before any block has run.
  std::atomic<Steinberg::Vst::ParamValue> mBypassValue{0.0};
};
