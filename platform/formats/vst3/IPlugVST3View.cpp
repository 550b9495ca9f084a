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

bool SameSize(const ViewRect& a, const ViewRect& b)
{
  return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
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
  if (std::fabs(mScale - mWindow->GetDrawScale()) > 1e-3f) mWindow->Resize(mWindow->Width(), mWindow->Height(), mScale);
  mRunLoop = runLoop;
  mRunLoop->registerEventHandler(this, XConnectionNumber(mWindow->GetDisplay()));
  mRunLoop->registerTimer(this, kTimerMs);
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
  mPlug.CloseUI();
  mWindow = nullptr;
  return kResultOk;
}

ViewRect IPlugVST3View::CurrentRect() const
{
  ViewRect rect;
  if (mWindow)
  {
    rect.right = mWindow->WindowWidth();
    rect.bottom = mWindow->WindowHeight();
  }
  else
  {
    rect.right = static_cast<int32>(std::lround(mPlug.GetEditorWidth() * mScale));
    rect.bottom = static_cast<int32>(std::lround(mPlug.GetEditorHeight() * mScale));
  }
  return rect;
}

tresult IPlugVST3View::getSize(ViewRect* size)
{
  if (!size) return kInvalidArgument;
  *size = CurrentRect();
  mLastRect = *size;
  return kResultOk;
}

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect)
{
  if (!rect) return kInvalidArgument;
  int minW = 0, maxW = 0, minH = 0, maxH = 0;
  mPlug.GetEditorSizeLimits(minW, maxW, minH, maxH);
  const float scale = mWindow ? mWindow->GetDrawScale() : mScale;
  auto clampSide = [scale](int32 side, int lo, int hi)
  {
    if (lo <= 0 || hi < lo) return side;
    return std::clamp(side, static_cast<int32>(std::lround(lo * scale)), static_cast<int32>(std::lround(hi * scale)));
  };
  rect->right = rect->left + clampSide(rect->getWidth(), minW, maxW);
  rect->bottom = rect->top + clampSide(rect->getHeight(), minH, maxH);
  return kResultOk;
}

tresult IPlugVST3View::onSize(ViewRect* newSize)
{
  if (!newSize) return kInvalidArgument;
  ViewRect rect = *newSize;
  checkSizeConstraint(&rect);
  if (mWindow && !SameSize(rect, CurrentRect()))
  {
    const float scale = mWindow->GetDrawScale();
    mWindow->Resize(static_cast<int>(std::lround(rect.getWidth() / scale)),
                    static_cast<int>(std::lround(rect.getHeight() / scale)), scale);
  }
  mLastRect = CurrentRect();
  return kResultOk;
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
  if (mWindow)
  {
    mWindow->Resize(mWindow->Width(), mWindow->Height(), factor);
    Pump();
  }
  return kResultOk;
}

void IPlugVST3View::onFDIsSet(Linux::FileDescriptor)
{
  // Hosts may call this whenever the connection is merely writable: draining what is pending never blocks.
  if (mWindow) mWindow->PumpEvents();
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
  mOwner.UITick(true);
  if (!mWindow) return;
  // The editor resized itself (its size menu, a corner drag): the host's window follows.
  const ViewRect rect = CurrentRect();
  if (!SameSize(rect, mLastRect))
  {
    mLastRect = rect;
    if (mFrame)
    {
      ViewRect request = rect;
      mFrame->resizeView(this, &request);
    }
  }
}
