#include "platform/formats/vst3/IPlugVST3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/formats/vst3/IPlugVST3.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <X11/Xlib.h> // last: its macros would rename our own declarations

using namespace Steinberg;

namespace
{
// The plug-in's idle timer runs at this interval; frames are drawn from the same tick when something changed.
constexpr Linux::TimerInterval kTimerMs = 20;

// Device pixels of an editor side at a scale, as the editor's window has them.
int32 DevicePixels(int editorPixels, float scale)
{
  return static_cast<int32>(std::ceil(editorPixels * scale));
}

// The editor side shown in devicePixels at scale: the current one when it is shown so already (several sides may
// round to one device size), else the largest that fits. Never drifts over round trips.
int EditorPixels(int32 devicePixels, int currentEditorPixels, float scale)
{
  if (DevicePixels(currentEditorPixels, scale) == devicePixels) return currentEditorPixels;
  return std::max(1, static_cast<int>(std::floor(static_cast<double>(devicePixels) / scale + 1e-6)));
}
} // namespace

IPlugVST3View::IPlugVST3View(IPlugVST3& owner, IPlugWrapperBase& plug) : mOwner(owner), mPlug(plug)
{
  mOwner.addRef();
}

IPlugVST3View::~IPlugVST3View()
{
  if (mWindow) removed();
  mOwner.release();
}

tresult IPlugVST3View::queryInterface(const TUID iid, void** obj)
{
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (IdEqual(iid, FUnknown::iid) || IdEqual(iid, IPlugView::iid))
    *obj = static_cast<IPlugView*>(this);
  else if (IdEqual(iid, IPlugViewContentScaleSupport::iid))
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
  else if (IdEqual(iid, Linux::IEventHandler::iid))
    *obj = static_cast<Linux::IEventHandler*>(this);
  else if (IdEqual(iid, Linux::ITimerHandler::iid))
    *obj = static_cast<Linux::ITimerHandler*>(this);
  else
    return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 IPlugVST3View::addRef()
{
  return ++mRefCount;
}

uint32 IPlugVST3View::release()
{
  const uint32 count = --mRefCount;
  if (count == 0) delete this;
  return count;
}

tresult IPlugVST3View::isPlatformTypeSupported(FIDString type)
{
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult IPlugVST3View::attached(void* parent, FIDString type)
{
  if (!parent || isPlatformTypeSupported(type) != kResultTrue || mWindow) return kResultFalse;
  // Linux has no loop of its own for a plug-in: without the host's run loop nothing would drive the editor.
  Linux::IRunLoop* runLoop = nullptr;
  if (!mFrame || mFrame->queryInterface(Linux::IRunLoop::iid.bytes, reinterpret_cast<void**>(&runLoop)) != kResultOk ||
      !runLoop)
    return kResultFalse;
  // What getSize told the host so far.
  mAgreed = CurrentEditorSize();
  try
  {
    mWindow = OpenEditorEmbedded(mPlug, reinterpret_cast<unsigned long>(parent));
  }
  catch (...)
  {
    mWindow = nullptr;
  }
  if (!mWindow)
  {
    runLoop->release();
    return kResultFalse;
  }
  mWindow->SetSizing(IGraphicsX11::ESizing::HostCalls);
  mOwner.SetAttachedView(this);
  // A content scale the host gave applies; otherwise the editor keeps the scale it opens at (the user's, as kept
  // in the plug-in's state).
  if (mHostScaleSet && std::fabs(mScale - mWindow->GetDrawScale()) > 1e-3f)
    mWindow->Resize(mWindow->Width(), mWindow->Height(), mScale);
  if (mHasSizeBeforeOpen)
  {
    mHasSizeBeforeOpen = false;
    ResizeEditorTo(Constrain(mSizeBeforeOpen));
    mAgreed = CurrentEditorSize();
  }
  mRunLoop = runLoop;
  mRunLoop->registerEventHandler(this, XConnectionNumber(mWindow->GetDisplay()));
  mRunLoop->registerTimer(this, kTimerMs);
  // The editor may open at a size of its own (one it kept in its state): the host hears of it from here.
  Pump();
  return kResultOk;
}

tresult IPlugVST3View::removed()
{
  if (!mWindow) return kResultFalse;
  if (mRunLoop)
  {
    mRunLoop->unregisterTimer(this);
    mRunLoop->unregisterEventHandler(this);
    mRunLoop->release();
    mRunLoop = nullptr;
  }
  mOwner.SetAttachedView(nullptr);
  mPlug.CloseUI();
  mWindow = nullptr;
  return kResultOk;
}

float IPlugVST3View::CurrentScale() const
{
  return mWindow ? mWindow->GetDrawScale() : mScale;
}

IPlugVST3View::EditorSize IPlugVST3View::CurrentEditorSize() const
{
  if (mWindow) return {mWindow->Width(), mWindow->Height(), mWindow->GetDrawScale()};
  return {mPlug.GetEditorWidth(), mPlug.GetEditorHeight(), mScale};
}

ViewRect IPlugVST3View::CurrentRect() const
{
  const EditorSize size = CurrentEditorSize();
  ViewRect rect;
  rect.right = DevicePixels(size.width, size.scale);
  rect.bottom = DevicePixels(size.height, size.scale);
  return rect;
}

ViewRect IPlugVST3View::Constrain(const ViewRect& rect, bool* outside) const
{
  int minW = 0, maxW = 0, minH = 0, maxH = 0;
  mPlug.GetEditorSizeLimits(minW, maxW, minH, maxH);
  const EditorSize now = CurrentEditorSize();
  bool beyond = false;
  // The editor side the request gives at this scale, kept within the limits (when there are any).
  auto side = [&now, &beyond](int32 devicePixels, int current, int lo, int hi)
  {
    const int wanted = EditorPixels(devicePixels, current, now.scale);
    const int taken = lo > 0 && hi >= lo ? std::clamp(wanted, lo, hi) : wanted;
    beyond = beyond || taken != wanted;
    return DevicePixels(taken, now.scale);
  };
  ViewRect result = rect;
  result.right = rect.left + side(rect.getWidth(), now.width, minW, maxW);
  result.bottom = rect.top + side(rect.getHeight(), now.height, minH, maxH);
  if (outside) *outside = beyond;
  return result;
}

void IPlugVST3View::ResizeEditorTo(const ViewRect& rect)
{
  if (!mWindow) return;
  const float scale = mWindow->GetDrawScale();
  mWindow->Resize(EditorPixels(rect.getWidth(), mWindow->Width(), scale),
                  EditorPixels(rect.getHeight(), mWindow->Height(), scale), scale);
}

tresult IPlugVST3View::getSize(ViewRect* size)
{
  if (!size) return kInvalidArgument;
  *size = CurrentRect();
  return kResultOk;
}

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect)
{
  if (!rect) return kInvalidArgument;
  *rect = Constrain(*rect);
  return kResultOk;
}

tresult IPlugVST3View::onSize(ViewRect* newSize)
{
  if (!newSize || newSize->getWidth() <= 0 || newSize->getHeight() <= 0) return kInvalidArgument;
  bool outside = false;
  const ViewRect taken = Constrain(*newSize, &outside);
  if (!mWindow)
  {
    mSizeBeforeOpen = taken;
    mHasSizeBeforeOpen = true;
    return kResultOk;
  }
  // Final: the editor lays itself out at the host's size and asks nothing back for it.
  ResizeEditorTo(taken);
  mAgreed = CurrentEditorSize();
  // Beyond the range the editor cannot follow: the host hears once of the size it took instead.
  if (outside && !mAsking && mFrame)
  {
    mAsking = true;
    ViewRect request = CurrentRect();
    mFrame->resizeView(this, &request);
    mAsking = false;
  }
  return kResultOk;
}

void IPlugVST3View::NegotiateSize()
{
  if (!mWindow || !mFrame || mAsking) return;
  const EditorSize now = CurrentEditorSize();
  if (now == mAgreed) return;
  // Asked once per change: a host that answers later (or with another size, in onSize) is not asked again.
  const EditorSize before = mAgreed;
  mAgreed = now;
  ViewRect request = CurrentRect();
  mAsking = true;
  const tresult result = mFrame->resizeView(this, &request);
  mAsking = false;
  if (result != kResultOk && mWindow)
  {
    // The host keeps its size: so does the editor, at the size the host last knew.
    mWindow->Resize(before.width, before.height, before.scale);
    mAgreed = CurrentEditorSize();
  }
}

tresult IPlugVST3View::setFrame(IPlugFrame* frame)
{
  mFrame = frame;
  return kResultOk;
}

tresult IPlugVST3View::canResize()
{
  return mPlug.GetHostResizeEnabled() ? kResultTrue : kResultFalse;
}

tresult IPlugVST3View::setContentScaleFactor(float factor)
{
  if (!(factor >= 0.5f && factor <= 4.f)) return kResultFalse;
  mScale = factor;
  mHostScaleSet = true;
  if (mWindow)
  {
    mWindow->Resize(mWindow->Width(), mWindow->Height(), factor);
    Pump();
  }
  return kResultOk;
}

void IPlugVST3View::ToViewPixels(float x, float y, int32& viewX, int32& viewY) const
{
  const float scale = CurrentScale();
  viewX = static_cast<int32>(std::lround(x * scale));
  viewY = static_cast<int32>(std::lround(y * scale));
}

void IPlugVST3View::onFDIsSet(Linux::FileDescriptor)
{
  // Hosts may call this whenever the connection is merely writable: draining what is pending never blocks.
  if (!mWindow) return;
  // A lost connection reads as ready for good: the host stops watching it until the editor opens anew.
  if (!mWindow->PumpEvents() && mWindow->ConnectionLost() && mRunLoop) mRunLoop->unregisterEventHandler(this);
  NegotiateSize(); // a corner drag asks as it goes, not a timer tick later
}

void IPlugVST3View::onTimer()
{
  Pump();
}

void IPlugVST3View::Pump()
{
  if (!mWindow) return;
  // Some hosts deliver no fd events: the timer drains the connection too.
  mWindow->PumpEvents();
  mOwner.UITick();
  NegotiateSize();
}
