// Tooltips: switched by their parameter and drawn beside the pointer over a control that has one.

#include <gtest/gtest.h>

#include "editor/MenusQZ.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

TEST(EditorTooltips, FollowTheParameterAndShowBesideThePointer)
{
  Korlin4 plug(InstanceInfo{kAPIVST3, nullptr});
  auto* ui = dynamic_cast<IGraphicsCairo*>(plug.OpenUI());
  ASSERT_NE(ui, nullptr);
  // Over the bypass button ("Bypass filter"), 40 x 40 at (678, 39).
  constexpr int kX = 698, kY = 59;
  ui->OnMouseOver(kX, kY, IMouseMod());
  const IColor tooltipFill(255, 255, 255, 225);
  for (int on : {0, 1, 0})
  {
    SetParamFromMenu(plug, kToggleTooltips, on); // as the plug-in menu's "Tooltips" item does
    EXPECT_EQ(ui->TooltipsEnabled(), on == 1);
    EXPECT_EQ(ui->GetTooltipAtMouse(), on ? "Bypass filter" : "");
    ui->Draw();
    // A point of the box's margin, below and right of the pointer.
    EXPECT_EQ(ui->GetPixel(kX + 14, kY + 20) == tooltipFill, on == 1) << "tooltips " << on;
  }
  plug.CloseUI();
}
