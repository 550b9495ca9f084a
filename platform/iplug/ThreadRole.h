#pragma once

// The threads of an instance, known by where a call entered it, never by which thread called last. This is the one
// place that says what the three words mean; the framework and the plug-in ask them through OnAudioThread(),
// OnUIThread() and GetProcessingActive().
//
// - The audio thread: a thread inside a real-time process call of the instance, for that call's whole extent. The
//   format's wrapper marks each of its host's process calls (VST3 process, with samples or without; VST2
//   processReplacing and processDoubleReplacing; the module interface's process), and the framework's HostProcess
//   marks its own extent too. Outside such a call no thread is the audio thread: a host that plays the blocks on a
//   pool of threads has each block's thread as the audio thread for that block only, and a thread that later gets the
//   id of an ended one is not mistaken for it.
// - The UI thread: a thread inside the idle tick (the timer firing: the host's idle call or the module's idle thread)
//   or inside the editor's opening or closing, and, while an editor is open, the thread that opened it (its event
//   pump and the host's calls into it come on that thread).
// - Processing has started: from the host's start of processing (VST3 setProcessing, VST2 resume) or from the first
//   real-time process call, whichever comes first, to the host's end of it (IPlugProcessor::GetProcessingActive).
//   A real-time process call marks it at its entry, before it applies anything it carries, so nothing is built on
//   the audio thread in any order of host calls.
//
// Who may wait for the parameters' lock: the UI thread, any thread while processing has not started, and every
// thread of an offline render (nobody waits for audio then). Once processing has started, the audio thread and every
// other thread of the host only try it; a parameter change that finds it held is kept (IParam::Keep) and applied by
// the lock's next holder: the audio thread at the start of a block, or the idle tick. A whole state or preset load
// is one step and takes the lock as such: it is no real-time call.

#include <atomic>
#include <thread>

// Which thread plays one part in one instance. std::this_thread::get_id() reads the thread's own pointer: no
// thread-local storage, so asking is real-time safe on any thread, a host's new one included.
class ThreadRole
{
public:
  ThreadRole() = default;
  ThreadRole(const ThreadRole&) = delete;
  ThreadRole& operator=(const ThreadRole&) = delete;

  // Any thread, real-time safe.
  bool IsCurrent() const noexcept { return mThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

  // The calling thread plays the part until Release (a part held for longer than a call: the open editor's thread).
  void Assign() noexcept { mThread.store(std::this_thread::get_id(), std::memory_order_release); }
  void Release() noexcept { mThread.store(std::thread::id(), std::memory_order_release); }

  // The calling thread plays the part for the scope's extent. Nested scopes on one thread keep it to the outermost's
  // end. Should two threads ever overlap (a host that breaks its format's rules), the later one takes the part and
  // neither hands it on when it ends: it stays with no thread rather than with one that has left. Real-time safe.
  class Scope
  {
  public:
    explicit Scope(ThreadRole& role) noexcept
        : mRole(role), mSelf(std::this_thread::get_id()),
          mNested(role.mThread.exchange(mSelf, std::memory_order_acq_rel) == mSelf)
    {
    }
    ~Scope()
    {
      if (mNested) return;
      std::thread::id self = mSelf;
      mRole.mThread.compare_exchange_strong(self, std::thread::id(), std::memory_order_acq_rel);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    ThreadRole& mRole;
    const std::thread::id mSelf;
    const bool mNested; // an enclosing scope of this thread holds the part already
  };

private:
  std::atomic<std::thread::id> mThread{};
};
