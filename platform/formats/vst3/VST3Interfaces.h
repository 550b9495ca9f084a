/*
 * Declares, for both sides of the format, how a plug-in module and a host reach each other. The
 * factory interfaces list classes and create them by 16-byte class id. The component and
 * controller derive from IPluginBase, and the host drives the component through bus, state and
 * processing calls. The controller publishes parameters, units and an editor view, and the view,
 * its frame and the Linux run loop carry sizing and UI-thread events. Every id is built at compile
 * time by MakeInterfaceId, matched with IdEqual, and the static_asserts pin each struct to the
 * byte layout the other side expects.
 */
#pragma once
// The VST3 binary interface on Linux x86_64, declared by us: interface ids, method order, struct layouts and
// constants. Plug-in and host side both use these declarations, so that each calls the other exactly as a real
// host or plug-in of the format does.
//
// Rules of the ABI that shape these declarations:
// - An interface is a class with only pure virtual functions, no data and no virtual destructor (a destructor
//   would add two slots and shift every later method). Methods are listed in vtable order.
// - Interface ids are 16 bytes; on Linux each of the four 32-bit words is stored big-endian.
// - Result codes are the non-COM values (kResultOk 0, kResultFalse 1, kNoInterface -1).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Steinberg
{
using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using FIDString = const char8*;
using TUID = char[16];

// Success is 0, so a tresult must be compared with kResultOk; used as a bool, success reads as
// false and kResultFalse as true.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;

// An interface or class id as it lies in memory on Linux.
struct InterfaceId
{
  // Same size as TUID, so a TUID received from the other side can be compared against it byte for
  // byte.
  char bytes[16];
};

// Each word is written most significant byte first, so the word 0x11223344 lands as the bytes 11
// 22 33 44. Being constexpr, it can initialise the static iid members at compile time.
constexpr InterfaceId MakeInterfaceId(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
  InterfaceId id{};
  const uint32 words[4] = {l1, l2, l3, l4};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      id.bytes[4 * w + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
  return id;
}

// Ids are compared as raw bytes, never as text.
inline bool IdEqual(const void* a, const InterfaceId& b)
{
  // A null pointer never matches; any other pointer must give 16 readable bytes, since memcmp
  // reads all 16.
  return a && std::memcmp(a, b.bytes, 16) == 0;
}

// Base of every interface here, so these three methods take the first three vtable slots of every
// interface before its own.
class FUnknown
{
public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// Shared base of the component and the controller: initialize takes the host's context and
// terminate ends the object's use.
class IPluginBase : public FUnknown
{
public:
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// Fixed-size char fields, no pointers: 64 + 256 + 128 + 4 = 452 bytes, as the static_assert below
// checks.
struct PFactoryInfo
{
  enum FactoryFlags : int32
  {
    kNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4
  };
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo
{
  // Cardinality meaning no limit on instances; it is the largest int32.
  static constexpr int32 kManyInstances = 0x7FFFFFFF;
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// Extends PClassInfo with flags and 8-bit strings: 16 + 4 + 32 + 64 + 4 + 128 + 64 + 64 + 64 = 440
// bytes.
struct PClassInfo2
{
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// The same fields as PClassInfo2, but name, vendor, version and sdkVersion are UTF-16, which
// raises the size to 696; category and subCategories stay 8-bit.
struct PClassInfoW
{
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// A changed field or a different padding fails the build here instead of misreading the other
// side's memory.
static_assert(sizeof(PFactoryInfo) == 452 && sizeof(PClassInfo) == 116 && sizeof(PClassInfo2) == 440 &&
              sizeof(PClassInfoW) == 696);

// Classes are addressed by index from 0 to countClasses() - 1 for getClassInfo.
class IPluginFactory : public FUnknown
{
public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // cid and iid point at 16-byte ids.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Inheriting from IPluginFactory keeps its slots first, so getClassInfo2 comes right after
// createInstance in the vtable.
class IPluginFactory2 : public IPluginFactory
{
public:
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

// Extends IPluginFactory2 in the same way; an object implementing this answers all three factory
// calls through one vtable.
class IPluginFactory3 : public IPluginFactory2
{
public:
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// seek's mode takes one of these values, relative to the start, the current position or the end.
class IBStream : public FUnknown
{
public:
  enum IStreamSeekMode : int32
  {
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2
  };
  // numBytesRead / numBytesWritten / result may be null.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

// ---------------------------------------------------------------------------------------------------------------
// Editor view

struct ViewRect
{
  // Edges rather than a size: {10, 20, 810, 620} has width 800 and height 600.
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;
  int32 getWidth() const { return right - left; }
  int32 getHeight() const { return bottom - top; }
};
// Four int32 edges and nothing else, so the struct is passed by pointer with no padding.
static_assert(sizeof(ViewRect) == 16);

// The only platform type declared here, the value isPlatformTypeSupported and attached are given.
constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

class IPlugFrame;

// Method order matches the vtable; the X11 parent arrives through attached, and the view learns
// its frame through setFrame.
class IPlugView : public FUnknown
{
public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // On Linux parent is an X11 window id stored in the pointer.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

// The view's only way to ask the host for a new size; the host answers through the view's onSize.
class IPlugFrame : public FUnknown
{
public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

// A separate interface, so a host finds it by queryInterface on the view.
class IPlugViewContentScaleSupport : public FUnknown
{
public:
  virtual tresult setContentScaleFactor(float factor) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

namespace Linux
{
using TimerInterval = uint64; // milliseconds
using FileDescriptor = int;

class IEventHandler : public FUnknown
{
public:
  // Called on the host's run loop when the descriptor the handler was registered with is ready.
  virtual void onFDIsSet(FileDescriptor fd) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown
{
public:
  // Called on the host's run loop at the interval given to registerTimer.
  virtual void onTimer() = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// The host's GUI-thread loop, from the plug frame.
class IRunLoop : public FUnknown
{
public:
  // Each register call pairs with the matching unregister for the same handler pointer.
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};
} // namespace Linux

namespace Vst
{
using TChar = Steinberg::TChar;
using String128 = TChar[128];
using CString = const char8*;
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using KnobMode = int32;

// All bits set, so it matches no parameter id in use.
constexpr ParamID kNoParamId = 0xFFFFFFFF;
constexpr CString kVstAudioEffectClass = "Audio Module Class";
constexpr CString kVstVersionString = "VST 3.7.14";

// One bit per speaker, so an arrangement is the OR of its speakers' bits.
constexpr Speaker kSpeakerL = 1ull << 0;
constexpr Speaker kSpeakerR = 1ull << 1;
constexpr Speaker kSpeakerC = 1ull << 2;
constexpr Speaker kSpeakerLfe = 1ull << 3;
constexpr Speaker kSpeakerLs = 1ull << 4;
constexpr Speaker kSpeakerRs = 1ull << 5;
constexpr Speaker kSpeakerM = 1ull << 19;

namespace SpeakerArr
{
constexpr SpeakerArrangement kEmpty = 0;
// Mono is its own bit 19, not kSpeakerC.
constexpr SpeakerArrangement kMono = kSpeakerM;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
constexpr SpeakerArrangement k51 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;
constexpr int32 getChannelCount(SpeakerArrangement arr)
{
  // Counts set bits with a GCC/Clang builtin: kStereo gives 2, k51 gives 6, kMono gives 1, kEmpty
  // 0.
  return __builtin_popcountll(arr);
}
} // namespace SpeakerArr

enum MediaTypes : MediaType
{
  kAudio = 0,
  kEvent = 1
};

enum BusDirections : BusDirection
{
  kInput = 0,
  kOutput = 1
};

enum BusTypes : BusType
{
  kMain = 0,
  kAux = 1
};

enum ProcessModes : int32
{
  kRealtime = 0,
  kPrefetch = 1,
  kOffline = 2
};

enum SymbolicSampleSizes : int32
{
  kSample32 = 0,
  kSample64 = 1
};

// Bits, combined with OR into the flags of restartComponent.
enum RestartFlags : int32
{
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4
};

struct BusInfo
{
  // Defaults give an empty main audio input bus with no channels and no flags.
  MediaType mediaType = kAudio;
  BusDirection direction = kInput;
  int32 channelCount = 0;
  String128 name{};
  BusType busType = kMain;
  uint32 flags = 0;
  enum BusFlags : uint32
  {
    // Bit flags for the flags field above.
    kDefaultActive = 1 << 0,
    kIsControlVoltage = 1 << 1
  };
};

struct RoutingInfo
{
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

struct ProcessSetup
{
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

// Which union member is valid follows the symbolicSampleSize in use; both are pointers at offset
// 16, after numChannels and four bytes of padding before the 8-byte silenceFlags.
struct AudioBusBuffers
{
  int32 numChannels;
  uint64 silenceFlags;
  union
  {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

class IParameterChanges;
class IEventList;

// Layout only; the static_assert below holds it at 112 bytes.
struct ProcessContext
{
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  int32 chord;
  int32 smpteOffsetSubframes;
  uint32 frameRate[2];
  int32 samplesToNextClock;
};

// Five int32 fields fill 20 bytes, padded to 24 for the first pointer; seven pointers then bring
// processContext to 72 and the size to 80.
struct ProcessData
{
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// Events are only counted and skipped: the plug-in has no event buses.
struct Event
{
  // Opaque 48 bytes aligned to 8: an Event can be read from a list and dropped without knowing its
  // fields.
  alignas(8) uint8 bytes[48];
};

// Three 256-byte strings after the 4-byte id put stepCount at 772; the double is aligned at 776,
// so unitId sits at 784, flags at 788 and the size is 792.
struct ParameterInfo
{
  enum ParameterFlags : int32
  {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    // The flag that marks the bypass parameter.
    kIsBypass = 1 << 16
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

// BusInfo is 4 + 4 + 4 + 256 bytes before busType at 268, then flags, for 276.
static_assert(sizeof(BusInfo) == 276 && sizeof(RoutingInfo) == 12 && sizeof(ProcessSetup) == 24 &&
              sizeof(AudioBusBuffers) == 24 && sizeof(ProcessData) == 80 && sizeof(ProcessContext) == 112 &&
              sizeof(ParameterInfo) == 792 && sizeof(Event) == 48);
static_assert(offsetof(ProcessSetup, sampleRate) == 16 && offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, processContext) == 72 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, flags) == 788 &&
              offsetof(BusInfo, busType) == 268);

// IPluginBase first, then these methods in slot order; setState and getState move the component's
// state through an IBStream.
class IComponent : public IPluginBase
{
public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// Method order matches the vtable; process receives a ProcessData laid out as asserted above.
class IAudioProcessor : public FUnknown
{
public:
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                     int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// A single call returning a bit mask.
class IProcessContextRequirements : public FUnknown
{
public:
  virtual uint32 getProcessContextRequirements() = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

// beginEdit, performEdit and endEdit for one id go in that order around a gesture;
// restartComponent takes RestartFlags bits.
class IComponentHandler : public FUnknown
{
public:
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

// Derives from FUnknown directly, not from IComponentHandler, so a plug-in reaches it by
// queryInterface on the handler.
class IComponentHandler2 : public FUnknown
{
public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

// One entry of a host's context menu.
struct IContextMenuItem
{
  enum Flags : int32
  {
    kIsSeparator = 1 << 0,
    kIsDisabled = 1 << 1,
    kIsChecked = 1 << 2,
    // A group's start and end include the separator and disabled bits: readers test bits 3 and 4 first.
    kIsGroupStart = 1 << 3 | kIsDisabled,
    kIsGroupEnd = 1 << 4 | kIsSeparator,
  };
  String128 name; // UTF-16, NUL-terminated
  int32 tag;      // passed to the target's executeMenuItem
  int32 flags;
};
// name is 128 UTF-16 units, 256 bytes, so tag lies at 256, flags at 260, and the item is 264
// bytes.
static_assert(sizeof(IContextMenuItem) == 264 && offsetof(IContextMenuItem, tag) == 256);

// Whoever added an item acts on it: the host for its own items, the plug-in for the ones it adds. UI thread.
class IContextMenuTarget : public FUnknown
{
public:
  virtual tresult executeMenuItem(int32 tag) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);
};

// A host's menu for a parameter (or a generic one). The plug-in owns the reference it is given and releases it;
// popup may return before the choice is made. UI thread.
class IContextMenu : public FUnknown
{
public:
  virtual int32 getItemCount() = 0;
  virtual tresult getItem(int32 index, IContextMenuItem& item, IContextMenuTarget** target) = 0;
  virtual tresult addItem(const IContextMenuItem& item, IContextMenuTarget* target) = 0;
  virtual tresult removeItem(const IContextMenuItem& item, IContextMenuTarget* target) = 0;
  // x, y relative to the top left of the plug-in's view, in the view's pixels.
  virtual tresult popup(int32 x, int32 y) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);
};

// Optional, found by asking the component handler for it. paramID points at the parameter the menu is for (null:
// a generic menu); the result may be null.
class IComponentHandler3 : public FUnknown
{
public:
  virtual IContextMenu* createContextMenu(IPlugView* plugView, const ParamID* paramID) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);
};

// IPluginBase first; its own setState and getState hold the controller's state, and
// setComponentState gives it the component's.
class IEditController : public IPluginBase
{
public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

// 4 + 4 + 256 + 4 = 268 bytes, with no padding.
struct UnitInfo
{
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  int32 programListId;
};

// 4 + 256 + 4 = 264 bytes.
struct ProgramListInfo
{
  int32 id;
  String128 name;
  int32 programCount;
};

static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);

// The root unit's id; a unit with no parent uses kNoParentUnitId, and a unit with no program list
// uses kNoProgramListId.
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr int32 kNoProgramListId = -1;

// Parameter groups as units: the root unit and one unit per group.
class IUnitInfo : public FUnknown
{
public:
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(int32 listId, int32 programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(int32 listId, int32 programIndex, CString attributeId, String128 attributeValue) = 0;
  virtual tresult hasProgramPitchNames(int32 listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(int32 listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

class IConnectionPoint : public FUnknown
{
public:
  // Only its id is declared: code here can match it in queryInterface but has no slots to call
  // through it.
  static constexpr InterfaceId iid = MakeInterfaceId(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

class IParamValueQueue : public FUnknown
{
public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  // Each point is a sample offset within the block and a normalized value.
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown
{
public:
  virtual int32 getParameterCount() = 0;
  // Indices run from 0 to getParameterCount() - 1; each queue holds one parameter's points.
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

class IEventList : public FUnknown
{
public:
  virtual int32 getEventCount() = 0;
  // getEvent copies an event into the caller's 48-byte Event.
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

class IHostApplication : public FUnknown
{
public:
  // name is a 128-unit UTF-16 buffer supplied by the caller.
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
  static constexpr InterfaceId iid = MakeInterfaceId(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};
} // namespace Vst
} // namespace Steinberg
