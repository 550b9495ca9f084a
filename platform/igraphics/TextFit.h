#pragma once
// Texts that must stay inside their boxes. Our fonts may run wider than the ones the layout was drawn for, so a
// text wider than its box is drawn smaller rather than spilling over its neighbours or being cut at the box's
// edge; a text that would become too small to read loses whole characters from its middle instead, so that its
// first and last characters (a minus sign, a unit, the start and end of a name) are always shown.

#include <string>
#include <vector>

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

// The lines of str at most maxWidth wide: paragraphs at its line breaks, wrapped at spaces. A word wider than a whole
// line (a file path, a long name) is broken after a '/' or '\' where one lets it, else (on a line of its own)
// between any two characters; it starts on the line before it when a break after a separator fits there. Only a
// single character wider than maxWidth is left wider. Read in order, the lines hold every character of str but the
// spaces and line breaks they were split at.
std::vector<std::string> WrapText(IGraphics& g, const IText& text, const std::string& str, float maxWidth);
// str shortened at its end, with an ellipsis after what is kept, so that it is at most maxWidth wide: the last line
// shown of a text that is cut.
std::string CutWithEllipsis(IGraphics& g, const IText& text, const std::string& str, float maxWidth);
