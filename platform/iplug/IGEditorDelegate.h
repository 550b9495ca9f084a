#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/ThreadRole.h"

class IGraphics;

// What the delegate needs of an open editor. The editor side (IGraphics) implements it and attaches itself.
class IDelegateUI
{
public:
  virtual ~IDelegateUI() = default;
  // The control with ctrlTag gets OnMsgFromDelegate.
  virtual void ForwardControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) = 0;
  // Every control bound to paramIdx shows value.
  virtual void ForwardParamValue(int paramIdx, double value, bool normalized) = 0;
};

// The editor delegate with an editor: it keeps the functions that make and lay out the editor and the editor while
// it is open. Calls into the editor happen on the UI thread (platform/iplug/ThreadRole.h: the idle tick, the editor's
// opening and closing, and the thread that opened the editor while it is open); calls from other threads are queued
// and delivered by DeliverQueuedToUI.
class IGEditorDelegate : public IEditorDelegate
{
public:
  using MakeGraphicsFunc = std::function<IGraphics*()>;
  using LayoutFunc = std::function<void(IGraphics* pGraphics)>;

  explicit IGEditorDelegate(int nParams);
  ~IGEditorDelegate() override;

  // The open editor, or null.
  IGraphics* GetUI() const { return mUI; }

  // Makes the editor with mMakeGraphicsFunc (which attaches it with AttachUI), lays it out with mLayoutFunc and calls
  // OnUIOpen, all in one hold of GetIdleLock(). Returns the editor, or null when there is none. The calling thread is
  // the editor's, and so the UI thread, until CloseUI.
  IGraphics* OpenUI();
  // OnUIClose, then the editor is detached and deleted, in one hold of GetIdleLock(). The editor's thread.
  void CloseUI();
  // Held while the idle timer fires and while the editor opens or closes: the framework's idle thread and the host's
  // UI thread never run the plug-in's idle work at the same time, and the idle thread never ticks while an editor
  // exists. Recursive. Nothing holds it while waiting for the host.
  CriticalSection& GetIdleLock() const { return mIdleLock; }
  // Called by the editor side when it is created; target is the same object as pGraphics. The delegate owns it
  // from then on and deletes it through target.
  void AttachUI(IGraphics* pGraphics, IDelegateUI* target);

  void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize = 0, const void* pData = nullptr) override;
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;
  // The one path of a parameter change to the editor side: on the UI thread OnParamChangeUI(paramIdx, source), then
  // every control bound to the parameter shows the parameter's value. From any other thread the change is marked
  // and DeliverQueuedToUI takes these two steps, with the value the parameter holds then; several changes of one
  // parameter before that are delivered once, with the source of the last. Any thread; real-time safe off the UI
  // thread (no allocation, no lock).
  void SendParamChangeToUI(int paramIdx, EParamSource source) override;

  // Delivers the parameter changes and what else other threads sent. UI thread.
  void DeliverQueuedToUI();

  // Whether the calling thread is the UI thread (ThreadRole.h). Any thread, real-time safe.
  bool OnUIThread() const noexcept { return mUITick.IsCurrent() || mEditorThread.IsCurrent(); }
  // Marks the calling thread as the UI thread for the scope's extent: the idle tick, and an editor's opening and
  // closing. Real-time safe.
  class ScopedUIThread : public ThreadRole::Scope
  {
  public:
    explicit ScopedUIThread(IGEditorDelegate& dlg) noexcept : ThreadRole::Scope(dlg.mUITick) {}
  };

  MakeGraphicsFunc mMakeGraphicsFunc;
  LayoutFunc mLayoutFunc;

private:
  struct QueuedCall
  {
    bool isControlMsg;
    int tagOrParam;
    int msgTag;
    double value;
    bool normalized;
    std::vector<unsigned char> data;
  };

  // Per parameter: 0, or 1 + the source of a change waiting for the UI thread.
  std::unique_ptr<std::atomic<unsigned char>[]> mParamChangesForUI;
  IGraphics* mUI = nullptr;
  std::atomic<IDelegateUI*> mUITarget{nullptr};
  ThreadRole mUITick;       // a thread inside the idle tick, an opening or a closing
  ThreadRole mEditorThread; // the thread that opened the editor, while it is open
  std::mutex mQueueMutex;
  std::vector<QueuedCall> mQueue;
  mutable CriticalSection mIdleLock;
};
