/*
 * Filters the logged drawing calls by operation name and gives text fixed metrics that scale with
 * the size and the number of code points.
 */
#include "platform/igraphics/IGraphicsRecorder.h"

#include <cstring>

std::vector<IDrawCall> IGraphicsRecorder::CallsNamed(const char* op) const
{
  std::vector<IDrawCall> out;
  for (const IDrawCall& c : mCalls)
    if (c.op == op) out.push_back(c);
  return out;
}

void IGraphicsRecorder::DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent)
{
  // Count UTF-8 code points, not bytes.
  size_t n = 0;
  for (const char* p = str; *p; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
  // For example, size 14 and three code points give 0.5 x 14 x 3 = 21 pixels.
  width = kCharWidth * text.mSize * static_cast<float>(n);
  ascent = 0.8f * text.mSize;
  descent = 0.2f * text.mSize;
}
