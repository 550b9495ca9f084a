#pragma once
// Shared fixtures of the editor-layer tests: a delegate that records what the editor tells it, and a control
// that records the mouse events it receives, both into one ordered log.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphicsRecorder.h"
#include "platform/iplug/IGEditorDelegate.h"

#include <array>
#include <string>
#include <vector>

enum ETestParam
{
  kTestGain = 0,  // double -24..24 dB, default 0
  kTestMode = 1,  // enum "Off", "2x", "4x"
  kTestCount = 2, // int 0..10
  kTestFreq = 3,  // double 20..20000 Hz
  kNumTestParams
};

class RecordingDelegate : public IGEditorDelegate
{
public:
  RecordingDelegate() : IGEditorDelegate(kNumTestParams)
  {
    GetParam(kTestGain)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
    GetParam(kTestMode)->InitEnum("Mode", 0, {"Off", "2x", "4x"});
    GetParam(kTestCount)->InitInt("Count", 0, 0, 10);
    GetParam(kTestFreq)->InitDouble("Freq", 1000.0, 20.0, 20000.0, 1.0, "Hz");
  }

  void OnParamChange(int paramIdx, EParamSource source, int) override
  {
    log.push_back("change:" + std::to_string(paramIdx) + (source == kUI ? ":ui" : ""));
  }
  void OnUIGestureBegin() override { log.push_back("gesture-begin"); }
  void OnUIGestureEnd() override { log.push_back("gesture-end"); }
  void BeginInformHostOfParamChangeFromUI(int p) override { log.push_back("begin:" + std::to_string(p)); }
  void EndInformHostOfParamChangeFromUI(int p) override { log.push_back("end:" + std::to_string(p)); }
  void SendParameterValueFromUI(int p, double v, bool) override
  {
    GetParam(p)->SetNormalized(v);
    log.push_back("send:" + std::to_string(p));
    sent.push_back({p, v});
  }

  struct Sent
  {
    int param;
    double normalized;
  };
  std::vector<std::string> log;
  std::vector<Sent> sent;
};

// Records its mouse events into the delegate's log as "name:event".
class LogControl : public IControl
{
public:
  LogControl(const IRECT& r, std::vector<std::string>& log, const char* name,
             std::initializer_list<int> params = {kNoParameter})
      : IControl(r, params), mLog(log), mName(name)
  {
  }
  void Draw(IGraphics&) override {}
  void OnMouseDown(float, float, const IMouseMod& m) override { Add("down", m); }
  void OnMouseUp(float, float, const IMouseMod& m) override { Add("up", m); }
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& m) override
  {
    lastDrag = {x, y, dX, dY};
    Add("drag", m);
  }
  void OnMouseDblClick(float, float, const IMouseMod& m) override { Add("dbl", m); }
  void OnMouseWheel(float, float, const IMouseMod& m, float d) override
  {
    lastWheel = d;
    Add("wheel", m);
  }
  void OnMouseOver(float, float, const IMouseMod& m) override { Add("over", m); }
  void OnMouseOut() override { mLog.push_back(mName + ":out"); }
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override
  {
    selectedMenu = menu;
    selectedIdx = menu ? menu->GetChosenItemIdx() : -1;
    IControl::OnPopupMenuSelection(menu, valIdx);
  }
  void OnTextEntryCompletion(const char* str, int) override { enteredText = str; }
  void OnMsgFromDelegate(int msgTag, int dataSize, const void*) override
  {
    mLog.push_back(mName + ":msg" + std::to_string(msgTag) + "/" + std::to_string(dataSize));
  }

  IMouseMod lastMod;
  std::array<float, 4> lastDrag{};
  float lastWheel = 0.f;
  IPopupMenu* selectedMenu = nullptr;
  int selectedIdx = -2;
  std::string enteredText;

private:
  void Add(const char* what, const IMouseMod& m)
  {
    lastMod = m;
    mLog.push_back(mName + ":" + what);
  }
  std::vector<std::string>& mLog;
  std::string mName;
};

// An editor on the recording back end with its context ready.
struct RecorderEditor
{
  RecordingDelegate dlg;
  IGraphicsRecorder g{dlg, 400, 300};
  RecorderEditor() { g.SetContextReady(true); }
};

// A picture that scrolls up a device row per step: stripes, each device row in a colour of its own that travels
// up with it. A step moves the picture (IGraphics::ScrollArea) and draws only the new bottom row; a step with
// scrolling off draws the whole picture anew. Both must look the same.
class ScrollingStripes : public IControl
{
public:
  explicit ScrollingStripes(const IRECT& r) : IControl(r) {}
  void PrepareFrame(IGraphics& g) override
  {
    if (pending == 0) return;
    step += pending;
    if (scroll && pending == 1)
    {
      SetClean();
      g.ScrollArea(*this, mRECT, 1);
      SetDirtyArea(IRECT(mRECT.L, mRECT.B - 1.f / g.GetDrawScale(), mRECT.R, mRECT.B));
    }
    else
      SetDirty(false);
    pending = 0;
  }
  void Draw(IGraphics& g) override
  {
    const float s = g.GetDrawScale();
    const auto rows = static_cast<int>(mRECT.H() * s);
    for (int y = 0; y < rows; ++y)
    {
      const int k = y + step; // the stripe's own number: the same stripe one row higher after a step
      const IColor c(255, (k * 53) % 256, (k * 29 + 80) % 256, (k * 97 + 7) % 256);
      g.FillRect(c,
                 IRECT(mRECT.L, mRECT.T + static_cast<float>(y) / s, mRECT.R, mRECT.T + static_cast<float>(y + 1) / s));
    }
  }
  // Asks for the next frame to move the picture up by one row.
  void Step()
  {
    ++pending;
    SetDirty(false); // a frame is wanted; PrepareFrame narrows the mark
  }
  bool scroll = true;
  int step = 0, pending = 0;
};
