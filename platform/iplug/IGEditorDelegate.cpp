/*
 * Connects the delegate to an editor. OpenUI makes and lays out the editor under the idle lock and
 * marks the opening thread as the UI thread until CloseUI. On the UI thread, calls into the editor
 * run at once. From other threads, parameter changes become per-parameter atomic marks, while
 * control messages and values are queued under a mutex. DeliverQueuedToUI, on the UI thread,
 * drains both. The target pointer is atomic so that any thread can test it before queueing, and
 * CloseUI clears the target and the queue.
 */
#include "platform/iplug/IGEditorDelegate.h"

#include <algorithm>
#include <cstring>

IGEditorDelegate::IGEditorDelegate(int nParams)
    : IEditorDelegate(nParams),
      mParamChangesForUI(std::make_unique<std::atomic<unsigned char>[]>(static_cast<size_t>(std::max(nParams, 0))))
{
}

IGEditorDelegate::~IGEditorDelegate()
{
  // The editor is closed by the owner before it goes (OnUIClose is virtual); this only frees what is left.
  delete mUITarget.load();
}

IGraphics* IGEditorDelegate::OpenUI()
{
  ScopedLock idle(mIdleLock);
  if (mUI)
    return mUI;
  // Makes this thread the UI thread for the make, the layout and OnUIOpen, before mEditorThread
  // takes over.
  const ScopedUIThread ui(*this);
  if (!mMakeGraphicsFunc)
    return nullptr;
  IGraphics* made = mMakeGraphicsFunc();
  // Succeeds only when the returned editor is the one the make function attached through AttachUI.
  if (!made || made != mUI)
    return nullptr;
  // From here on the editor is this thread's: its events, the host's calls into it and its closing come here.
  mEditorThread.Assign();
  if (mLayoutFunc)
    mLayoutFunc(mUI);
  OnUIOpen();
  return mUI;
}

void IGEditorDelegate::CloseUI()
{
  ScopedLock idle(mIdleLock);
  if (!mUI)
    return;
  const ScopedUIThread ui(*this);
  OnUIClose();
  // Cleared before the delete, so other threads stop queueing for an editor that is going away.
  IDelegateUI* target = mUITarget.exchange(nullptr);
  mUI = nullptr;
  delete target;
  mEditorThread.Release();
  // Calls queued for the closed editor are dropped.
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mQueue.clear();
}

void IGEditorDelegate::AttachUI(IGraphics* pGraphics, IDelegateUI* target)
{
  mUI = pGraphics;
  mUITarget.store(target);
}

void IGEditorDelegate::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* pData)
{
  if (!mUITarget)
    return;
  if (OnUIThread())
  {
    mUITarget.load()->ForwardControlMsg(ctrlTag, msgTag, dataSize, pData);
    return;
  }
  QueuedCall call{true, ctrlTag, msgTag, 0.0, false, {}};
  // The bytes are copied because delivery happens later, after the caller's buffer may be gone.
  if (pData && dataSize > 0)
    call.data.assign(static_cast<const unsigned char*>(pData), static_cast<const unsigned char*>(pData) + dataSize);
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mQueue.push_back(std::move(call));
}

void IGEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
  if (!mUITarget)
    return;
  if (OnUIThread())
  {
    mUITarget.load()->ForwardParamValue(paramIdx, value, normalized);
    return;
  }
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mQueue.push_back({false, paramIdx, 0, value, normalized, {}});
}

void IGEditorDelegate::SendParamChangeToUI(int paramIdx, EParamSource source)
{
  // Out-of-range indices are ignored, since they would index past mParamChangesForUI.
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  if (OnUIThread())
  {
    ScopedLock lock(GetParamsLock());
    OnParamChangeUI(paramIdx, source);
    SendParameterValueFromDelegate(paramIdx, GetParam(paramIdx)->Value(), false);
    return;
  }
  // Storing 1 + source keeps 0 meaning nothing pending, and a second change before delivery
  // overwrites the first mark.
  mParamChangesForUI[static_cast<size_t>(paramIdx)].store(static_cast<unsigned char>(1 + source),
                                                          std::memory_order_release);
}

void IGEditorDelegate::DeliverQueuedToUI()
{
  // The editor side reads what host changes write: it sees each change whole.
  std::unique_lock<CriticalSection> paramsLock(GetParamsLock());
  for (int i = 0; i < NParams(); ++i)
    if (const unsigned char marked = mParamChangesForUI[static_cast<size_t>(i)].exchange(0, std::memory_order_acquire))
    {
      OnParamChangeUI(i, static_cast<EParamSource>(marked - 1));
      SendParameterValueFromDelegate(i, GetParam(i)->Value(), false);
    }
  paramsLock.unlock();
  std::vector<QueuedCall> calls;
  {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    // Swapping under the mutex lets other threads keep queueing while the taken calls are
    // forwarded.
    calls.swap(mQueue);
  }
  for (const QueuedCall& call : calls)
  {
    // Reloaded for each call, so if a forwarded call closes the editor, the rest are dropped.
    IDelegateUI* target = mUITarget.load();
    if (!target)
      return;
    if (call.isControlMsg)
      target->ForwardControlMsg(call.tagOrParam, call.msgTag, static_cast<int>(call.data.size()),
                                   call.data.empty() ? nullptr : call.data.data());
    else
      target->ForwardParamValue(call.tagOrParam, call.value, call.normalized);
  }
}
