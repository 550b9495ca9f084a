#pragma once
// Recording back end for tests: paints nothing, logs every drawing call with its arguments (see IDrawCall) and
// measures text with fixed metrics: each character kCharWidth x the size wide, ascent 0.8 and descent 0.2 of
// the size. Layers still hold real pixels, so RGBA uploads can be checked.

#include "platform/igraphics/IGraphics.h"

#include <vector>

class IGraphicsRecorder : public IGraphics
{
public:
  static constexpr float kCharWidth = 0.5f;

  IGraphicsRecorder(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f)
      : IGraphics(dlg, width, height, fps, scale)
  {
    SetCallLog(&mCalls);
  }

  bool IsContextReady() const override { return mContextReady; }
  void SetContextReady(bool ready) override { mContextReady = ready; }

  const std::vector<IDrawCall>& Calls() const { return mCalls; }
  void ClearCalls() { mCalls.clear(); }
  // Calls with this operation name, in order.
  std::vector<IDrawCall> CallsNamed(const char* op) const;
  // Last rectangle given to PathClipRegion and the clip it produced.
  const IRECT& LastClip() const { return mLastClip; }

protected:
  void DoFillPath(const IPattern&, const IFillOptions&, float) override {}
  void DoStrokePath(const IPattern&, float, const IStrokeOptions&, float) override {}
  void DoSetClip(const IRECT& r) override { mLastClip = r; }
  void DoDrawBitmap(const IBitmap&, const IRECT&, float, float, float) override {}
  void DoDrawText(const IText&, const char*, const IRECT&, float) override {}
  void DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent) override;
  void DoStartLayer(ILayer&) override {}
  void DoEndLayer() override {}
  void DoDrawLayer(const ILayer&, float) override {}

private:
  std::vector<IDrawCall> mCalls;
  IRECT mLastClip;
  bool mContextReady = false;
};
