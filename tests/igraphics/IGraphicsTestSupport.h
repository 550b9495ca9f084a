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
