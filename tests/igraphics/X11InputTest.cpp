// Keys, text entry and menus in the real X11 window, embedded in a parent window of the test's own that stands for
// a host's (it selects key events as a host's window does), on a private Xvfb server, driven with xdotool in the
// order X delivers a person's input. Skipped where Xvfb or xdotool cannot be started.

#include "IGraphicsTestSupport.h"
#include "PrivateXServer.h"
#include "X11TestSupport.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace
{
// A value box: a double-click opens the entry for its parameter.
class EntryBox : public LogControl
{
public:
  using LogControl::LogControl;
  void OnMouseDblClick(float, float, const IMouseMod&) override { PromptUserInput(mRECT, 0); }
};

// A button whose press opens a menu of the test's.
class MenuButton : public LogControl
{
public:
  MenuButton(const IRECT& r, std::vector<std::string>& log, IPopupMenu& menu) : LogControl(r, log, "menu"), mMenu(menu)
  {
  }
  void OnMouseDown(float, float, const IMouseMod&) override { GetUI()->CreatePopupMenu(*this, mMenu, mRECT, 0); }

private:
  IPopupMenu& mMenu;
};

class X11Input : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
    setenv("DISPLAY", server.Name().c_str(), 1);
    // The host: a top-level window that takes the keys that reach it, on a connection of its own.
    host = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(host, nullptr);
    parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 500, 400, 0, 0, 0);
    XSelectInput(host, parent, KeyPressMask | KeyReleaseMask);
    XMapWindow(host, parent);
    XSync(host, False);

    for (int i = 0; i < 40; ++i)
      menu.AddItem(("Item " + std::to_string(i)).c_str());
    auto* sub = new IPopupMenu();
    sub->AddItem("deep");
    menu.AddItem("more", sub, 1);
    user = new IPopupMenu();
    for (int i = 0; i < kUserItems; ++i)
      user->AddItem(("Preset " + std::to_string(i)).c_str());
    menu.AddItem("User", user, 2);
    dlg.mMakeGraphicsFunc = [this] { return MakeGraphics(dlg, 400, 300, 60, 1.f); };
    dlg.mLayoutFunc = [this](IGraphics* g)
    {
      g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 40, 40, 40)));
      box = new EntryBox(IRECT(20, 20, 120, 40), dlg.log, "box", {kTestFreq});
      g->AttachControl(box);
      button = new MenuButton(IRECT(20, 60, 120, 80), dlg.log, menu);
      g->AttachControl(button);
    };
    window = OpenEditorEmbedded(dlg, parent);
    ASSERT_NE(window, nullptr);
    window->RunLoop(nullptr, 20, nullptr, 0.2); // mapped and drawn
    if (!Do({"mousemove", "--window", Id(), "200", "250"})) GTEST_SKIP() << "xdotool is not installed";
  }
  void TearDown() override
  {
    if (window) dlg.CloseUI();
    if (host) XCloseDisplay(host);
  }

  std::string Id() const { return std::to_string(window->GetWindowId()); }
  bool Do(std::vector<std::string> args) { return XDo(*window, std::move(args)); }
  // Moves the pointer to the middle of r in the editor (and clicks it n times).
  bool PointAt(const IRECT& r, int clicks = 0)
  {
    std::vector<std::string> args = {"mousemove", "--window", Id(), std::to_string(static_cast<int>(r.MW())),
                                     std::to_string(static_cast<int>(r.MH()))};
    if (clicks > 0) args.insert(args.end(), {"click", "--repeat", std::to_string(clicks), "1"});
    return Do(args);
  }
  // Key presses that reached the host's window since the last call.
  int HostKeyPresses()
  {
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    XSync(host, False);
    int presses = 0;
    XEvent e;
    while (XCheckWindowEvent(host, parent, KeyPressMask | KeyReleaseMask, &e))
      presses += e.type == KeyPress;
    return presses;
  }

  static constexpr int kUserItems = 20000;
  PrivateXServer server;
  Display* host = nullptr;
  unsigned long parent = 0;
  RecordingDelegate dlg;
  IPopupMenu menu;
  IPopupMenu* user = nullptr;
  IGraphicsX11* window = nullptr;
  EntryBox* box = nullptr;
  MenuButton* button = nullptr;
};

TEST_F(X11Input, KeysGoToTheHostUnlessAnEntryOrMenuShows)
{
  ASSERT_TRUE(Do({"key", "space"})); // the pointer rests over the editor
  EXPECT_EQ(HostKeyPresses(), 1);

  ASSERT_TRUE(PointAt(box->GetRECT(), 2));
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryShowing(); }));
  HostKeyPresses();
  ASSERT_TRUE(Do({"type", "7"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryString() == "7"; }));
  ASSERT_TRUE(Do({"key", "Escape"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); }));
  EXPECT_EQ(HostKeyPresses(), 0);
  EXPECT_DOUBLE_EQ(dlg.GetParam(kTestFreq)->Value(), 1000.0); // Escape discards the text

  ASSERT_TRUE(PointAt(button->GetRECT(), 1));
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); }));
  ASSERT_TRUE(Do({"key", "Escape"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetPopupMenuShowing(); }));
  EXPECT_EQ(button->selectedMenu, nullptr);
  EXPECT_EQ(button->selectedIdx, -1);
  EXPECT_EQ(HostKeyPresses(), 0);

  ASSERT_TRUE(Do({"key", "space"}));
  EXPECT_EQ(HostKeyPresses(), 1);
}

TEST_F(X11Input, TypedValuesWithUnitsAndGarbage)
{
  const struct
  {
    const char* typed;
    const char* key; // what ends the entry
    double expected;
  } kCases[] = {
      {"2k", "Return", 2000.0},  {"5 kHz", "Return", 5000.0}, {"440hz", "KP_Enter", 440.0}, {"junk", "Return", 440.0},
      {"5 dB", "Return", 440.0}, {"30k", "Return", 20000.0},  {"48", "Escape", 20000.0},
  };
  for (const auto& k : kCases)
  {
    ASSERT_TRUE(PointAt(box->GetRECT(), 2));
    ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryShowing(); })) << k.typed;
    ASSERT_TRUE(Do({"type", k.typed}));
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryString() == k.typed; })) << k.typed;
    ASSERT_TRUE(Do({"key", k.key}));
    EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); })) << k.typed;
    EXPECT_DOUBLE_EQ(dlg.GetParam(kTestFreq)->Value(), k.expected) << k.typed;
  }
}

TEST_F(X11Input, SubmenuOpensOnRestAndALongOneScrollsToItsLastItem)
{
  ASSERT_TRUE(PointAt(button->GetRECT(), 1));
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); }));
  ASSERT_LE(window->GetPopupPanelRect(0).B, 300.f); // 43 items do not fit: the root scrolls too

  ASSERT_TRUE(PointAt(window->GetPopupItemRect(0, 1))); // "more"
  EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetPopupLevels() == 2; }));
  ASSERT_TRUE(PointAt(window->GetPopupItemRect(0, 0))); // another item closes it
  EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetPopupLevels() == 1; }));

  ASSERT_TRUE(PointAt(window->GetPopupItemRect(0, 2))); // "User": 20000 names
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupLevels() == 2; }));
  const IRECT panel = window->GetPopupPanelRect(1);
  EXPECT_GE(panel.T, 0.f);
  EXPECT_LE(panel.B, 300.f);
  ASSERT_TRUE(PointAt(window->GetPopupItemRect(1, 0)));
  ASSERT_TRUE(Do({"click", "--repeat", "4", "5"})); // wheel towards the user: three rows a notch
  EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetPopupScrollTop(1) == 12; }));
  ASSERT_TRUE(Do({"key", "End"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetPopupHighlightItem() == kUserItems - 1; }));
  const IRECT last = window->GetPopupItemRect(1, kUserItems - 1);
  ASSERT_FALSE(last.Empty());
  ASSERT_TRUE(PointAt(last, 1));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetPopupMenuShowing(); }));
  EXPECT_EQ(button->selectedMenu, user);
  EXPECT_EQ(button->selectedIdx, kUserItems - 1);
  EXPECT_EQ(HostKeyPresses(), 0);
}
} // namespace
