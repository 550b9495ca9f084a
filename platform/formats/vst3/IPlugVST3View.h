#pragma once

#include "platform/formats/vst3/VST3Interfaces.h"

class IPlugVST3;
class IPlugWrapperBase;
class IGraphicsX11;

// The editor as a VST3 view: our X11 editor window made a child of the host's window ("X11EmbedWindowID"),
// driven by the host's run loop (a timer, and the editor's X connection watched for events), sized through the
// host's frame within the editor's limits. All calls on the host's UI thread. A view may be attached and removed
// more than once before its release; it keeps its plug-in instance alive.
class IPlugVST3View final : public Steinberg::IPlugView,
                            public Steinberg::IPlugViewContentScaleSupport,
                            public Steinberg::Linux::IEventHandler,
                            public Steinberg::Linux::ITimerHandler
{
public:
  IPlugVST3View(IPlugVST3& owner, IPlugWrapperBase& plug);
  ~IPlugVST3View();
  IPlugVST3View(const IPlugVST3View&) = delete;
  IPlugVST3View& operator=(const IPlugVST3View&) = delete;

  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;

  Steinberg::tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
  Steinberg::tresult attached(void* parent, Steinberg::FIDString type) override;
  Steinberg::tresult removed() override;
  Steinberg::tresult onWheel(float) override { return Steinberg::kResultFalse; }
  Steinberg::tresult onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult getSize(Steinberg::ViewRect* size) override;
  Steinberg::tresult onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
  Steinberg::tresult setFrame(Steinberg::IPlugFrame* frame) override;
  Steinberg::tresult canResize() override;
  Steinberg::tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;

  Steinberg::tresult setContentScaleFactor(float factor) override;

  void onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
  void onTimer() override;

private:
  // The editor's size in device pixels: the open window's, else the plug-in's editor size at the content scale.
  Steinberg::ViewRect CurrentRect() const;
  void Pump();

  IPlugVST3& mOwner;
  IPlugWrapperBase& mPlug;
  Steinberg::uint32 mRefCount = 1;
  Steinberg::IPlugFrame* mFrame = nullptr;
  // The run loop the handlers were registered with: unregistered there, whatever the frame is by then.
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
  IGraphicsX11* mWindow = nullptr;
  float mScale = 1.f;
  Steinberg::ViewRect mLastRect{};
  bool mInOnSize = false;
};
