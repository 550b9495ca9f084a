#include "platform/igraphics/TextFit.h"

#include <vector>

#include "platform/igraphics/IGraphics.h"

namespace
{
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The characters of a UTF-8 text, each as its bytes (a stray continuation byte stays with the one before).
std::vector<std::string> Characters(const std::string& s)
{
  std::vector<std::string> chars;
  for (char c : s)
  {
    if (chars.empty() || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
      chars.emplace_back(1, c);
    else
      chars.back().push_back(c);
  }
  return chars;
}

float Width(IGraphics& g, const IText& text, const std::string& s)
{
  IRECT measured;
  return g.MeasureText(text, s.c_str(), measured);
}
} // namespace

FittedText FitText(IGraphics& g, IText text, const char* str, float maxWidth)
{
  FittedText fitted{text, str ? str : ""};
  const float width = Width(g, text, fitted.str);
  if (width <= maxWidth || maxWidth <= 0.f) return fitted;
  if (width * kMinTextShrink <= maxWidth)
  {
    fitted.style.mSize *= maxWidth / width;
    return fitted;
  }
  // At the smallest readable size: keep as many characters as fit, split evenly around the ellipsis, at least
  // the first and the last.
  fitted.style.mSize *= kMinTextShrink;
  const std::vector<std::string> chars = Characters(fitted.str);
  const size_t n = chars.size();
  for (size_t keep = n - 1; n > 2 && keep >= 2; --keep)
  {
    const size_t head = (keep + 1) / 2, tail = keep - head;
    std::string s;
    for (size_t i = 0; i < head; ++i)
      s += chars[i];
    s += kEllipsis;
    for (size_t i = n - tail; i < n; ++i)
      s += chars[i];
    const float w = Width(g, fitted.style, s);
    if (w <= maxWidth || keep == 2)
    {
      // Two characters and the ellipsis still too wide: smaller still, never fewer characters.
      if (w > maxWidth && w > 0.f) fitted.style.mSize *= maxWidth / w;
      fitted.str = s;
      return fitted;
    }
  }
  // One or two characters: only the size can give.
  if (const float w = Width(g, fitted.style, fitted.str); w > maxWidth) fitted.style.mSize *= maxWidth / w;
  return fitted;
}

void DrawFittedText(IGraphics& g, const IText& text, const char* str, const IRECT& box, const IBlend* blend)
{
  const FittedText fitted = FitText(g, text, str, box.W());
  g.DrawText(fitted.style, fitted.str.c_str(), box, blend);
}
