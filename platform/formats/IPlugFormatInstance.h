#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/formats/KorlinModuleABI.h"
#include "platform/iplug/IPlugWrapperBase.h"
#include "platform/iplug/IdleDriver.h"

// One plug-in instance as a module hands it to its host: creates the plug-in, answers the module's C interface and
// turns the plug-in's reports into the format's host events. Each format derives from it.
//
// Idle work: the host's idle calls fire the plug-in's timer; while the host makes none (no editor open, a headless
// host), the module's idle thread fires it (IdleDriver), and what that tick leaves for the host (a latency change)
// goes to the host from that thread, outside every lock of the plug-in.
class IPlugFormatInstance : public IPlugHostInterface, public IIdleClient
{
public:
  IPlugFormatInstance(EAPI api, const KorlinHost* host);
  ~IPlugFormatInstance() override;
  IPlugFormatInstance(const IPlugFormatInstance&) = delete;
  IPlugFormatInstance& operator=(const IPlugFormatInstance&) = delete;

  // Creates the plug-in (false on failure) and, when tellHost, tells it the host's name (formats that learn the name
  // later call SetHost themselves). Host's thread.
  bool Create(bool tellHost = true);
  IPlugWrapperBase* GetPlug() const { return mPlug; }
  KorlinInstance* GetABI() { return &mABI; }
  static IPlugFormatInstance* FromABI(KorlinInstance* abi);

  // Instances alive in this module.
  static int LiveInstances() { return sLiveInstances.load(); }

  // The format's id of a parameter.
  virtual void GetParamId(int paramIdx, char* id, int size) const;

  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;

  // The module's idle thread ticks this instance from now on (the format calls it once the host can hear from the
  // instance), or no more: DetachFromIdleDriver returns once no tick of it runs, and every format calls it first
  // thing when an instance goes. Both idempotent. Host's thread, never the audio thread.
  void AttachToIdleDriver();
  void DetachFromIdleDriver();
  // The idle thread's tick: the plug-in's timer when the host fires it no more, then what it left for the host.
  void FrameworkIdleTick() noexcept override;

  // The host's idle entry of the module's C interface: fires the timer on this thread, then sends what the tick
  // left for the host. Host's UI thread.
  void HostIdle();

protected:
  void Notify(int event, int index, double value) const;
  // Sends the host what the plug-in left for it to hear outside its locks (a format that defers such reports
  // overrides it). wait: whether to wait for a send another thread is making at this moment, rather than leave the
  // reports to that one. Never from inside a host call into the plug-in nor with a lock of the plug-in held.
  virtual void SendPendingToHost(bool wait) { (void)wait; }
  // The lock that keeps two threads from sending the host those reports at once, taken as SendPendingToHost(wait)
  // takes it: waited for when wait, else only tried (not owned on return when another thread holds it, which then
  // sends for this one). Recursive: a host may call back in while it answers.
  std::unique_lock<std::recursive_mutex> LockHostNotify(bool wait);

private:
  EAPI mAPI;
  KorlinHost mHost{};
  std::string mHostName;
  IPlugWrapperBase* mPlug = nullptr;
  KorlinInstance mABI{};
  std::atomic<bool> mOnIdleDriver{false};
  std::recursive_mutex mHostNotifyLock;
  static std::atomic<int> sLiveInstances;
};

// Frees what the module allocated once for all its instances (the transform tables), provided no instance is left;
// an instance made later builds it again. The module's exit entries call it, and it runs when the module is
// unloaded. Host's thread; not real-time safe.
void ReleaseModuleResources() noexcept;

// Fills the editor entries of the module interface (render to PNG, run in a window).
void SetEditorEntries(KorlinInstance& abi);

// Copies text into a fixed field, always terminated.
void CopyField(char* dst, int size, const char* text);
