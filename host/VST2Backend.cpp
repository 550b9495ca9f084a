// The host side of VST2, written from the format's binary interface: loads the module as Linux hosts do
// (VSTPluginMain, else main), opens the effect in Ardour's order and drives it only through the effect record:
// processReplacing, setParameter/getParameter, chunks, the editor embedded in a window of ours and idled from our
// loop. What the format has no call for (the parameters' ranges and groups, factory presets, preset files, the
// reference capture, meters, a PNG of the editor) goes through the module's own extension for this host, reached
// with effVendorSpecific.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <vector>

#include "host/TableBackend.h"
#include "platform/formats/vst2/VST2Lite.h"

#include <X11/Xlib.h> // last: its macros would rename our own declarations

namespace
{
std::string FourCCText(int32_t code)
{
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF));
  return text;
}

// The window manager or the person sized the host's window: the plug-in's window inside it gets that size, which
// its editor takes within its range (and answers with audioMasterSizeWindow when it cannot).
void FitEditorWindow(Display* display, Window host, int width, int height)
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, host, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i)
  {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, children[i], &a) && (a.width != width || a.height != height))
      XResizeWindow(display, children[i], static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  if (children) XFree(children);
}

class VST2Backend final : public TableBackend
{
public:
  VST2Backend() = default;
  ~VST2Backend() override;

  bool Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error) override;
  std::vector<std::string> Describe() const override;
  std::vector<std::string> Events() const override { return mEvents.Lines(); }

private:
  static intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  intptr_t Call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f)
  {
    return mEffect->dispatcher(mEffect, opcode, index, value, ptr, opt);
  }

  // The instance table: every entry the format has goes through the effect record.
  bool Loaded() const override { return mEffect != nullptr; }
  int32_t GetPluginInfo(KorlinPluginInfo* info) override { return mExtras ? mExtras->getPluginInfo(mExtras, info) : 0; }
  int32_t Setup(double sampleRate, int32_t maxBlockSize, int32_t numInputs, int32_t numOutputs) override;
  void Process(const float* const* inputs, int32_t numInputs, float* const* outputs, int32_t numOutputs,
               int32_t numFrames) override;
  void SetProcessFlags(int32_t bypassed, int32_t offline) override
  {
    Call(effSetBypass, 0, bypassed ? 1 : 0);
    mProcessLevel = offline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
  }
  int32_t GetLatency() override { return mEffect->initialDelay; }
  int32_t GetParamCount() override { return mEffect->numParams; }
  // Ranges, defaults, groups and types are not part of the format.
  int32_t GetParamInfo(int32_t index, KorlinParamInfo* info) override
  {
    return mExtras ? mExtras->getParamInfo(mExtras, index, info) : 0;
  }
  double GetParam(int32_t index) override
  {
    return index >= 0 && index < mEffect->numParams ? mEffect->getParameter(mEffect, index) : 0.0;
  }
  void SetParam(int32_t index, double normalized) override
  {
    if (index >= 0 && index < mEffect->numParams) mEffect->setParameter(mEffect, index, static_cast<float>(normalized));
  }
  int32_t GetParamDisplay(int32_t index, double normalized, int32_t withLabel, char* text, int32_t size) override;
  int32_t GetState(void** data, int32_t* size) override;
  int32_t SetState(const void* data, int32_t size) override;
  int32_t GetPresetCount() override { return mExtras ? mExtras->getPresetCount(mExtras) : 0; }
  int32_t GetPresetName(int32_t index, char* name, int32_t size) override
  {
    return mExtras ? mExtras->getPresetName(mExtras, index, name, size) : 0;
  }
  int32_t LoadPreset(int32_t index) override { return mExtras ? mExtras->loadPreset(mExtras, index) : 0; }
  void Idle() override { Call(effIdle); }
  int32_t RenderEditor(const char* pngPath, int32_t width, int32_t height, double scale) override
  {
    return mExtras ? mExtras->renderEditor(mExtras, pngPath, width, height, scale) : 0;
  }
  // The editor drawn after whileOpen ran with it open (korlin4-host plays audio there, so the analyser shows it).
  int32_t RenderEditorAfter(const char* pngPath, int32_t width, int32_t height, double scale,
                            void (*whileOpen)(void* context), void* context) override
  {
    return mExtras && mExtras->renderEditorAfter
               ? mExtras->renderEditorAfter(mExtras, pngPath, width, height, scale, whileOpen, context)
               : 0;
  }
  int32_t RunEditor(double seconds, void (*tick)(void*), void* context) override;
  int32_t GetMeters(double* values, int32_t count) override
  {
    return mExtras ? mExtras->getMeters(mExtras, values, count) : 0;
  }
  int32_t CaptureReference(const char* audioPath, char* message, int32_t size) override
  {
    return mExtras ? mExtras->captureReference(mExtras, audioPath, message, size) : 0;
  }
  int32_t LoadPresetFile(const char* path, char* message, int32_t size) override
  {
    return mExtras ? mExtras->loadPresetFile(mExtras, path, message, size) : 0;
  }

  AEffect* mEffect = nullptr;
  KorlinInstance* mExtras = nullptr; // the module's own instance interface, for what VST2 has no call for
  intptr_t mProcessLevel = kVstProcessLevelRealtime;
  void* mHandle = nullptr;
  std::string mHostName;
  HostEventLog mEvents;
  int mChannels = 2;
  bool mActive = false;
  // Channels the host has no buffer for: silence in, scratch out.
  std::array<std::vector<float>, 2> mSilence, mScratch;
  // The editor window while runEditor runs, for the plug-in's size requests.
  Display* mDisplay = nullptr;
  Window mWindow = 0;
};

// The backend an effect is being created for: the effect asks who we are before we can know it.
thread_local VST2Backend* tLoading = nullptr;

intptr_t VST2Backend::HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  (void)opt;
  // As Ardour does: our own pointer sits in the record's first reserved field once the entry point returned.
  VST2Backend* self = effect && effect->resvd1 ? reinterpret_cast<VST2Backend*>(effect->resvd1) : tLoading;
  char line[96];
  switch (opcode)
  {
  case audioMasterVersion:
    return kVstVersion;
  case audioMasterGetProductString:
    if (self && ptr) std::snprintf(static_cast<char*>(ptr), kVstMaxProductStrLen, "%s", self->mHostName.c_str());
    return self ? 1 : 0;
  case audioMasterGetVendorString:
    if (ptr) std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "%s", "Korlin4 project");
    return 1;
  case audioMasterGetVendorVersion:
    return 1;
  case audioMasterGetCurrentProcessLevel:
    return self ? self->mProcessLevel : intptr_t{kVstProcessLevelUnknown};
  case audioMasterBeginEdit:
  case audioMasterEndEdit:
    if (!self) return 0;
    std::snprintf(line, sizeof(line), "%s edit %d", opcode == audioMasterBeginEdit ? "begin" : "end", index);
    self->mEvents.Add(line);
    return 1;
  case audioMasterIOChanged:
    if (!self || !effect) return 0;
    // The plug-in may tell us from its idle thread: the field is read as it writes it.
    std::snprintf(line, sizeof(line), "io changed (latency %d)",
                  std::atomic_ref<int32_t>(effect->initialDelay).load(std::memory_order_relaxed));
    self->mEvents.Add(line);
    return 1;
  case audioMasterAutomate:
    if (!self) return 0;
    std::snprintf(line, sizeof(line), "edit %d", index);
    self->mEvents.Add(line);
    return 1;
  case audioMasterUpdateDisplay:
    if (self) self->mEvents.Add("update display");
    return 1;
  case audioMasterSizeWindow:
    if (!self || !self->mDisplay || index < 1 || value < 1) return 0;
    XResizeWindow(self->mDisplay, self->mWindow, static_cast<unsigned>(index), static_cast<unsigned>(value));
    return 1;
  default:
    return 0;
  }
}

int32_t VST2Backend::Setup(double sampleRate, int32_t maxBlockSize, int32_t numInputs, int32_t numOutputs)
{
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || maxBlockSize < 1 || numInputs != numOutputs || numInputs < 1 ||
      numInputs > 2)
    return 0;
  // Ardour's order: suspend, new rate and block size, (speaker arrangement), resume.
  if (mActive) Call(effMainsChanged, 0, 0);
  Call(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  Call(effSetBlockSize, 0, maxBlockSize);
  VstSpeakerArrangement in{}, out{};
  in.type = out.type = numInputs == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
  in.numChannels = out.numChannels = numInputs;
  if (!Call(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out)) return 0;
  mChannels = numInputs;
  for (auto* buffers : {&mSilence, &mScratch})
    for (std::vector<float>& b : *buffers)
      b.assign(static_cast<size_t>(maxBlockSize), 0.f);
  Call(effMainsChanged, 0, 1);
  mActive = true;
  return 1;
}

void VST2Backend::Process(const float* const* inputs, int32_t numInputs, float* const* outputs, int32_t numOutputs,
                          int32_t numFrames)
{
  const int32_t block = static_cast<int32_t>(mSilence[0].size());
  if (!mActive || numFrames <= 0 || block <= 0) return;
  // The record has two inputs and two outputs: a channel the caller lacks gets silence or scratch. The host never
  // hands more than the announced block.
  for (int32_t done = 0; done < numFrames; done += block)
  {
    const int32_t n = std::min(block, numFrames - done);
    float* in[2];
    float* out[2];
    for (int c = 0; c < 2; ++c)
    {
      in[c] = c < numInputs && inputs && inputs[c] ? const_cast<float*>(inputs[c]) + done
                                                   : mSilence[static_cast<size_t>(c)].data();
      out[c] = c < numOutputs && outputs && outputs[c] ? outputs[c] + done : mScratch[static_cast<size_t>(c)].data();
    }
    mEffect->processReplacing(mEffect, in, out, n);
  }
}

int32_t VST2Backend::GetParamDisplay(int32_t index, double normalized, int32_t withLabel, char* text, int32_t size)
{
  if (!text || size <= 0 || index < 0 || index >= mEffect->numParams) return -1;
  // The format shows the current value only; other values are shown by the plug-in's own interface.
  if (static_cast<float>(normalized) != mEffect->getParameter(mEffect, index))
    return mExtras ? mExtras->getParamDisplay(mExtras, index, normalized, withLabel, text, size) : -1;
  char display[256] = {}, label[256] = {};
  Call(effGetParamDisplay, index, 0, display);
  std::string shown = display;
  if (withLabel)
  {
    Call(effGetParamLabel, index, 0, label);
    if (label[0]) shown += std::string(" ") + label;
  }
  std::snprintf(text, static_cast<size_t>(size), "%s", shown.c_str());
  return static_cast<int32_t>(std::strlen(text));
}

int32_t VST2Backend::GetState(void** data, int32_t* size)
{
  if (!data || !size) return 0;
  void* chunk = nullptr;
  const intptr_t bytes = Call(effGetChunk, 0, 0, &chunk);
  if (bytes <= 0 || bytes > INT32_MAX || !chunk) return 0;
  // The effect's buffer is valid until its next chunk call: the caller gets a copy of its own.
  void* copy = std::malloc(static_cast<size_t>(bytes));
  if (!copy) return 0;
  std::memcpy(copy, chunk, static_cast<size_t>(bytes));
  *data = copy;
  *size = static_cast<int32_t>(bytes);
  return 1;
}

int32_t VST2Backend::RunEditor(double seconds, void (*tick)(void*), void* context)
{
  if (!(mEffect->flags & effFlagsHasEditor)) return 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  ERect* rect = nullptr;
  int width = 872, height = 632;
  if (Call(effEditGetRect, 0, 0, &rect) && rect)
  {
    width = std::max(1, rect->right - rect->left);
    height = std::max(1, rect->bottom - rect->top);
  }
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, window, "korlin4-host: Korlin4 (VST2)");
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteAtom, 1);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  XSync(display, False);
  mDisplay = display;
  mWindow = window;
  // Linux hosts pass their window id in ptr and their own connection in value.
  const bool opened = Call(effEditOpen, 0, reinterpret_cast<intptr_t>(display),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 0;
  bool destroyed = false;
  if (opened)
  {
    // Asked again once open: an editor opens at the size it keeps (one a state brought), which it could not tell
    // while closed, and the window follows it.
    if (Call(effEditGetRect, 0, 0, &rect) && rect)
    {
      const int openW = std::max(1, rect->right - rect->left), openH = std::max(1, rect->bottom - rect->top);
      if (openW != width || openH != height)
        XResizeWindow(display, window, static_cast<unsigned>(openW), static_cast<unsigned>(openH));
    }
    const auto start = std::chrono::steady_clock::now();
    auto nextTick = start;
    bool running = true;
    while (running)
    {
      while (XPending(display))
      {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom)
          running = false;
        else if (e.type == DestroyNotify && e.xdestroywindow.window == window)
        {
          running = false;
          destroyed = true; // from outside: nothing more is asked of it
        }
        else if (e.type == ConfigureNotify && e.xconfigure.window == window)
          FitEditorWindow(display, window, e.xconfigure.width, e.xconfigure.height);
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextTick)
      {
        // The editor's idle, as Ardour sends it from its editor thread (every 40 ms there).
        Call(effEditIdle);
        if (tick) tick(context);
        nextTick = now + std::chrono::milliseconds(20);
      }
      if (seconds > 0.0 && std::chrono::duration<double>(now - start).count() >= seconds) running = false;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 5);
    }
    Call(effEditClose);
  }
  mDisplay = nullptr;
  mWindow = 0;
  if (!destroyed) XDestroyWindow(display, window);
  XCloseDisplay(display);
  return opened ? 1 : 0;
}

int32_t VST2Backend::SetState(const void* data, int32_t size)
{
  if (!data || size <= 0) return 0;
  // The effect may keep no pointer into the host's data; a copy keeps the caller's bytes const all the same.
  std::vector<unsigned char> chunk(static_cast<const unsigned char*>(data),
                                   static_cast<const unsigned char*>(data) + size);
  return Call(effSetChunk, 0, size, chunk.data()) ? 1 : 0;
}

VST2Backend::~VST2Backend()
{
  if (mEffect)
  {
    // Ardour's order: suspend, then close; the record is gone afterwards.
    if (mActive) Call(effMainsChanged, 0, 0);
    Call(effClose);
  }
  if (mHandle) dlclose(mHandle);
}

bool VST2Backend::Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error)
{
  // The module stays mapped after dlclose: what its static objects still hold stays valid and visible to leak
  // checkers, as in hosts that never unload a plug-in.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!mHandle)
  {
    const char* why = dlerror();
    error = "cannot open module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<VSTPluginMainProc>(dlsym(mHandle, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<VSTPluginMainProc>(dlsym(mHandle, "main"));
  if (!entry)
  {
    error = "not a VST2 module: " + path;
    return false;
  }
  mHostName = hostName;
  tLoading = this;
  AEffect* effect = entry(&VST2Backend::HostCallback);
  tLoading = nullptr;
  if (!effect || effect->magic != kEffectMagic)
  {
    error = effect ? "the VST2 entry returned no VST2 effect" : "the VST2 entry returned no effect";
    return false;
  }
  if (!(effect->flags & effFlagsCanReplacing) || !effect->processReplacing ||
      effect->processReplacing == effect->process)
  {
    error = "the VST2 effect cannot process replacing";
    return false;
  }
  mEffect = effect;
  mEffect->resvd1 = reinterpret_cast<intptr_t>(this);
  Call(effOpen);
  mExtras = reinterpret_cast<KorlinInstance*>(Call(effVendorSpecific, KORLIN_VST2_VENDOR_INSTANCE, KORLIN_ABI_VERSION));
  if (mExtras && mExtras->abiVersion != KORLIN_ABI_VERSION) mExtras = nullptr;
  if (!mExtras)
  {
    error = "the VST2 effect is not Korlin4's";
    return false;
  }
  (void)numChannels; // set at setup, through the speaker arrangement
  return true;
}

std::vector<std::string> VST2Backend::Describe() const
{
  std::vector<std::string> lines;
  if (!mEffect) return lines;
  // The effect's texts, each cut at its buffer's end whether or not the effect ended it.
  auto text = [this](int32_t opcode)
  {
    char buffer[256] = {};
    mEffect->dispatcher(mEffect, opcode, 0, 0, buffer, 0.f);
    return std::string(buffer, strnlen(buffer, sizeof(buffer) - 1));
  };
  char line[512];
  lines.push_back("VST2 effect: name \"" + text(effGetEffectName) + "\", vendor \"" + text(effGetVendorString) +
                  "\", product \"" + text(effGetProductString) + "\", unique id " + FourCCText(mEffect->uniqueID) +
                  " (" + std::to_string(mEffect->uniqueID) + "), version " + std::to_string(mEffect->version) +
                  ", VST " +
                  std::to_string(static_cast<int>(mEffect->dispatcher(mEffect, effGetVstVersion, 0, 0, nullptr, 0.f))));
  std::snprintf(line, sizeof(line), "%d in, %d out, %d params, %d programs, flags 0x%X, latency %d", mEffect->numInputs,
                mEffect->numOutputs, mEffect->numParams, mEffect->numPrograms, static_cast<unsigned>(mEffect->flags),
                mEffect->initialDelay);
  lines.emplace_back(line);
  return lines;
}
} // namespace

std::unique_ptr<PluginBackend> MakeVST2Backend()
{
  return std::make_unique<VST2Backend>();
}
