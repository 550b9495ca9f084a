#pragma once
// Texts that must stay inside their boxes. Our fonts may run wider than the ones the layout was drawn for, so a
// text wider than its box is drawn smaller rather than spilling over its neighbours or being cut at the box's
// edge; a text that would become too small to read loses whole characters from its middle instead, so that its
// first and last characters (a minus sign, a unit, the start and end of a name) are always shown.

#include <string>

#include "platform/igraphics/IGraphicsStructs.h"

class IGraphics;

struct FittedText
{
  IText style;
  std::string str;
};

// The smallest share of its size a text is shrunk to before it loses characters.
constexpr float kMinTextShrink = 0.7f;

// What to draw for str so that it is at most maxWidth wide: the style, made smaller when needed (the alignment
// stays), and the text, shortened around an ellipsis when even kMinTextShrink of the size is too wide.
FittedText FitText(IGraphics& g, IText text, const char* str, float maxWidth);
// Draws str in box as FitText fits it to the box's width.
void DrawFittedText(IGraphics& g, const IText& text, const char* str, const IRECT& box, const IBlend* blend = nullptr);
