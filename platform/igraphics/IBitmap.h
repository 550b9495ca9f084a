#pragma once
// Images and offscreen layers of the editor layer. Both hold a Cairo image surface (premultiplied ARGB32).

#include "platform/igraphics/IGraphicsStructs.h"

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;
class IControl;

// Owns one Cairo image surface; shared between bitmaps loaded from the same file.
class APIBitmap
{
public:
  explicit APIBitmap(cairo_surface_t* surface);
  ~APIBitmap();
  APIBitmap(const APIBitmap&) = delete;
  APIBitmap& operator=(const APIBitmap&) = delete;

  cairo_surface_t* GetSurface() const { return mSurface; }
  int PixelWidth() const; // stored pixels
  int PixelHeight() const;

private:
  cairo_surface_t* mSurface = nullptr;
};

// A strip of N equal frames, stacked vertically (or horizontally), stored at kResourceScale times the editor's
// scale-1 size. Sizes below are in scale-1 pixels: the stored size divided by the resource scale (integer
// division), a frame the size divided by N.
class IBitmap
{
public:
  static constexpr int kResourceScale = 2;

  IBitmap() = default;
  IBitmap(std::shared_ptr<APIBitmap> api, int nStates, bool framesAreHorizontal, std::string name)
      : mAPI(std::move(api)), mN(nStates < 1 ? 1 : nStates), mHorizontal(framesAreHorizontal), mName(std::move(name))
  {
  }

  bool IsValid() const { return mAPI != nullptr; }
  int W() const { return mAPI ? mAPI->PixelWidth() / kResourceScale : 0; }
  int H() const { return mAPI ? mAPI->PixelHeight() / kResourceScale : 0; }
  int N() const { return mN; }
  int FW() const { return mHorizontal ? W() / mN : W(); }
  int FH() const { return mHorizontal ? H() : H() / mN; }
  bool GetFramesAreHorizontal() const { return mHorizontal; }
  int GetDrawScale() const { return kResourceScale; }
  const std::string& GetResourceName() const { return mName; }
  const APIBitmap* GetAPIBitmap() const { return mAPI.get(); }

private:
  std::shared_ptr<APIBitmap> mAPI;
  int mN = 1;
  bool mHorizontal = false;
  std::string mName;
};

// An offscreen drawing target over a rectangle of the editor, in device pixels: from the device pixel holding the
// rectangle's top-left corner to the one holding its bottom-right corner, so that its pixels lie exactly on the
// surface's when it is drawn back.
class ILayer
{
public:
  ILayer(std::unique_ptr<APIBitmap> bitmap, const IRECT& bounds, float scale, IControl* owner, int deviceX = 0,
         int deviceY = 0)
      : mBitmap(std::move(bitmap)), mRECT(bounds), mScale(scale), mControl(owner), mDeviceX(deviceX), mDeviceY(deviceY)
  {
  }

  const IRECT& Bounds() const { return mRECT; }
  float GetScale() const { return mScale; }
  // Device pixel of the surface under the layer's first pixel.
  int DeviceX() const { return mDeviceX; }
  int DeviceY() const { return mDeviceY; }
  IControl* GetControl() const { return mControl; }
  APIBitmap& GetAPIBitmap() const { return *mBitmap; }
  // Gives up the pixels (for another layer of the same size to draw into).
  std::unique_ptr<APIBitmap> TakeAPIBitmap() { return std::move(mBitmap); }
  int PixelWidth() const { return mBitmap->PixelWidth(); } // device pixels
  int PixelHeight() const { return mBitmap->PixelHeight(); }
  void Invalidate() { mInvalid = true; }
  bool IsInvalid() const { return mInvalid; }

private:
  std::unique_ptr<APIBitmap> mBitmap;
  IRECT mRECT;
  float mScale = 1.f;
  IControl* mControl = nullptr;
  int mDeviceX = 0, mDeviceY = 0;
  bool mInvalid = false;
};

using ILayerPtr = std::unique_ptr<ILayer>;
