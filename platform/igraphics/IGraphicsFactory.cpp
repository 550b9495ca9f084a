/*
 * Builds the editor for a delegate under a process-wide back-end choice and drives three uses of
 * it: a PNG rendered offscreen, an X11 window embedded in a host window, and an X11 window that
 * runs its own loop. Each use first closes any open editor. It then sets the back end and, when
 * the delegate has no make-graphics callback, installs one that calls MakeGraphics. The delegate's
 * OpenUI runs that callback, and the previous callback and back end are restored afterwards.
 */
#include "platform/igraphics/IGraphicsFactory.h"

#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsX11.h"
#include "platform/iplug/IGEditorDelegate.h"

#include <atomic>
#include <cmath>

namespace
{
// Read by every MakeGraphics call. It is atomic so that any thread may set or read it.
std::atomic<EGraphicsBackend> gBackend{EGraphicsBackend::Offscreen};
// The host window the next X11 editor made on this thread goes into (0: a top-level window of its own).
thread_local unsigned long tEmbedParent = 0;

// Restores the previous make-graphics callback and back end when a render or run ends.
struct ScopedEditorSetup
{
  ScopedEditorSetup(IGEditorDelegate& dlg, EGraphicsBackend backend, int w, int h, float scale)
      : mDlg(dlg), mSavedBackend(GetGraphicsBackend()), mSavedMake(dlg.mMakeGraphicsFunc)
  {
    SetGraphicsBackend(backend);
    // A zero or negative size or scale falls back to 872 x 632 at scale 1. RunEditorWindow passes
    // 0, 0, 0, so it gets exactly that.
    if (!mDlg.mMakeGraphicsFunc)
      mDlg.mMakeGraphicsFunc = [&dlg, w, h, scale]
      { return MakeGraphics(dlg, w > 0 ? w : 872, h > 0 ? h : 632, 60, scale > 0.f ? scale : 1.f); };
  }
  ~ScopedEditorSetup()
  {
    // The editor is closed before the callback is restored, so the editor made by the temporary
    // callback goes first.
    mDlg.CloseUI();
    mDlg.mMakeGraphicsFunc = mSavedMake;
    SetGraphicsBackend(mSavedBackend);
  }
  IGEditorDelegate& mDlg;
  EGraphicsBackend mSavedBackend;
  IGEditorDelegate::MakeGraphicsFunc mSavedMake;
};
} // namespace

void SetGraphicsBackend(EGraphicsBackend backend)
{
  gBackend.store(backend);
}
EGraphicsBackend GetGraphicsBackend()
{
  return gBackend.load();
}

IGraphics* MakeGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale,
                        const EditorSizeLimits& limits)
{
  IGraphics* g = nullptr;
  if (GetGraphicsBackend() == EGraphicsBackend::X11)
    g = new IGraphicsX11(dlg, width, height, fps, scale);
  else
    g = new IGraphicsOffscreen(dlg, width, height, fps, scale);
  g->SetSizeConstraints(limits.minWidth, limits.maxWidth, limits.minHeight, limits.maxHeight);
  // Only X11 editors get a parent. tEmbedParent is nonzero only while OpenEditorEmbedded calls
  // OpenUI.
  g->OpenWindow(GetGraphicsBackend() == EGraphicsBackend::X11 ? reinterpret_cast<void*>(tEmbedParent) : nullptr);
  dlg.AttachUI(g, g);
  return g;
}

bool RenderEditorToPNG(IGEditorDelegate& dlg, const std::string& path, int width, int height, float scale,
                       const std::function<void()>& beforeDraw)
{
  dlg.CloseUI();
  ScopedEditorSetup setup(dlg, EGraphicsBackend::Offscreen, width, height, scale);
  IGraphics* ui = dlg.OpenUI();
  auto* cairo = dynamic_cast<IGraphicsCairo*>(ui);
  if (!cairo || !cairo->IsContextReady()) return false;
  // A zero dimension keeps the editor's current value: width 400 with height 0 keeps the current
  // height.
  if (width > 0 || height > 0 || scale > 0.f)
    cairo->Resize(width > 0 ? width : cairo->Width(), height > 0 ? height : cairo->Height(),
                  scale > 0.f ? scale : cairo->GetDrawScale());
  if (beforeDraw) beforeDraw();
  // Messages queued for the UI land before the frame is written.
  dlg.DeliverQueuedToUI();
  return cairo->WritePNG(path);
}

IGraphicsX11* OpenEditorEmbedded(IGEditorDelegate& dlg, unsigned long parent)
{
  if (!parent) return nullptr;
  dlg.CloseUI();
  const EGraphicsBackend savedBackend = GetGraphicsBackend();
  const IGEditorDelegate::MakeGraphicsFunc savedMake = dlg.mMakeGraphicsFunc;
  SetGraphicsBackend(EGraphicsBackend::X11);
  if (!dlg.mMakeGraphicsFunc)
    dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 872, 632, 60, 1.f); };
  // Set only around OpenUI, so later editors on this thread are top-level again.
  tEmbedParent = parent;
  auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
  tEmbedParent = 0;
  // Restored by hand rather than with ScopedEditorSetup, whose destructor would close the window
  // the caller is meant to keep.
  dlg.mMakeGraphicsFunc = savedMake;
  SetGraphicsBackend(savedBackend);
  if (!window || !window->IsContextReady())
  {
    dlg.CloseUI();
    return nullptr;
  }
  return window;
}

bool RunEditorWindow(IGEditorDelegate& dlg, const std::function<void()>& timer, double maxSeconds)
{
  dlg.CloseUI();
  ScopedEditorSetup setup(dlg, EGraphicsBackend::X11, 0, 0, 0.f);
  auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
  if (!window || !window->IsContextReady()) return false;
  // Every 20 ms tick delivers queued messages to the UI, then runs timer.
  window->RunLoop(
      [&]
      {
        dlg.DeliverQueuedToUI();
        if (timer) timer();
      },
      20, nullptr, maxSeconds);
  return true;
}
