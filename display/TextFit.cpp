/*
 * Shrinks a text style by the ratio of the allowed width to the measured width, so the text fits;
 * DrawFittedText draws with that style.
 */
#include "display/TextFit.h"

#include "platform/igraphics/IGraphics.h"

IText FitText(IGraphics& g, IText text, const char* str, float maxWidth)
{
  IRECT measured;
  const float width = g.MeasureText(text, str, measured);
  if (width > maxWidth && maxWidth > 0.f) text.mSize *= maxWidth / width;
  return text;
}

void DrawFittedText(IGraphics& g, const IText& text, const char* str, const IRECT& box, const IBlend* blend)
{
  g.DrawText(FitText(g, text, str, box.W()), str, box, blend);
}
