// Frames that draw only what changed: which region a frame draws and which controls it draws there, nothing at
// all when nothing changed, pictures the same as a redraw of the whole editor whatever changed in between, the
// damage records that controls narrow their marks with, and a window that sends the X server nothing for a frame
// in which nothing changed.

#include "IGraphicsTestSupport.h"
#include "PrivateXServer.h"
#include "SurfacePixels.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsDamage.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// A control that logs its draws and paints a filled, anti-aliased disc in its colour.
class Disc : public IControl
{
public:
  Disc(const IRECT& r, std::vector<std::string>& log, const char* name, IColor color)
      : IControl(r), mColor(color), mLog(log), mName(name)
  {
  }
  void Draw(IGraphics& g) override
  {
    mLog.push_back(mName);
    g.FillCircle(mColor, mRECT.MW(), mRECT.MH(), 0.45f * std::min(mRECT.W(), mRECT.H()));
    g.DrawText(IText(11.f, COLOR_WHITE), mName.c_str(), mRECT);
  }
  IRECT mOpaque; // what GetOpaqueRECT reports
  IRECT GetOpaqueRECT() const override { return mOpaque; }
  IColor mColor;

private:
  std::vector<std::string>& mLog;
  std::string mName;
};

struct RecorderScene
{
  RecordingDelegate dlg;
  IGraphicsRecorder g{dlg, 400, 300};
  std::vector<std::string> drawn;
  Disc *back, *a, *b, *c;
  RecorderScene()
  {
    g.SetContextReady(true);
    back = Attach(IRECT(0, 0, 400, 300), "back");
    a = Attach(IRECT(10, 10, 60, 60), "a");
    b = Attach(IRECT(100.5f, 100.25f, 160.5f, 150.75f), "b");
    c = Attach(IRECT(140, 120, 200, 180), "c"); // overlaps b
    g.Draw();
    drawn.clear();
    g.ClearCalls();
  }
  Disc* Attach(const IRECT& r, const char* name)
  {
    auto* d = new Disc(r, drawn, name, IColor(200, 40, 160, 220));
    g.AttachControl(d);
    return d;
  }
};

TEST(Frames, AFrameWithNothingChangedDrawsNothing)
{
  RecorderScene s;
  s.g.Draw();
  EXPECT_TRUE(s.g.GetFrameRegion().empty());
  EXPECT_TRUE(s.g.Calls().empty());
  EXPECT_TRUE(s.drawn.empty());
  // Neither does a pointer moving where nothing reacts, nor values sent that the controls already show.
  s.g.EnableMouseOver(false);
  s.g.OnMouseOver(300, 250, IMouseMod());
  s.g.Draw();
  EXPECT_TRUE(s.drawn.empty());
}

TEST(Frames, AChangeDrawsItsAreaWithWhatLiesBelowAndAbove)
{
  struct Case
  {
    const char* what;
    std::function<void(RecorderScene&)> change;
    std::vector<std::string> drawn;
    IRECT region; // device-aligned, at scale 1
  } cases[] = {
      {"a control marked", [](RecorderScene& s) { s.a->SetDirty(false); }, {"back", "a"}, IRECT(10, 10, 60, 60)},
      {"overlapping controls are drawn in their order",
       [](RecorderScene& s) { s.b->SetDirty(false); },
       {"back", "b", "c"},
       IRECT(100, 100, 161, 151)},
      {"a part of a control",
       [](RecorderScene& s) { s.c->SetDirtyArea(IRECT(170, 150, 190, 170)); },
       {"back", "c"},
       IRECT(170, 150, 190, 170)},
      {"a moved control draws its old and new places",
       [](RecorderScene& s) { s.a->SetPosition(20, 10); },
       {"back", "a"},
       IRECT(10, 10, 70, 60)},
      {"a hidden control leaves its place to what lies below",
       [](RecorderScene& s) { s.a->Hide(true); },
       {"back"},
       IRECT(10, 10, 60, 60)},
      {"an opaque control hides what lies below it",
       [](RecorderScene& s)
       {
         s.c->mOpaque = s.c->GetRECT();
         s.c->SetDirtyArea(IRECT(170, 150, 190, 170));
       },
       {"c"},
       IRECT(170, 150, 190, 170)},
  };
  for (const Case& k : cases)
  {
    RecorderScene s;
    k.change(s);
    s.g.Draw();
    EXPECT_EQ(s.drawn, k.drawn) << k.what;
    IRECT all;
    for (const IRECT& r : s.g.GetFrameRegion())
      all = all.Union(r);
    EXPECT_EQ(all, k.region) << k.what;
  }
}

TEST(Frames, MergedRectanglesHoldEveryPartWithoutOverlapping)
{
  // Strips of a moving curve, as a frame's changes come, and scattered boxes: whatever the limit, every part lies
  // within one merged rectangle, no two of which overlap, and there are no more of them than the limit.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 400; ++trial)
  {
    std::vector<IRECT> parts;
    const int n = 1 + static_cast<int>(rng() % 150);
    float y = 300.f;
    for (int k = 0; k < n; ++k)
    {
      if (trial % 2)
      {
        y = std::clamp(y + static_cast<float>(static_cast<int>(rng() % 41) - 20), 0.f, 900.f);
        parts.emplace_back(8.f * k, y, 8.f * (k + 1), y + static_cast<float>(4 + rng() % 60));
      }
      else
      {
        const float x = static_cast<float>(rng() % 2400), t = static_cast<float>(rng() % 1500);
        parts.emplace_back(x, t, x + static_cast<float>(1 + rng() % 120), t + static_cast<float>(1 + rng() % 200));
      }
    }
    const size_t limit = rng() % 40;
    std::vector<IRECT> merged = parts;
    IGraphics::MergeRects(merged, limit);
    EXPECT_LE(merged.size(), std::max<size_t>(limit, 1)) << trial;
    for (const IRECT& p : parts)
      EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](const IRECT& m) { return m.Contains(p); })) << trial;
    for (size_t i = 0; i < merged.size(); ++i)
      for (size_t j = i + 1; j < merged.size(); ++j)
      {
        const IRECT &a = merged[i], &b = merged[j];
        EXPECT_FALSE(a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B) << trial;
      }
  }
}

TEST(Frames, TheRegionLiesOnDevicePixels)
{
  RecordingDelegate dlg;
  IGraphicsRecorder g{dlg, 400, 300, 60, 1.5f};
  g.SetContextReady(true);
  std::vector<std::string> drawn;
  auto* d = new Disc(IRECT(10.2f, 20.f, 30.f, 31.1f), drawn, "d", COLOR_WHITE);
  g.AttachControl(d);
  g.Draw();
  d->SetDirty(false);
  g.Draw();
  ASSERT_EQ(g.GetFrameRegion().size(), 1u);
  const IRECT r = g.GetFrameRegion()[0];
  // 10.2 x 1.5 = 15.3 -> 15; 31.1 x 1.5 = 46.65 -> 47: whole device pixels around the control.
  EXPECT_FLOAT_EQ(r.L * 1.5f, 15.f);
  EXPECT_FLOAT_EQ(r.T * 1.5f, 30.f);
  EXPECT_FLOAT_EQ(r.R * 1.5f, 45.f);
  EXPECT_FLOAT_EQ(r.B * 1.5f, 47.f);
}

// --- Pictures: frame by frame the same as the whole editor drawn at once --------------------------------------

class InteractiveOffscreen : public IGraphicsOffscreen
{
public:
  using IGraphicsOffscreen::IGraphicsOffscreen;

protected:
  bool IsInteractive() const override { return true; }
};

struct CairoScene
{
  RecordingDelegate dlg;
  InteractiveOffscreen g;
  std::vector<std::string> drawn;
  Disc *a, *b;
  LogControl* button;
  IPopupMenu menu;
  explicit CairoScene(float scale) : g(dlg, 300, 200, 60, scale)
  {
    g.OpenWindow(nullptr);
    // The editor's font for its texts, whichever test ran before: an id never loaded falls back to another font.
    g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    g.AttachControl(new IPanelControl(g.GetBounds(), IColor(255, 30, 34, 38)));
    a = new Disc(IRECT(20.3f, 20.6f, 90.3f, 80.1f), drawn, "a", IColor(180, 240, 120, 40));
    g.AttachControl(a);
    b = new Disc(IRECT(70, 50, 150, 130), drawn, "b", IColor(120, 60, 200, 255));
    g.AttachControl(b);
    button = new LogControl(IRECT(200, 20, 260, 50), dlg.log, "button");
    button->SetTooltip("A tooltip over whatever lies there");
    g.AttachControl(button);
    g.AttachControl(new IPanelControl(IRECT(180, 120, 280, 180), IColor(150, 250, 250, 250), true));
    menu.AddItem("first");
    menu.AddItem("second");
    g.EnableTooltips(true);
    g.Draw();
  }
};

TEST(Frames, FrameByFrameThePictureIsTheWholeEditorDrawnAtOnce)
{
  struct Case
  {
    const char* what;
    std::vector<std::function<void(CairoScene&)>> steps; // a frame after each
  } cases[] = {
      {"colours change",
       {[](CairoScene& s)
        {
          s.a->mColor = IColor(255, 10, 250, 10);
          s.a->SetDirty(false);
        },
        [](CairoScene& s)
        {
          s.b->mColor = IColor(60, 255, 0, 0);
          s.b->SetDirty(false);
        }}},
      {"a control moves by fractions of a pixel and back",
       {[](CairoScene& s) { s.a->SetPosition(33.7f, 41.2f); }, [](CairoScene& s) { s.a->SetPosition(20.3f, 20.6f); },
        [](CairoScene& s) { s.b->SetPosition(150.f, 100.f); }}},
      {"controls hide and show",
       {[](CairoScene& s) { s.b->Hide(true); }, [](CairoScene& s) { s.a->Hide(true); },
        [](CairoScene& s) { s.b->Hide(false); }}},
      {"the tooltip follows the pointer and goes",
       {[](CairoScene& s) { s.g.OnMouseOver(210, 30, IMouseMod()); },
        [](CairoScene& s) { s.g.OnMouseOver(250, 45, IMouseMod()); },
        [](CairoScene& s) { s.g.OnMouseOver(120, 170, IMouseMod()); }}},
      {"a menu opens, follows the pointer and closes",
       {[](CairoScene& s) { s.g.CreatePopupMenu(*s.button, s.menu, s.button->GetRECT()); },
        [](CairoScene& s) { s.g.OnMouseOver(210, 70, IMouseMod()); },
        [](CairoScene& s) { s.g.OnMouseDown(20, 190, IMouseMod(true)); }}},
      {"a text entry opens, takes keys and closes",
       {[](CairoScene& s) { s.g.CreateTextEntry(*s.button, IText(12.f), IRECT(40, 140, 120, 160), "12"); },
        [](CairoScene& s) { s.g.OnKeyDown(IGraphics::EKey::Char, "3"); },
        [](CairoScene& s) { s.g.OnKeyDown(IGraphics::EKey::Escape, ""); }}},
  };
  for (float scale : {1.f, 1.5f})
    for (const Case& k : cases)
    {
      CairoScene s(scale);
      for (size_t i = 0; i < k.steps.size(); ++i)
      {
        k.steps[i](s);
        s.g.Draw();
        const std::vector<uint32_t> frame = SurfacePixels(s.g);
        s.g.SetAllControlsDirty();
        s.g.Draw();
        ASSERT_EQ(s.g.GetFrameRegion().size(), 1u);
        // The drawing library's anti-aliasing of a shape that a clip cuts may differ by a level or two in the
        // pixels along the clip's edge; anything stale differs by far more, over many pixels.
        const PictureDifference d = ComparePictures(frame, SurfacePixels(s.g));
        EXPECT_LE(d.worstLevels, 2) << k.what << ", step " << i + 1 << ", scale " << scale;
        EXPECT_LT(d.pixels, d.total / 1000) << k.what << ", step " << i + 1 << ", scale " << scale;
      }
    }
}

// A plain background whose colour a test changes.
class Backdrop : public IControl
{
public:
  explicit Backdrop(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override { g.FillRect(color, mRECT); }
  IColor color{255, 30, 34, 38};
};

// An editor whose stripes move up a row per step, under a disc, a button with a tooltip and the menus; with
// scrolling off the stripes are drawn whole every step.
struct ScrollScene
{
  RecordingDelegate dlg;
  InteractiveOffscreen g;
  std::vector<std::string> drawn;
  Backdrop* back;
  ScrollingStripes* stripes;
  Disc* disc;
  LogControl* button;
  IPopupMenu menu;
  ScrollScene(float scale, bool scroll) : g(dlg, 300, 200, 60, scale)
  {
    g.OpenWindow(nullptr);
    g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"); // as CairoScene does
    back = new Backdrop(g.GetBounds());
    g.AttachControl(back);
    stripes = new ScrollingStripes(IRECT(20, 20, 240, 180));
    stripes->scroll = scroll;
    g.AttachControl(stripes);
    disc = new Disc(IRECT(60.3f, 70.6f, 130.3f, 130.1f), drawn, "disc", IColor(180, 240, 120, 40));
    g.AttachControl(disc);
    button = new LogControl(IRECT(200, 20, 260, 50), dlg.log, "button");
    button->SetTooltip("A tooltip over the stripes");
    g.AttachControl(button);
    menu.AddItem("first");
    menu.AddItem("second");
    g.EnableTooltips(true);
    g.Draw();
  }
};

TEST(Frames, APictureThatMovesUpLooksAsIfDrawnWhole)
{
  using Step = std::function<void(ScrollScene&)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"moves", [](ScrollScene&) {}},
      {"moves again", [](ScrollScene&) {}},
      {"under a disc that moves", [](ScrollScene& s) { s.disc->SetPosition(90.6f, 60.2f); }},
      {"under a tooltip", [](ScrollScene& s) { s.g.OnMouseOver(210, 30, IMouseMod()); }},
      {"under a tooltip resting", [](ScrollScene&) {}},
      {"under a tooltip that moves", [](ScrollScene& s) { s.g.OnMouseOver(225, 40, IMouseMod()); }},
      {"as the tooltip goes", [](ScrollScene& s) { s.g.OnMouseOut(); }},
      {"under a menu", [](ScrollScene& s) { s.g.CreatePopupMenu(*s.button, s.menu, IRECT(60, 60, 61, 61)); }},
      {"under a menu resting", [](ScrollScene&) {}},
      {"as the menu closes", [](ScrollScene& s) { s.g.OnKeyDown(IGraphics::EKey::Escape, ""); }},
      {"over a background that changes",
       [](ScrollScene& s)
       {
         s.back->color = IColor(255, 60, 20, 20);
         s.back->SetDirty(false);
       }},
      {"moves after it", [](ScrollScene&) {}},
      {"as the editor is drawn whole", [](ScrollScene& s) { s.g.SetAllControlsDirty(); }},
      {"moves once more", [](ScrollScene&) {}},
  };
  for (float scale : {1.f, 1.5f})
  {
    ScrollScene moved(scale, true), whole(scale, false);
    int scrolls = 0;
    for (const auto& [what, step] : steps)
    {
      for (ScrollScene* s : {&moved, &whole})
      {
        step(*s);
        s->stripes->Step();
        s->g.Draw();
      }
      scrolls += moved.g.GetFrameScrolls().empty() ? 0 : 1;
      EXPECT_TRUE(whole.g.GetFrameScrolls().empty());
      // The disc's edges, cut by other clips in one editor than in the other, may differ by a level or two.
      const PictureDifference d = ComparePictures(SurfacePixels(moved.g), SurfacePixels(whole.g));
      EXPECT_LE(d.worstLevels, 2) << what << ", scale " << scale;
      EXPECT_LT(d.pixels, d.total / 1000) << what << ", scale " << scale;
    }
    // Every step moved the picture but those that drew it whole: the background below it changed, or everything.
    EXPECT_EQ(scrolls, static_cast<int>(steps.size()) - 2) << "scale " << scale;
  }
}

// --- Damage records ------------------------------------------------------------------------------------------

TEST(Frames, DamageRecordsFindWhereTheDrawingChanged)
{
  RecordingDelegate dlg;
  IGraphicsRecorder measurer{dlg, 400, 300};
  IGraphicsDamage damage(dlg, measurer);
  const IRECT area(0, 0, 400, 300);
  // A curve across the area, filled down to far below it, with its point at x = 200 at height y.
  auto record = [&](float y, const char* label)
  {
    damage.Begin(area, 8.f, area);
    damage.PathMoveTo(0, 100);
    damage.PathLineTo(100, 100);
    damage.PathLineTo(200, y);
    damage.PathLineTo(300, 100);
    damage.PathLineTo(400, 100);
    damage.PathLineTo(400, 5000);
    damage.PathLineTo(0, 5000);
    damage.PathFill(IPattern(COLOR_WHITE));
    damage.PathMoveTo(0, 100);
    damage.PathLineTo(100, 100);
    damage.PathLineTo(200, y);
    damage.PathLineTo(300, 100);
    damage.PathLineTo(400, 100);
    damage.PathStroke(IPattern(COLOR_WHITE), 1.f);
    damage.DrawText(IText(12.f), label, IRECT(10, 250, 60, 270));
  };
  std::vector<IRECT> parts;
  bool all = false;
  record(100.f, "abc");
  damage.Compare(parts, 32, all);
  EXPECT_TRUE(all); // nothing to compare with yet

  record(100.f, "abc");
  parts.clear();
  damage.Compare(parts, 32, all);
  EXPECT_FALSE(all);
  EXPECT_TRUE(parts.empty());

  // The point moves down by 20: only columns of the two segments that meet there change, only between the old
  // and the new line (the fill's bottom, far below, is the same), and the stroke's width around both.
  record(120.f, "abc");
  parts.clear();
  damage.Compare(parts, 32, all);
  ASSERT_FALSE(parts.empty());
  IRECT changed;
  for (const IRECT& r : parts)
    changed = changed.Union(r);
  EXPECT_GE(changed.L, 88.f);
  EXPECT_LE(changed.R, 312.f);
  EXPECT_GE(changed.T, 90.f);
  EXPECT_LE(changed.B, 132.f);

  // Another text: only its box.
  record(120.f, "abd");
  parts.clear();
  damage.Compare(parts, 32, all);
  ASSERT_FALSE(parts.empty());
  changed = IRECT();
  for (const IRECT& r : parts)
    changed = changed.Union(r);
  EXPECT_TRUE(IRECT(0, 240, 72, 280).Contains(changed))
      << changed.L << " " << changed.T << " " << changed.R << " " << changed.B;
}

// --- A window ------------------------------------------------------------------------------------------------

TEST(Frames, AWindowSendsOnlyWhatChanged)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);
  RecordingDelegate dlg;
  std::vector<std::string> drawn;
  Disc* disc = nullptr;
  dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 200, 120, 60, 1.f); };
  dlg.mLayoutFunc = [&](IGraphics* g)
  {
    g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 148, 28, 18)));
    disc = new Disc(IRECT(50, 30, 90, 70), drawn, "disc", COLOR_WHITE);
    g->AttachControl(disc);
  };
  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  window->RunLoop(nullptr, 20, nullptr, 0.3);
  const int64_t frames = window->FramesShown();
  const double pixels = window->PixelsShown();
  EXPECT_GE(frames, 1);
  EXPECT_GE(pixels, 200.0 * 120.0);
  window->RunLoop(nullptr, 20, nullptr, 0.3); // nothing changes: no frame, nothing sent
  EXPECT_EQ(window->FramesShown(), frames);
  EXPECT_EQ(window->PixelsShown(), pixels);
  disc->SetDirty(false);
  window->RunLoop(nullptr, 20, nullptr, 0.2);
  EXPECT_EQ(window->FramesShown(), frames + 1);
  EXPECT_EQ(window->PixelsShown(), pixels + 40.0 * 40.0); // the disc's rectangle only
  dlg.CloseUI();
}
} // namespace
