// Keys, text entry and menus in the real X11 window, embedded in a parent window of the test's own that stands for
// a host's (it selects key events as a host's window does), on a private Xvfb server, driven with xdotool in the
// order X delivers a person's input. Without a window manager X gives the keys to the window under the pointer; with
// one, a host's toolkit keeps the focus on a 1x1 window of its own beside the editor: the host's window has one,
// and the tests that give it the focus stand for every desktop. Skipped where Xvfb or xdotool cannot be started.

#include "IGraphicsTestSupport.h"
#include "PrivateXServer.h"
#include "X11TestSupport.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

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
    // The toolkit's focus window: off the window's area, as GTK keeps it.
    hostFocus = XCreateSimpleWindow(host, parent, -1, -1, 1, 1, 0, 0, 0);
    XSelectInput(host, hostFocus, KeyPressMask | KeyReleaseMask);
    XMapWindow(host, hostFocus);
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
      gainBox = new EntryBox(IRECT(140, 20, 240, 40), dlg.log, "gain", {kTestGain});
      g->AttachControl(gainBox);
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
  // Key presses and releases that reached the host's windows since the last call.
  struct Keys
  {
    int presses = 0, releases = 0;
  };
  Keys HostKeys()
  {
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    XSync(host, False);
    Keys keys;
    XEvent e;
    for (const Window w : {parent, hostFocus})
      while (XCheckWindowEvent(host, w, KeyPressMask | KeyReleaseMask, &e))
        ++(e.type == KeyPress ? keys.presses : keys.releases);
    return keys;
  }
  int HostKeyPresses() { return HostKeys().presses; }
  // The focus as a window manager gives it to the host's window, which hands it to its focus window.
  void GiveHostTheFocus()
  {
    XSetInputFocus(host, hostFocus, RevertToParent, CurrentTime);
    XSync(host, False);
  }
  unsigned long Focus()
  {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(host, &w, &revert);
    return w;
  }
  // Runs the window until the focus is on w (about three seconds at most).
  bool FocusComesTo(unsigned long w)
  {
    return PumpUntil(*window, [&] { return Focus() == w; });
  }
  bool OpenEntry(const IControl& control)
  {
    return PointAt(control.GetRECT(), 2) && PumpUntil(*window, [&] { return window->GetTextEntryShowing(); });
  }
  // The pointer over the host's window beside the editor.
  bool PointOutside() { return Do({"mousemove", "--window", std::to_string(parent), "450", "350"}); }
  // A top-level window of another application's, shown.
  Window OtherApplicationsWindow()
  {
    const Window w = XCreateSimpleWindow(host, DefaultRootWindow(host), 600, 0, 100, 100, 0, 0, 0);
    const long pid = getpid() + 1;
    XChangeProperty(host, w, XInternAtom(host, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(host, w);
    XSync(host, False);
    return w;
  }
  // The editor closed and opened again in the same window of the host's, with a setting made meanwhile.
  void Reopen(void (*allow)(bool))
  {
    dlg.CloseUI();
    allow(false);
    window = OpenEditorEmbedded(dlg, parent);
    allow(true);
    ASSERT_NE(window, nullptr);
    window->RunLoop(nullptr, 20, nullptr, 0.2);
  }

  static constexpr int kUserItems = 20000;
  PrivateXServer server;
  Display* host = nullptr;
  unsigned long parent = 0, hostFocus = 0;
  RecordingDelegate dlg;
  IPopupMenu menu;
  IPopupMenu* user = nullptr;
  IGraphicsX11* window = nullptr;
  EntryBox* box = nullptr;
  EntryBox* gainBox = nullptr;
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
    ASSERT_TRUE(Do({"type", "--", k.typed}));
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

TEST_F(X11Input, UnderAWindowManagerTheEntryTakesTheFocusAndGivesItBackAfterTheLastRelease)
{
  GiveHostTheFocus();
  ASSERT_TRUE(Do({"key", "space"})); // the pointer rests over the editor: Space is the host's all the same
  EXPECT_EQ(HostKeyPresses(), 1);

  ASSERT_TRUE(OpenEntry(*box));
  EXPECT_EQ(Focus(), window->GetWindowId());
  ASSERT_TRUE(Do({"type", "2k"}));
  ASSERT_TRUE(Do({"key", "Tab"})); // nothing in the entry, and nothing for the host either
  EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryString() == "2k"; }));
  ASSERT_TRUE(Do({"keydown", "Return"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); }));
  EXPECT_DOUBLE_EQ(dlg.GetParam(kTestFreq)->Value(), 2000.0);
  window->RunLoop(nullptr, 20, nullptr, 0.1);
  EXPECT_EQ(Focus(), window->GetWindowId()); // Return is still down: its release comes here
  ASSERT_TRUE(Do({"keyup", "Return"}));
  EXPECT_TRUE(FocusComesTo(hostFocus));
  const Keys keys = HostKeys();
  EXPECT_EQ(keys.presses, 0);
  EXPECT_EQ(keys.releases, 0);

  ASSERT_TRUE(Do({"key", "space"}));
  EXPECT_EQ(HostKeyPresses(), 1);
}

TEST_F(X11Input, UnderAWindowManagerMenusAndMessageBoxesTakeTheirKeysAndNoReleaseReachesTheHost)
{
  GiveHostTheFocus();
  ASSERT_TRUE(PointAt(button->GetRECT(), 1));
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); }));
  EXPECT_EQ(Focus(), window->GetWindowId());
  ASSERT_TRUE(Do({"key", "End", "Return"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetPopupMenuShowing(); }));
  EXPECT_EQ(button->selectedIdx, 41); // "Item 39", after "more" and "User"
  EXPECT_TRUE(FocusComesTo(hostFocus));

  // A box the plug-in shows on its own (from its idle work, not a click) takes the focus from the host's window too.
  window->ShowMessageBox("Korlin4", "About");
  EXPECT_TRUE(FocusComesTo(window->GetWindowId()));
  ASSERT_TRUE(Do({"key", "Escape"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetMessageBoxShowing(); }));
  EXPECT_TRUE(FocusComesTo(hostFocus));
  const Keys keys = HostKeys();
  EXPECT_EQ(keys.presses, 0);
  EXPECT_EQ(keys.releases, 0);
}

TEST_F(X11Input, AFocusTheHostTakesEndsTheEntryAsAClickOutsideAndStaysWithTheHostWhileAMenuShows)
{
  GiveHostTheFocus();
  ASSERT_TRUE(OpenEntry(*box));
  EXPECT_EQ(Focus(), window->GetWindowId());
  ASSERT_TRUE(Do({"type", "2k"}));
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryString() == "2k"; }));
  ASSERT_TRUE(PointOutside());
  GiveHostTheFocus(); // a click into the host's window: what was typed applies, as with a click outside the entry
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); }));
  EXPECT_DOUBLE_EQ(dlg.GetParam(kTestFreq)->Value(), 2000.0);
  ASSERT_TRUE(Do({"key", "x"}));
  EXPECT_EQ(HostKeyPresses(), 1);
  EXPECT_EQ(Focus(), hostFocus);

  // A menu stays open, and its keys come back with the pointer.
  ASSERT_TRUE(PointAt(button->GetRECT(), 1));
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); }));
  ASSERT_TRUE(PointOutside());
  GiveHostTheFocus();
  ASSERT_TRUE(Do({"key", "x"}));
  EXPECT_EQ(HostKeyPresses(), 1);
  EXPECT_TRUE(window->GetPopupMenuShowing());
  EXPECT_EQ(Focus(), hostFocus);
  ASSERT_TRUE(PointAt(IRECT(300, 200, 350, 250)));
  EXPECT_TRUE(FocusComesTo(window->GetWindowId()));
  ASSERT_TRUE(Do({"key", "Escape"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetPopupMenuShowing(); }));
  EXPECT_TRUE(FocusComesTo(hostFocus));
  EXPECT_EQ(HostKeyPresses(), 0);
}

TEST_F(X11Input, ClosingTheEditorWhileItHoldsTheFocusGivesItBack)
{
  GiveHostTheFocus();
  ASSERT_TRUE(OpenEntry(*box));
  EXPECT_EQ(Focus(), window->GetWindowId());
  dlg.CloseUI();
  window = nullptr;
  EXPECT_EQ(Focus(), hostFocus);
}

TEST_F(X11Input, WhenTheWindowThatHadTheFocusWentTheHostsWindowGetsIt)
{
  // The host's top-level window as a window manager manages it (WM_STATE), answering WM_TAKE_FOCUS or not, or no
  // window manager at all: the focus goes to the top-level window, by its protocol or directly, or to the pointer.
  const Atom wmState = XInternAtom(host, "WM_STATE", False);
  const Atom protocols = XInternAtom(host, "WM_PROTOCOLS", False);
  Atom takeFocus = XInternAtom(host, "WM_TAKE_FOCUS", False);
  const struct
  {
    bool managed, takesFocus;
    const char* what;
  } kCases[] = {{true, true, "by WM_TAKE_FOCUS"}, {true, false, "directly"}, {false, false, "no window manager"}};
  for (const auto& k : kCases)
  {
    XDeleteProperty(host, parent, wmState);
    XDeleteProperty(host, parent, protocols);
    if (k.managed)
    {
      const long state[2] = {1, 0}; // NormalState, no icon
      XChangeProperty(host, parent, wmState, wmState, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(state), 2);
    }
    if (k.takesFocus) XSetWMProtocols(host, parent, &takeFocus, 1);
    hostFocus = XCreateSimpleWindow(host, parent, -1, -1, 1, 1, 0, 0, 0);
    XMapWindow(host, hostFocus);
    GiveHostTheFocus();
    ASSERT_TRUE(OpenEntry(*box)) << k.what;
    XDestroyWindow(host, hostFocus);
    XSync(host, False);
    ASSERT_TRUE(Do({"key", "Escape"}));
    ASSERT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); })) << k.what;
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    XSync(host, False);
    XEvent e;
    bool asked = false;
    while (XCheckTypedWindowEvent(host, parent, ClientMessage, &e))
      asked = asked || (e.xclient.message_type == protocols && static_cast<Atom>(e.xclient.data.l[0]) == takeFocus);
    EXPECT_EQ(asked, k.takesFocus) << k.what;
    if (!k.takesFocus)
    {
      EXPECT_EQ(Focus(), k.managed ? parent : PointerRoot) << k.what;
    }
  }
}

TEST_F(X11Input, TypedTextIsReadAsUtf8AndTheMinusSignIsAMinus)
{
  // A layout with the minus sign and the typeset spaces on keys of their own (spare key codes). Without them xdotool
  // maps a key for each character and takes it back at once, and a window that reads its events a little later
  // finds the key unmapped: a race of the tool's, which no keyboard has.
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(host, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(host, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  ASSERT_NE(map, nullptr);
  std::vector<KeySym> wanted = {0x1002212, XK_nobreakspace, 0x100202F, XK_plusminus};
  for (int code = maxCode; code >= minCode && !wanted.empty(); --code)
  {
    const KeySym* syms = map + (code - minCode) * perCode;
    if (std::all_of(syms, syms + perCode, [](KeySym sym) { return sym == NoSymbol; }))
    {
      KeySym sym[2] = {wanted.back(), wanted.back()};
      XChangeKeyboardMapping(host, code, 2, sym, 1);
      wanted.pop_back();
    }
  }
  XFree(map);
  ASSERT_TRUE(wanted.empty()) << "no spare key codes";
  XSync(host, False);

  GiveHostTheFocus();
  const struct
  {
    const char* typed;
    double expected;
  } kCases[] = {
      {"\u22124.5", -4.5},       // U+2212, as layouts that have it and pasted values give it
      {"\u22123 dB", -3.0},      // with the unit
      {"-6dB", -6.0},            // the ASCII hyphen-minus, without a space
      {"\u22122\u00A0dB", -2.0}, // a no-break space before the unit, as typeset text has it
      {"12.5\u202FdB", 12.5},    // a narrow no-break space
      {"\u00B15", 12.5},         // a sign that is no minus: the value stays
  };
  // Through the input method, and as a window where none opens reads them.
  for (const bool inputMethod : {true, false})
  {
    if (!inputMethod)
    {
      Reopen(IGraphicsX11::AllowInputMethod);
      GiveHostTheFocus();
    }
    for (const auto& k : kCases)
    {
      ASSERT_TRUE(OpenEntry(*gainBox)) << k.typed;
      ASSERT_TRUE(Do({"type", "--", k.typed}));
      EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryString() == k.typed; }))
          << k.typed << " arrived as " << window->GetTextEntryString() << (inputMethod ? "" : " without input method");
      ASSERT_TRUE(Do({"key", "Return"}));
      EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); })) << k.typed;
      EXPECT_DOUBLE_EQ(dlg.GetParam(kTestGain)->Value(), k.expected) << k.typed;
    }
    EXPECT_EQ(HostKeys().presses, 0);
  }
}

TEST_F(X11Input, ABoxShownUnaskedTakesTheFocusFromTheHostsWindowsOnly)
{
  // Two more top-level windows: another of the host's (this process's, as its toolkit names it) and another
  // application's.
  const Atom pidAtom = XInternAtom(host, "_NET_WM_PID", False);
  auto topLevel = [&](long pid)
  {
    const Window w = XCreateSimpleWindow(host, DefaultRootWindow(host), 600, 0, 100, 100, 0, 0, 0);
    XChangeProperty(host, w, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid),
                    1);
    XMapWindow(host, w);
    return w;
  };
  const Window hostsMain = topLevel(getpid()), otherApp = topLevel(getpid() + 1);
  XSync(host, False);
  const struct
  {
    Window focus;
    bool taken;
    const char* what;
  } kCases[] = {
      {hostFocus, true, "the host's window that holds the editor"},
      {hostsMain, true, "another window of the host's"},
      {otherApp, false, "another application's window"},
  };
  for (const auto& k : kCases)
  {
    XSetInputFocus(host, k.focus, RevertToParent, CurrentTime);
    XSync(host, False);
    window->ShowMessageBox("Korlin4", "About");
    window->RunLoop(nullptr, 20, nullptr, 0.2);
    EXPECT_EQ(Focus(), k.taken ? window->GetWindowId() : k.focus) << k.what;
    window->OnKeyDown(IGraphics::EKey::Escape);
    EXPECT_TRUE(FocusComesTo(k.focus)) << k.what;
  }
}

TEST_F(X11Input, TheHostsToolkitAnsweringTheWindowManagerForAClickInTheEditorLeavesTheEntryItsKeys)
{
  // A window manager that focuses on click: a grab of the button on the host's top-level window shows it each press
  // first, and it lets the press go on to the editor (after a moment's work). The host's toolkit answers its focus
  // request only later, with that click's time, as a toolkit answers WM_TAKE_FOCUS: after the editor took the focus
  // for the double-click that opens the entry (too late to count), and after a click into the open entry (in time:
  // the editor already had the focus and asked for nothing).
  GiveHostTheFocus();
  XGrabButton(host, Button1, AnyModifier, parent, False, ButtonPressMask, GrabModeSync, GrabModeAsync, 0, 0);
  XSync(host, False);
  auto clicks = [&](int n)
  {
    const std::string x = std::to_string(static_cast<int>(box->GetRECT().MW()));
    const std::string y = std::to_string(static_cast<int>(box->GetRECT().MH()));
    std::vector<std::string> args = {"xdotool", "mousemove", "--window",        Id(),      x,    y,
                                     "click",   "--repeat",  std::to_string(n), "--delay", "80", "1"};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    int presses = 0, status = 0;
    bool exited = false;
    for (int i = 0; i < 300 && !(exited && presses == n); ++i)
    {
      window->RunLoop(nullptr, 20, nullptr, 0.01);
      exited = exited || waitpid(pid, &status, WNOHANG) == pid;
      XEvent e;
      while (XCheckTypedWindowEvent(host, parent, ButtonPress, &e))
      {
        ++presses;
        const Time click = e.xbutton.time;
        usleep(20000);
        XAllowEvents(host, ReplayPointer, CurrentTime);
        XSync(host, False);
        window->RunLoop(nullptr, 20, nullptr, 0.05); // the editor has the press (and the release)
        XSetInputFocus(host, hostFocus, RevertToParent, click);
        XSync(host, False);
      }
    }
    return presses;
  };
  ASSERT_EQ(clicks(2), 2);
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetTextEntryShowing(); }));
  EXPECT_TRUE(FocusComesTo(window->GetWindowId()));
  ASSERT_TRUE(Do({"type", "3"}));
  ASSERT_EQ(clicks(1), 1);
  window->RunLoop(nullptr, 20, nullptr, 0.1);
  EXPECT_TRUE(window->GetTextEntryShowing());
  EXPECT_TRUE(FocusComesTo(window->GetWindowId()));
  ASSERT_TRUE(Do({"key", "End", "period", "5", "k", "Return"}));
  XUngrabButton(host, Button1, AnyModifier, parent);
  EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); }));
  EXPECT_DOUBLE_EQ(dlg.GetParam(kTestFreq)->Value(), 3500.0);
  EXPECT_TRUE(FocusComesTo(hostFocus));
  EXPECT_EQ(HostKeyPresses(), 0);
}

TEST_F(X11Input, ThePointerComingBackGivesTheKeysToAnEntryMenuOrBoxThatShowsWithoutThem)
{
  // Opened by the plug-in, not by a press, while another application has the keyboard: the editor does not take
  // it then, but once the pointer comes into the editor (as window managers that focus under the pointer give it
  // to another window on the way).
  const Window otherApp = OtherApplicationsWindow();
  const struct
  {
    const char* what;
    std::function<void()> open;
    const char* typed; // what the keys do once they come
    std::function<bool()> done;
  } kCases[] = {
      {"entry", [&] { window->PromptUserInput(*box, box->GetRECT()); }, "3k",
       [&] { return dlg.GetParam(kTestFreq)->Value() == 3000.0; }},
      {"menu", [&] { window->CreatePopupMenu(*button, menu, button->GetRECT()); }, "",
       [&] { return !window->GetPopupMenuShowing(); }},
      {"box", [&] { window->ShowMessageBox("Korlin4", "About"); }, "", [&] { return !window->GetMessageBoxShowing(); }},
  };
  for (const auto& k : kCases)
  {
    ASSERT_TRUE(PointOutside());
    XSetInputFocus(host, otherApp, RevertToParent, CurrentTime);
    XSync(host, False);
    k.open();
    window->RunLoop(nullptr, 20, nullptr, 0.2);
    EXPECT_EQ(Focus(), otherApp) << k.what;
    ASSERT_TRUE(PointAt(IRECT(300, 200, 350, 250))); // nothing there but the panel
    EXPECT_TRUE(FocusComesTo(window->GetWindowId())) << k.what;
    if (*k.typed)
    {
      ASSERT_TRUE(Do({"type", k.typed}));
    }
    ASSERT_TRUE(Do({"key", *k.typed ? "Return" : "Escape"}));
    EXPECT_TRUE(PumpUntil(*window, [&] { return !window->WantsKeys() && k.done(); })) << k.what;
  }
  EXPECT_EQ(HostKeyPresses(), 0);
}

TEST_F(X11Input, AHeldKeyRepeatsWithoutAnyOfItReachingTheHost)
{
  // Repeats soon and fast, so that a short hold sends many. Where the server sends a release before each repeat,
  // the editor tells them apart itself.
  XkbSetAutoRepeatRate(host, XkbUseCoreKbd, 100, 20);
  XSync(host, False);
  for (const bool detectable : {true, false})
  {
    SCOPED_TRACE(detectable ? "detectable auto-repeat" : "releases before repeats");
    if (!detectable) Reopen(IGraphicsX11::AllowDetectableAutoRepeat);
    auto hold = [&](const char* key)
    {
      ASSERT_TRUE(Do({"keydown", key}));
      window->RunLoop(nullptr, 20, nullptr, 0.5);
      ASSERT_TRUE(Do({"keyup", key}));
      EXPECT_TRUE(FocusComesTo(hostFocus));
      const Keys keys = HostKeys();
      EXPECT_EQ(keys.presses, 0) << key;
      EXPECT_EQ(keys.releases, 0) << key;
    };
    GiveHostTheFocus();
    ASSERT_TRUE(OpenEntry(*box));
    ASSERT_TRUE(Do({"type", detectable ? "4k" : "6k"}));
    hold("Return");
    EXPECT_FALSE(window->GetTextEntryShowing());
    EXPECT_DOUBLE_EQ(dlg.GetParam(kTestFreq)->Value(), detectable ? 4000.0 : 6000.0);

    ASSERT_TRUE(PointAt(button->GetRECT(), 1));
    ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); }));
    hold("Escape");
    EXPECT_FALSE(window->GetPopupMenuShowing());
    EXPECT_EQ(button->selectedIdx, -1);
  }
}

TEST_F(X11Input, WithTwoEditorsTheFocusNeverGoesBackToTheOtherEditorsEntry)
{
  // A second editor in a host window of its own. Band gains: "7" typed into this editor's entry, then "8" and
  // Return into the other's; the next "9" and Return must reach neither entry.
  const Window parentU = XCreateSimpleWindow(host, DefaultRootWindow(host), 520, 0, 500, 400, 0, 0, 0);
  XSelectInput(host, parentU, KeyPressMask | KeyReleaseMask);
  XMapWindow(host, parentU);
  XSync(host, False);
  RecordingDelegate dlgU;
  EntryBox* gainU = nullptr;
  dlgU.mMakeGraphicsFunc = [&dlgU] { return MakeGraphics(dlgU, 400, 300, 60, 1.f); };
  dlgU.mLayoutFunc = [&](IGraphics* g)
  {
    g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 40, 40, 40)));
    gainU = new EntryBox(IRECT(140, 20, 240, 40), dlgU.log, "gain", {kTestGain});
    g->AttachControl(gainU);
  };
  IGraphicsX11* windowU = OpenEditorEmbedded(dlgU, parentU);
  ASSERT_NE(windowU, nullptr);
  // Both editors answer while xdotool works, as they do in one host.
  auto both = [&](std::vector<std::string> args) { return XDoAll({window, windowU}, std::move(args), 10, 0.005); };
  auto doubleClick = [&](IGraphicsX11& w, const IControl& c)
  {
    return both({"mousemove", "--window", std::to_string(w.GetWindowId()), std::to_string(int(c.GetRECT().MW())),
                 std::to_string(int(c.GetRECT().MH())), "click", "--repeat", "2", "1"});
  };
  GiveHostTheFocus();
  ASSERT_TRUE(doubleClick(*window, *gainBox));
  ASSERT_TRUE(window->GetTextEntryShowing());
  ASSERT_TRUE(both({"type", "7"}));
  EXPECT_EQ(window->GetTextEntryString(), "7");

  ASSERT_TRUE(doubleClick(*windowU, *gainU));
  ASSERT_TRUE(windowU->GetTextEntryShowing());
  // The first entry lost the keyboard: it ended as a click outside it ends it.
  EXPECT_FALSE(window->GetTextEntryShowing());
  EXPECT_DOUBLE_EQ(dlg.GetParam(kTestGain)->Value(), 7.0);
  ASSERT_TRUE(both({"type", "8"}));
  ASSERT_TRUE(both({"key", "Return"}));
  EXPECT_DOUBLE_EQ(dlgU.GetParam(kTestGain)->Value(), 8.0);
  EXPECT_NE(Focus(), window->GetWindowId());

  ASSERT_TRUE(both({"type", "9"}));
  ASSERT_TRUE(both({"key", "Return"}));
  EXPECT_DOUBLE_EQ(dlg.GetParam(kTestGain)->Value(), 7.0);
  EXPECT_DOUBLE_EQ(dlgU.GetParam(kTestGain)->Value(), 8.0);
  EXPECT_FALSE(window->GetTextEntryShowing());
  EXPECT_FALSE(windowU->GetTextEntryShowing());
  dlgU.CloseUI();
  XDestroyWindow(host, parentU);
}

TEST_F(X11Input, CtrlVPastesTheClipboardAndTheMiddleButtonThePrimarySelection)
{
  // The test's connection owns the selections and answers as an owner does: text in the forms it has (INCR for
  // a transfer in parts), or never.
  enum class EAnswer
  {
    Utf8,
    Latin1Only, // refuses UTF8_STRING, has STRING
    Incr,
    Never,
    NoOwner,
  };
  const Atom clipboard = XInternAtom(host, "CLIPBOARD", False), utf8 = XInternAtom(host, "UTF8_STRING", False);
  const Atom incr = XInternAtom(host, "INCR", False);
  EAnswer answer = EAnswer::Utf8;
  std::string offered;
  std::vector<XSelectionRequestEvent> unanswered;
  auto serve = [&]
  {
    XEvent e;
    while (XCheckTypedEvent(host, SelectionRequest, &e))
      unanswered.push_back(e.xselectionrequest);
    if (answer == EAnswer::Never) return;
    for (const XSelectionRequestEvent& r : std::exchange(unanswered, {}))
    {
      XSelectionEvent n{};
      n.type = SelectionNotify;
      n.requestor = r.requestor;
      n.selection = r.selection;
      n.target = r.target;
      n.time = r.time;
      n.property = None;
      if (answer == EAnswer::Incr)
      {
        const long size = static_cast<long>(offered.size());
        XChangeProperty(host, r.requestor, r.property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        n.property = r.property;
      }
      else if (r.target == (answer == EAnswer::Utf8 ? utf8 : XA_STRING))
      {
        XChangeProperty(host, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
        n.property = r.property;
      }
      XSendEvent(host, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
    }
    XFlush(host);
  };
  enum class EHow
  {
    CtrlV,
    MiddleInEntry,
    MiddleBeside, // pastes nothing
  };
  const struct
  {
    EHow how;
    EAnswer answer;
    std::string text;
    const char* shown; // the entry afterwards
  } kCases[] = {
      {EHow::CtrlV, EAnswer::Utf8, "2.5k\nand a second line", "2.5k"},
      {EHow::CtrlV, EAnswer::Latin1Only, "440\xA0Hz", "440\u00A0Hz"},
      {EHow::CtrlV, EAnswer::Incr, "3k", "1000"},
      {EHow::CtrlV, EAnswer::Never, "3k", "1000"},
      {EHow::CtrlV, EAnswer::NoOwner, "3k", "1000"},
      {EHow::CtrlV, EAnswer::Utf8, std::string(5000, '7'), "1000"}, // longer than any entry, on one line
      {EHow::MiddleInEntry, EAnswer::Utf8, "\u22123", "\u22123"},
      {EHow::MiddleBeside, EAnswer::Utf8, "5k", "1000"},
  };
  GiveHostTheFocus();
  for (const auto& k : kCases)
  {
    SCOPED_TRACE(testing::Message() << static_cast<int>(k.how) << " " << static_cast<int>(k.answer) << " "
                                    << k.text.substr(0, 20));
    answer = k.answer;
    offered = k.text;
    const Atom selection = k.how == EHow::CtrlV ? clipboard : XA_PRIMARY;
    XSetSelectionOwner(host, selection, k.answer == EAnswer::NoOwner ? None : parent, CurrentTime);
    XSync(host, False);
    ASSERT_TRUE(OpenEntry(*box));
    if (k.how == EHow::CtrlV)
      ASSERT_TRUE(Do({"key", "ctrl+v"}));
    else
      ASSERT_TRUE(PointAt(k.how == EHow::MiddleInEntry ? box->GetRECT() : gainBox->GetRECT()) && Do({"click", "2"}));
    const bool pasted = k.shown != std::string("1000");
    for (int i = 0; i < (pasted ? 100 : 15) && !(pasted && window->GetTextEntryString() == k.shown); ++i)
    {
      window->RunLoop(nullptr, 20, nullptr, 0.02);
      serve();
    }
    if (k.answer == EAnswer::Never)
    {
      // An answer after the time an owner has goes nowhere.
      window->RunLoop(nullptr, 20, nullptr, 1.0);
      answer = EAnswer::Utf8;
      serve();
      window->RunLoop(nullptr, 20, nullptr, 0.2);
    }
    EXPECT_TRUE(window->GetTextEntryShowing());
    EXPECT_EQ(window->GetTextEntryString(), k.shown);
    ASSERT_TRUE(Do({"key", "Escape"}));
    ASSERT_TRUE(PumpUntil(*window, [&] { return !window->GetTextEntryShowing(); }));
  }
  EXPECT_EQ(HostKeyPresses(), 0);
}
} // namespace
