#pragma once
// Cairo back end of the editor: draws into a Cairo image surface of the editor's size times its draw scale.
// IGraphicsOffscreen keeps that image (tests, PNG output); IGraphicsX11 shows it in a window.

#include "platform/igraphics/AreaCoverage.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsFonts.h"
#include "platform/igraphics/PathOutline.h"
#include "platform/igraphics/ShapedText.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;

class IGraphicsCairo : public IGraphics
{
public:
  IGraphicsCairo(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f);
  ~IGraphicsCairo() override;

  bool IsContextReady() const override { return mContextReady; }
  void SetContextReady(bool ready) override { mContextReady = ready; }

  // The frame being drawn (null outside Draw) and the surface holding the last frame.
  cairo_surface_t* GetSurface() const { return mSurface; }
  // Colour of a device pixel of the last frame, alpha un-premultiplied.
  IColor GetPixel(int x, int y) const;
  // Draws a frame and writes it as PNG; returns whether the file was written.
  bool WritePNG(const std::string& path);

protected:
  bool CreatePlatformContext(void* parent) override;
  void DestroyPlatformContext() override;
  void PlatformResize(bool needsPlatformResize) override;
  void BeginFrame() override;
  void EndFrame() override;
  void DoFillPath(const IPattern& pattern, const IFillOptions& options, float weight) override;
  void DoStrokePath(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight) override;
  void DoSetClip(const IRECT& r) override;
  void DoDrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, float weight) override;
  void DoDrawText(const IText& text, const char* str, const IRECT& bounds, float weight) override;
  void DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent) override;
  void DoStartLayer(ILayer& layer) override;
  void DoEndLayer() override;
  void DoDrawLayer(const ILayer& layer, float weight) override;
  void DoDrawLayerRolled(const ILayer& layer, int topRow, float weight) override;
  void DoTakeSnapshot(ILayer& layer) override;
  void DoDrawSnapshot(const ILayer& layer) override;
  void DoSaveState() override;
  void DoRestoreState() override;

  // Makes the frame surface anew at the editor's device size (its pixels cleared). A window back end may move
  // the pixels to memory of its own, keeping the size, format and stride.
  virtual void CreateSurface();
  void SetupContext(cairo_t* cr) const;
  // Clips cr to the frame's region (device pixels), whatever its transformation; with within, to the region's
  // rectangles that meet it.
  void ClipToFrameRegion(cairo_t* cr, const IRECT* within) const;
  // Paints layer's pixels at their device place on the current target with op.
  void PaintLayerPixels(const ILayer& layer, int op, float weight);
  // Paints rows srcRow to srcRow + rows - 1 of the layer destRow rows below its device place.
  void PaintLayerRows(const ILayer& layer, int op, float weight, int srcRow, int rows, int destRow);
  // Moves the surface's pixels of the frame's scrolls (GetFrameScrolls) up, before anything is drawn.
  void ScrollSurface();
  void ReplayPath(cairo_t* cr) const;
  void SetSource(cairo_t* cr, const IPattern& pattern, float weight) const;
  // Sets the style's font and size on cr; the font, null when none could be loaded.
  const IGraphicsFonts::Font* SetFont(cairo_t* cr, const IText& text) const;

  // A fill or stroke by AreaCoverage, where options ask for it: on the frame's own surface within a clip of one
  // device-aligned box, without rotation, of a path of moves, lines and curves, in a solid colour or a vertical
  // linear gradient. Returns false, having drawn nothing, where the library must draw it.
  bool FillByArea(const IPattern& pattern, const IFillOptions& options, float weight);
  bool StrokeByArea(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight);
  // The transform and clip box (device pixels) such a drawing goes to, when it may.
  bool AreaTarget(PathOutline::Transform& t, int box[4]) const;
  // Paints the loops of mOutline into the box as the library paints a span of the pattern.
  void PaintOutline(const IPattern& pattern, float weight, const int box[4]);
  // The library's pixels of a gradient down the surface's rows (premultiplied), one per row; the last few are
  // kept while their gradient and the transform stay.
  const uint32_t* GradientColumn(const IPattern& pattern, float weight);

  cairo_surface_t* mSurface = nullptr;
  cairo_t* mCtx = nullptr;
  // Context used to measure text outside a frame.
  cairo_t* mMeasureCtx = nullptr;
  // Text the editor's fonts do not draw as it stands: through the system's font fallback and shaping.
  ShapedText mShapedText;
  std::vector<cairo_t*> mCtxStack;
  // Device pixel of the surface under the current target's first pixel (0, 0 but in a layer), one per pushed
  // target.
  std::vector<std::pair<int, int>> mOriginStack;
  int mOriginX = 0, mOriginY = 0;
  bool mContextReady = false;
  PathOutline mOutline;
  AreaCoverage mCoverage;
  struct Column
  {
    IPattern pattern;
    float weight = -1.f;
    double yy = 0.0, y0 = 0.0;
    std::vector<uint32_t> pixels;
    uint64_t used = 0;
  };
  std::array<Column, 4> mColumns; // the curves of a frame use one or two
  uint64_t mColumnUses = 0;
};

// Offscreen editor: the surface exists once the window is "opened" (or at once with CreateSurfaceNow).
class IGraphicsOffscreen : public IGraphicsCairo
{
public:
  using IGraphicsCairo::IGraphicsCairo;
  // Test hook: menus, text entries, message boxes and file dialogs behave as in a window (drawn, answered by the
  // editor's own events, the desktop's chooser is started) although no window shows the image.
  void SetInteractive(bool interactive) { mInteractive = interactive; }

protected:
  bool IsInteractive() const override { return mInteractive; }

private:
  bool mInteractive = false;
};
