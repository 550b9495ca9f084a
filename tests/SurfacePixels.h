#pragma once
// The pixels of an editor's Cairo surface, and how two pictures of the same editor differ: for the tests of
// frames that draw only what changed, compared with the editor drawn whole.

#include "platform/igraphics/IGraphicsCairo.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

inline std::vector<uint32_t> SurfacePixels(IGraphicsCairo& g)
{
  cairo_surface_t* s = g.GetSurface();
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                cairo_image_surface_get_data(s) + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(w) * 4u);
  return out;
}

struct PictureDifference
{
  int worstLevels = 0; // largest difference of one channel, 0-255
  size_t pixels = 0;   // pixels that differ at all
  size_t total = 0;    // pixels compared
};

inline PictureDifference ComparePictures(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  PictureDifference d;
  d.total = std::min(a.size(), b.size());
  for (size_t i = 0; i < d.total; ++i)
  {
    if (a[i] == b[i]) continue;
    ++d.pixels;
    for (int shift = 0; shift < 32; shift += 8)
      d.worstLevels = std::max(
          d.worstLevels, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)));
  }
  return d;
}
