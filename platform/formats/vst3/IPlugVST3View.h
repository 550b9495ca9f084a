#pragma once

#include "platform/formats/vst3/VST3Interfaces.h"

class IPlugVST3;
class IPlugWrapperBase;
class IGraphicsX11;

// The editor as a VST3 view: our X11 editor window made a child of the host's window ("X11EmbedWindowID"),
// driven by the host's run loop (a timer, and the editor's X connection watched for events). All calls on the
// host's UI thread. A view may be attached and removed more than once before its release; it keeps its plug-in
// instance alive.
//
// Sizing settles in one round trip whoever starts it. The host sizes the view only through onSize; the window
// system's own changes of the editor's window are not sizes (an XEmbed socket answers the editor's requests with
// its current size). A change the editor makes itself (its corner, its scale, a size from its parameters) is
// constrained by the editor and asked of the host once with resizeView. A size the host gives in onSize is final:
// the editor is laid out at it and asks nothing back, unless it lies outside the editor's range, which is answered
// once with the nearest size inside. checkSizeConstraint gives exactly the size the editor would take.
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

  // Whether the editor is open in the host's window.
  bool IsAttached() const { return mWindow != nullptr; }
  // The editor pixel (x, y) in the view's pixels, as the host's context menu takes it.
  void ToViewPixels(float x, float y, Steinberg::int32& viewX, Steinberg::int32& viewY) const;

private:
  // An editor size: editor pixels at a draw scale.
  struct EditorSize
  {
    int width = 0, height = 0;
    float scale = 1.f;
    bool operator==(const EditorSize&) const = default;
  };
  EditorSize CurrentEditorSize() const;
  float CurrentScale() const;
  // The editor's size in view pixels: the open editor's, else the plug-in's editor size at the content scale.
  Steinberg::ViewRect CurrentRect() const;
  // The size the editor takes for a request of rect (view pixels) at the current scale; outside is set when the
  // request lies beyond the editor's range.
  Steinberg::ViewRect Constrain(const Steinberg::ViewRect& rect, bool* outside = nullptr) const;
  // Lays the editor out at rect (view pixels, within the range).
  void ResizeEditorTo(const Steinberg::ViewRect& rect);
  // The editor changed its own size since the host last heard of one: the host is asked once.
  void NegotiateSize();
  // Events, the plug-in's idle tick, then the editor's own size changes to the host.
  void Pump();

  IPlugVST3& mOwner;
  IPlugWrapperBase& mPlug;
  Steinberg::uint32 mRefCount = 1;
  Steinberg::IPlugFrame* mFrame = nullptr;
  // The run loop the handlers were registered with: unregistered there, whatever the frame is by then.
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
  IGraphicsX11* mWindow = nullptr;
  float mScale = 1.f;
  bool mHostScaleSet = false; // whether mScale is the host's content scale or only the default
  // The editor size the host and the editor last agreed on: given by the host, or asked of it.
  EditorSize mAgreed;
  // A size the host gave before the editor was open: the editor takes it when it opens.
  Steinberg::ViewRect mSizeBeforeOpen{};
  bool mHasSizeBeforeOpen = false;
  // Inside resizeView: whatever the host calls back does not ask again.
  bool mAsking = false;
};
