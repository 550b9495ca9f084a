#pragma once
// Texts that must stay inside their boxes. Our fonts may run wider than the ones the layout was drawn for, so a
// text wider than its box is drawn smaller rather than spilling over its neighbours.

#include "platform/igraphics/IGraphicsStructs.h"

class IGraphics;

// The text style for str, made smaller when the font would run wider than maxWidth (the alignment stays).
IText FitText(IGraphics& g, IText text, const char* str, float maxWidth);
// Draws str in box with FitText's style.
void DrawFittedText(IGraphics& g, const IText& text, const char* str, const IRECT& box, const IBlend* blend = nullptr);
