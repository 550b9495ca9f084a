#pragma once
// Making the editor for a delegate, writing it to a PNG and running it in a window. UI thread.

#include "platform/igraphics/IGraphics.h"

#include <functional>
#include <string>

class IGEditorDelegate;

enum class EGraphicsBackend
{
  Offscreen, // Cairo image: tests and PNG output
  X11,       // a window on the X server named by DISPLAY
};

// Back end that MakeGraphics builds; process-wide, Offscreen unless a window run is in progress.
void SetGraphicsBackend(EGraphicsBackend backend);
EGraphicsBackend GetGraphicsBackend();

struct EditorSizeLimits
{
  int minWidth = 1, maxWidth = 1 << 14;
  int minHeight = 1, maxHeight = 1 << 14;
};

// The body of a make-graphics callback: a new editor of the current back end for dlg (width and height in
// scale-1 pixels, fps the frame rate, scale the draw scale), its drawing surface created and its ready flag set
// (false, then true when the surface exists), attached to dlg, which owns it from then on.
IGraphics* MakeGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale,
                        const EditorSizeLimits& limits = EditorSizeLimits());

// Opens dlg's editor offscreen, resizes it to width x height at scale when those are > 0, runs beforeDraw (if
// any) while the editor is open, writes one frame as a PNG of (width x scale) x (height x scale) pixels and closes
// the editor again. Returns whether the file was written. Without a make-graphics callback an empty editor of that
// size is drawn.
bool RenderEditorToPNG(IGEditorDelegate& dlg, const std::string& path, int width = 0, int height = 0,
                       float scale = 0.f, const std::function<void()>& beforeDraw = {});

// Opens dlg's editor in an X11 window made a child of parent, an X window id of a host that embeds the editor. The
// caller drives the returned window (PumpEvents) from its own loop and closes it with dlg.CloseUI(). Null when no
// window could be made.
class IGraphicsX11;
IGraphicsX11* OpenEditorEmbedded(IGEditorDelegate& dlg, unsigned long parent);

// Opens dlg's editor in an X11 window and runs it until the window is closed or maxSeconds pass (0: no limit);
// timer runs every 20 ms on this thread (the idle tick). Returns false when no window could be opened.
bool RunEditorWindow(IGEditorDelegate& dlg, const std::function<void()>& timer, double maxSeconds = 0.0);
