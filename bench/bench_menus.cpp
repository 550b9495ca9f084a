// The drawn popup menu with long lists, as the preset bar shows a user's presets: building the menu, opening the
// root and then a submenu of n names (each followed by the frame that shows it), and one wheel notch with its frame.
// Cairo at the editor's base size, 872 x 632 at scale 1; times per iteration in ms.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/iplug/IGEditorDelegate.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace
{
// The offscreen editor answering as a window does: menus are drawn and wait for the pointer and keys.
class WindowLikeEditor : public IGraphicsOffscreen
{
public:
  using IGraphicsOffscreen::IGraphicsOffscreen;

protected:
  bool IsInteractive() const override { return true; }
};

class MenuOwner : public IControl
{
public:
  MenuOwner() : IControl(IRECT(356, 6, 540, 30)) {}
  void Draw(IGraphics&) override {}
};

// n names of one to four words, as people name presets; the same for the same n. In Latin letters (script 0), which
// the editor's font draws as they stand, or in Japanese (1) or Arabic (2), which go through the system's fonts and
// shaping.
std::unique_ptr<IPopupMenu> NamesMenu(int n, int script = 0)
{
  static const char* const kWords[3][15] = {{"Vocal", "Bright", "Kick", "Air", "Warm", "Mud cut", "Bus", "Master",
                                             "Snare", "de-ess", "Low end", "Tight", "Presence", "Guitar", "Room"},
                                            {"ボーカル", "明るい", "キック", "空気感", "暖かい", "濁り除去", "バス",
                                             "マスター", "スネア", "ディエッサー", "低域", "タイト", "存在感", "ギター",
                                             "ルーム"},
                                            {"غناء", "مشرق", "طبلة", "هواء", "دافئ", "إزالة الطين", "مجموعة", "رئيسي",
                                             "سنير", "تخفيف السين", "جهير", "محكم", "حضور", "غيتار", "غرفة"}};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> words(1, 4), word(0, 14);
  auto menu = std::make_unique<IPopupMenu>();
  for (int i = 0; i < n; ++i)
  {
    std::string name = std::to_string(i);
    for (int w = words(rng); w > 0; --w)
      name += std::string(" ") + kWords[script][word(rng)];
    menu->AddItem(name.c_str());
  }
  return menu;
}

struct MenuBench
{
  IGEditorDelegate dlg{0};
  WindowLikeEditor g{dlg, 872, 632};
  MenuOwner* owner = new MenuOwner();
  IPopupMenu root;
  explicit MenuBench(int n, int script = 0)
  {
    g.OpenWindow(nullptr);
    g.AttachControl(owner);
    root.AddItem("Load preset ...");
    root.AddItem("Factory", NamesMenu(16).release());
    root.AddItem("User", NamesMenu(n, script).release());
    g.Draw();
  }
  // The root opened below the preset bar, then "User" opened by a click, each shown by a frame.
  void OpenUser()
  {
    g.CreatePopupMenu(*owner, root, owner->GetRECT(), 0);
    g.Draw();
    const IRECT user = g.GetPopupItemRect(0, 2);
    g.OnMouseDown(user.MW(), user.MH(), IMouseMod(true));
    g.OnMouseUp(user.MW(), user.MH(), IMouseMod());
    g.Draw();
  }
};

void BM_BuildNamesMenu(benchmark::State& state)
{
  for (auto _ : state)
  {
    auto menu = NamesMenu(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(menu.get());
  }
}
BENCHMARK(BM_BuildNamesMenu)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_OpenLongSubmenu(benchmark::State& state)
{
  MenuBench b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state)
  {
    b.OpenUser();
    if (b.g.GetPopupLevels() != 2) state.SkipWithError("the submenu did not open");
    state.PauseTiming();
    b.g.OnKeyDown(IGraphics::EKey::Escape);
    b.g.OnKeyDown(IGraphics::EKey::Escape);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLongSubmenu)
    ->ArgNames({"names", "script"})
    ->Args({25, 0})
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({20000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_WheelLongSubmenu(benchmark::State& state)
{
  MenuBench b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  b.OpenUser();
  const IRECT first = b.g.GetPopupItemRect(1, 0);
  float d = -1.f;
  for (auto _ : state)
  {
    if (b.g.GetPopupScrollTop(1) > 1000) d = 1.f;
    if (b.g.GetPopupScrollTop(1) == 0) d = -1.f;
    b.g.OnMouseWheel(first.MW(), first.MH(), IMouseMod(), d);
    b.g.Draw();
  }
}
BENCHMARK(BM_WheelLongSubmenu)
    ->ArgNames({"names", "script"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({20000, 2})
    ->Unit(benchmark::kMillisecond);
} // namespace
