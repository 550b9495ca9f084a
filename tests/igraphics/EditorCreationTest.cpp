// Making the editor for a delegate and writing it to a PNG.

#include "IGraphicsTestSupport.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsFactory.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct UIDelegate : RecordingDelegate
{
  void OnUIOpen() override { log.push_back("open"); }
  void OnUIClose() override { log.push_back("close"); }
};

TEST(EditorCreation, MakeGraphicsAttachesAReadyEditorToTheDelegate)
{
  UIDelegate dlg;
  IGraphics* made = nullptr;
  // The lambda stores the editor it makes in made, so the test can check that OpenUI returns that
  // same object. The last argument sets the size limits; width cannot go below 872.
  dlg.mMakeGraphicsFunc = [&] { return made = MakeGraphics(dlg, 872, 632, 60, 1.f, {872, 2616, 632, 1896}); };
  // Logs whether the drawing context was already ready when layout ran.
  dlg.mLayoutFunc = [&](IGraphics* g)
  { dlg.log.push_back(g->IsContextReady() ? "layout-ready" : "layout-no-context"); };
  IGraphics* ui = dlg.OpenUI();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui, made);
  EXPECT_EQ(dlg.GetUI(), ui);
  EXPECT_EQ(ui->FPS(), 60);
  ui->Resize(100, 100, 1.f); // clamped to the limits given
  EXPECT_EQ(ui->Width(), 872);
  dlg.CloseUI();
  EXPECT_EQ(dlg.GetUI(), nullptr);
  // Layout runs with a ready context, and before OnUIOpen.
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"layout-ready", "open", "close"}));
}

TEST(EditorCreation, RenderEditorToPNGWritesTheEditorAtSizeTimesScale)
{
  struct Case
  {
    int w, h;
    float scale;
  };
  // A scale of 3 on the smallest size and the largest size at scale 1 should both give a 2616 by
  // 1896 image.
  for (const Case& k : {Case{872, 632, 1.f}, Case{872, 632, 3.f}, Case{2616, 1896, 1.f}})
  {
    UIDelegate dlg;
    dlg.mMakeGraphicsFunc = [&] { return MakeGraphics(dlg, 872, 632, 60, 1.f, {872, 2616, 632, 1896}); };
    dlg.mLayoutFunc = [](IGraphics* g)
    {
      // The guard stops a second layout from attaching another panel. The panel is 4000 by 4000,
      // so it covers the editor at every size tested.
      if (g->NControls() == 0) g->AttachControl(new IPanelControl(IRECT(0, 0, 4000, 4000), IColor(255, 148, 28, 18)));
    };
    const std::string path = std::string(KORLIN_BINARY_DIR) + "/editor_creation_test.png";
    ASSERT_TRUE(RenderEditorToPNG(dlg, path, k.w, k.h, k.scale));
    EXPECT_EQ(dlg.GetUI(), nullptr); // closed again
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), static_cast<int>(k.w * k.scale));
    EXPECT_EQ(cairo_image_surface_get_height(s), static_cast<int>(k.h * k.scale));
    // Cairo's ARGB32 pixels are native 32-bit words, so bits 16 to 23 hold red. That should be the
    // panel's 148.
    const uint32_t px = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    EXPECT_EQ((px >> 16) & 0xFF, 148u);
    cairo_surface_destroy(s);
    std::remove(path.c_str());
  }
}

TEST(EditorCreation, WithoutMakeFunctionAnEmptyEditorIsDrawn)
{
  UIDelegate dlg;
  const std::string path = std::string(KORLIN_BINARY_DIR) + "/editor_creation_empty.png";
  ASSERT_TRUE(RenderEditorToPNG(dlg, path, 300, 200, 2.f));
  // RenderEditorToPNG leaves the delegate's make function empty, as it found it.
  EXPECT_FALSE(dlg.mMakeGraphicsFunc); // restored
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  // 300 times scale 2 gives 600.
  EXPECT_EQ(cairo_image_surface_get_width(s), 600);
  cairo_surface_destroy(s);
  std::remove(path.c_str());
}
} // namespace
