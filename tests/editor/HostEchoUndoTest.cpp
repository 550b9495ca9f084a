// Undo in a host that sets every value the editor reports back to the plug-in, as Ardour does: its VST3 host at
// once from inside the report (setParamNormalized), again with the next process call and once more from its GUI
// thread, always as a float; a VST2 host through setParameter, whose values are floats, at once and again before the
// next block on the audio thread. The editor's undo steps must stay those of the editor alone, and every other value
// from the host must still apply.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorLayout.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace
{
constexpr int kBand = 2; // band 3
constexpr int kFrames = 256;

enum class EEcho
{
  kNone, // the editor alone
  kVST3,
  kVST2
};

class EchoingHost final : public IPlugHostInterface
{
public:
  explicit EchoingHost(EEcho echo) : mEcho(echo) {}
  void SetPlug(IPlugWrapperBase* plug) { mPlug = plug; }

  void InformHostOfParamChange(int idx, double value) override
  {
    if (mEcho == EEcho::kNone) return;
    const double asFloat = static_cast<float>(value);
    Echo(idx, asFloat);
    const std::lock_guard<std::mutex> lock(mMutex);
    mPending.push_back({idx, 0, asFloat});
  }
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfAllParamChanges() override {}
  void InformHostOfLatency(int) override {}

  // One block on the calling thread (the audio thread) with the echoes that wait for it, VST3's in the block and
  // VST2's set just before it. Returns the echoes it delivered.
  std::vector<HostParamChange> ProcessBlock()
  {
    std::vector<HostParamChange> echoes;
    {
      const std::lock_guard<std::mutex> lock(mMutex);
      echoes.swap(mPending);
    }
    if (mEcho == EEcho::kVST2)
      for (const HostParamChange& c : echoes)
        mPlug->HostSetParameter(c.paramIdx, c.normalizedValue);
    const bool inBlock = mEcho == EEcho::kVST3;
    mPlug->HostProcess(mIn, 2, mOut, 2, kFrames, inBlock ? echoes.data() : nullptr,
                       inBlock ? static_cast<int>(echoes.size()) : 0);
    return echoes;
  }
  // What a host does after an edit: a block on an audio thread of its own, then (VST3) its GUI thread, here the
  // editor's, sets the values once more.
  void AfterEdit()
  {
    std::vector<HostParamChange> echoes;
    std::thread audio([&] { echoes = ProcessBlock(); });
    audio.join();
    if (mEcho == EEcho::kVST3)
      for (const HostParamChange& c : echoes)
        Echo(c.paramIdx, c.normalizedValue);
  }

private:
  // The format's way in: setParamNormalized reaches the plug-in as a change outside a block, setParameter as one
  // parameter.
  void Echo(int idx, double value)
  {
    if (mEcho == EEcho::kVST3)
    {
      const HostParamChange change{idx, -1, value};
      mPlug->HostApplyChanges(&change, 1);
    }
    else
      mPlug->HostSetParameter(idx, value);
  }

  EEcho mEcho;
  IPlugWrapperBase* mPlug = nullptr;
  std::mutex mMutex;
  std::vector<HostParamChange> mPending;
  std::vector<float> mSilence = std::vector<float>(kFrames, 0.f);
  std::vector<float> mOutL = std::vector<float>(kFrames), mOutR = std::vector<float>(kFrames);
  const float* mIn[2] = {mSilence.data(), mSilence.data()};
  float* mOut[2] = {mOutL.data(), mOutR.data()};
};

std::string EchoName(const ::testing::TestParamInfo<EEcho>& info)
{
  switch (info.param)
  {
  case EEcho::kVST3:
    return "VST3";
  case EEcho::kVST2:
    return "VST2";
  default:
    return "EditorAlone";
  }
}

// A plug-in in an echoing host with its editor open, band 3 on at 3.96 dB as a session sets it.
struct EchoingHostFixture
{
  explicit EchoingHostFixture(EEcho echo) : host(echo)
  {
    plug.reset(MakePlug(InstanceInfo{echo == EEcho::kVST2 ? kAPIVST2 : kAPIVST3, &host}));
    if (!plug) return;
    host.SetPlug(plug.get());
    plug->HostSetup(48000.0, kFrames, 2, 2);
    ui = plug->OpenUI();
    if (!ui) return;
    ui->SetScript(&script);
    plug->SetParameterValueFromHost(BandParamIdx(kBand, kFilter_Active), 1.0);
    plug->SetParameterValueFromHost(gain, plug->GetParam(gain)->ToNormalized(3.96));
    const IRECT box = GainBox();
    x = box.MW();
    y = box.MH();
  }
  ~EchoingHostFixture()
  {
    if (plug && plug->GetUI()) plug->CloseUI();
  }
  // Band 3's gain box, the smallest visible control bound to the gain (the spectrum binds it too).
  IRECT GainBox() const
  {
    IRECT found;
    ui->ForControlWithParam(gain,
                            [&](IControl& c)
                            {
                              const IRECT& r = c.GetRECT();
                              if (!c.IsHidden() && !r.Empty() &&
                                  (found.Empty() || r.W() * r.H() < found.W() * found.H()))
                                found = r;
                            });
    return found;
  }
  void WheelNotchUp()
  {
    ui->OnMouseOver(x, y, IMouseMod());
    ui->OnMouseWheel(x, y, IMouseMod(), 1.f);
  }
  void Type(const char* text)
  {
    script.textEntries = {std::string(text)};
    ui->OnMouseOver(x, y, IMouseMod());
    ui->OnMouseDblClick(x, y, IMouseMod(true));
    ui->OnMouseUp(x, y, IMouseMod());
  }
  void ClickUndo()
  {
    const IRECT r = ui->GetControl(plug->mEditorState->mCtrlIdxUndo)->GetRECT();
    ui->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
  }
  double Gain() const { return plug->GetParam(gain)->Value(); }

  const int gain = BandParamIdx(kBand, kFilter_Gain);
  EchoingHost host;
  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  IDialogScript script;
  float x = 0.f, y = 0.f;
};

class UndoInAnEchoingHostThread : public ::testing::TestWithParam<EEcho>
{
};

TEST_P(UndoInAnEchoingHostThread, WheelRunUndoneAsOneStepAndTypedValueUndone)
{
  EchoingHostFixture f(GetParam());
  ASSERT_TRUE(f.plug && f.ui);
  // Each action, then the host's echoes of what it reported; the gain afterwards. A wheel notch moves the gain by
  // a hundredth of its 96 dB range.
  const struct
  {
    const char* action;
    void (EchoingHostFixture::*act)();
    double gainDb;
  } kSteps[] = {
      {"wheel notch", &EchoingHostFixture::WheelNotchUp, 4.92},
      {"second wheel notch", &EchoingHostFixture::WheelNotchUp, 5.88},
      {"undo", &EchoingHostFixture::ClickUndo, 3.96},
      {"\"1\" typed", nullptr, 1.0},
      {"undo", &EchoingHostFixture::ClickUndo, 3.96},
  };
  for (const auto& s : kSteps)
  {
    SCOPED_TRACE(s.action);
    if (s.act)
      (f.*s.act)();
    else
      f.Type("1");
    f.host.AfterEdit();
    // The editor's own values, not the host's floats.
    EXPECT_NEAR(f.Gain(), s.gainDb, 1e-9);
    EXPECT_NEAR(f.plug->mBandGain[kBand], s.gainDb, 1e-9);
  }
  EXPECT_FALSE(f.plug->CanUndo());
}

INSTANTIATE_TEST_SUITE_P(Hosts, UndoInAnEchoingHostThread, ::testing::Values(EEcho::kNone, EEcho::kVST3, EEcho::kVST2),
                         EchoName);

// Echoes from the audio thread while the wheel turns on the UI thread: an echo may find the parameters held by the UI
// thread (and wait for a later block) or come after a newer report. The run stays one undo step, undone exactly.
TEST(UndoInAnEchoingHostThread, EchoesFromTheAudioThreadDuringAWheelRunKeepItOneStep)
{
  EchoingHostFixture f(EEcho::kVST3);
  ASSERT_TRUE(f.plug && f.ui);
  const double start = f.Gain();
  std::atomic<bool> stop{false};
  std::thread audio(
      [&]
      {
        while (!stop.load())
          f.host.ProcessBlock();
      });
  constexpr int kNotches = 20;
  for (int n = 0; n < kNotches; ++n)
    f.WheelNotchUp();
  stop.store(true);
  audio.join();
  f.host.AfterEdit();
  EXPECT_NEAR(f.Gain(), start + kNotches * 0.96, 1e-5);
  EXPECT_EQ(f.plug->StepCount(), 1);
  f.ClickUndo();
  EXPECT_EQ(f.Gain(), start);
  EXPECT_FALSE(f.plug->CanUndo());
}

// Values from the host after the editor reported band 3's gain at 2 dB: only echoes of that report change nothing;
// every other value applies, automation that comes back through the reported value too.
TEST(UndoInAnEchoingHost, OnlyEchoesOfTheLastReportArePassedOver)
{
  // Normalised gains: the range is -48 to +48 dB.
  constexpr double kReported = (2.0 + 48.0) / 96.0, kOther = (2.5 + 48.0) / 96.0;
  const double asFloat = static_cast<float>(kReported);
  const struct
  {
    const char* what;
    std::vector<double> hostValues; // in order
    bool lastApplies;
  } kCases[] = {
      {"the reported value as a float", {asFloat}, false},
      {"the reported value, then as a float", {kReported, asFloat}, false},
      {"just beyond a float's precision of it", {kReported + 2.0 * IPlugAPIBase::kHostEchoTolerance}, true},
      {"another value", {kOther}, true},
      {"automation that comes back to the reported value", {kOther, asFloat}, true},
  };
  for (const auto& k : kCases)
  {
    SCOPED_TRACE(k.what);
    EchoingHostFixture f(EEcho::kNone);
    ASSERT_TRUE(f.plug && f.ui);
    f.plug->SendParameterValueFromUI(f.gain, kReported);
    ASSERT_EQ(f.Gain(), 2.0);
    for (const double v : k.hostValues)
      f.plug->HostSetParameter(f.gain, v);
    EXPECT_NEAR(f.Gain(), k.lastApplies ? -48.0 + 96.0 * k.hostValues.back() : 2.0, 1e-12);
    EXPECT_EQ(f.plug->StepCount(), 1);
  }
}
} // namespace
