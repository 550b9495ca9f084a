#pragma once
// Value types of the editor layer: rectangles, colours, text styles, blends, mouse modifiers, patterns and the
// vector-control style. Plain values, usable on any thread.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/iplug/IPlugConstants.h"

// Rectangle in editor pixels at scale 1 (left, top, right, bottom).
struct IRECT
{
  float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

  IRECT() = default;
  IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  // Rectangle of size w x h with its top-left corner at (x, y).
  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  float Area() const { return W() * H(); }
  // All four edges zero: the "no rectangle" value.
  bool Empty() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }

  // Half-open containment (left and top inside, right and bottom outside); an empty rectangle contains nothing.
  bool Contains(float x, float y) const { return !Empty() && x >= L && x < R && y >= T && y < B; }
  bool Contains(const IRECT& r) const { return !Empty() && r.L >= L && r.R <= R && r.T >= T && r.B <= B; }
  bool Intersects(const IRECT& r) const { return !Empty() && !r.Empty() && r.L < R && r.R > L && r.T < B && r.B > T; }

  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const IRECT& o) const { return !(*this == o); }

  // Positive padding grows the rectangle, negative shrinks it.
  IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  IRECT GetHShifted(float x) const { return GetTranslated(x, 0.f); }
  IRECT GetVShifted(float y) const { return GetTranslated(0.f, y); }
  IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }
  IRECT GetCentredInside(float w, float h) const
  {
    const float l = MW() - 0.5f * w, t = MH() - 0.5f * h;
    return IRECT(l, t, l + w, t + h);
  }
  IRECT GetFromTop(float h) const { return IRECT(L, T, R, T + h); }
  IRECT GetFromBottom(float h) const { return IRECT(L, B - h, R, B); }
  IRECT GetFromLeft(float w) const { return IRECT(L, T, L + w, B); }
  IRECT GetFromRight(float w) const { return IRECT(R - w, T, R, B); }
  IRECT GetReducedFromTop(float h) const { return IRECT(L, T + h, R, B); }
  IRECT GetReducedFromBottom(float h) const { return IRECT(L, T, R, B - h); }
  IRECT GetReducedFromLeft(float w) const { return IRECT(L + w, T, R, B); }
  IRECT GetReducedFromRight(float w) const { return IRECT(L, T, R - w, B); }
  // Bottom-right-hand corner square of side s.
  IRECT GetFromBRHC(float w, float h) const { return IRECT(R - w, B - h, R, B); }
  IRECT Intersect(const IRECT& r) const
  {
    if (!Intersects(r)) return IRECT();
    return IRECT(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
  }
  IRECT Union(const IRECT& r) const
  {
    if (Empty()) return r;
    if (r.Empty()) return *this;
    return IRECT(std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B));
  }
  // Smallest whole-pixel rectangle holding this one.
  IRECT GetPixelAligned() const { return IRECT(std::floor(L), std::floor(T), std::ceil(R), std::ceil(B)); }
};

// Colour with straight alpha, each channel 0-255.
struct IColor
{
  int A = 255, R = 0, G = 0, B = 0;

  IColor() = default;
  IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }

  // The same colour with its alpha multiplied by opacity (0-1).
  IColor WithOpacity(float opacity) const
  {
    return IColor(std::clamp(static_cast<int>(std::lround(A * opacity)), 0, 255), R, G, B);
  }
  IColor WithAlpha(int alpha) const { return IColor(std::clamp(alpha, 0, 255), R, G, B); }

  // Parses "#rrggbb" or "#aarrggbb" (the '#' is optional); anything else gives opaque black.
  static IColor FromColorCodeStr(const char* code);
};

inline const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline const IColor COLOR_BLACK(255, 0, 0, 0);
inline const IColor COLOR_WHITE(255, 255, 255, 255);
inline const IColor COLOR_GRAY(255, 127, 127, 127);
inline const IColor COLOR_LIGHT_GRAY(255, 240, 240, 240);
inline const IColor COLOR_MID_GRAY(255, 200, 200, 200);
inline const IColor COLOR_DARK_GRAY(255, 70, 70, 70);
inline const IColor COLOR_RED(255, 255, 0, 0);
inline const IColor COLOR_GREEN(255, 0, 255, 0);
inline const IColor COLOR_BLUE(255, 0, 0, 255);

enum class EBlend
{
  Default,
  Add,
  Multiply,
};

// Weight 0-1 applied to everything a draw call paints; disabled controls draw at kDisabledBlendWeight.
struct IBlend
{
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.f;

  IBlend() = default;
  explicit IBlend(EBlend method, float weight = 1.f) : mMethod(method), mWeight(std::clamp(weight, 0.f, 1.f)) {}
};

constexpr float kDisabledBlendWeight = 0.25f;

// Weight of an optional blend: no blend paints at full weight.
inline float BlendWeight(const IBlend* blend)
{
  return blend ? blend->mWeight : 1.f;
}

enum class EAlign
{
  Near,
  Center,
  Far,
};

enum class EVAlign
{
  Top,
  Middle,
  Bottom,
};

enum class EDirection
{
  Vertical,
  Horizontal,
};

// Text style: size in editor pixels (the font's em size), font identifier given to IGraphics::LoadFont.
struct IText
{
  float mSize = 14.f;
  IColor mFGColor = COLOR_BLACK;
  std::string mFont = "Roboto-Regular";
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;
  float mAngle = 0.f;
  IColor mTEBGColor = COLOR_WHITE;
  IColor mTEFGColor = COLOR_BLACK;

  IText() = default;
  IText(float size, const IColor& color = COLOR_BLACK, const char* font = nullptr, EAlign align = EAlign::Center,
        EVAlign valign = EVAlign::Middle, float angle = 0.f, const IColor& teBG = COLOR_WHITE,
        const IColor& teFG = COLOR_BLACK)
      : mSize(size), mFGColor(color), mFont(font ? font : "Roboto-Regular"), mAlign(align), mVAlign(valign),
        mAngle(angle), mTEBGColor(teBG), mTEFGColor(teFG)
  {
  }

  IText WithFGColor(const IColor& c) const
  {
    IText t = *this;
    t.mFGColor = c;
    return t;
  }
  IText WithAlign(EAlign a) const
  {
    IText t = *this;
    t.mAlign = a;
    return t;
  }
  IText WithVAlign(EVAlign a) const
  {
    IText t = *this;
    t.mVAlign = a;
    return t;
  }
  IText WithSize(float s) const
  {
    IText t = *this;
    t.mSize = s;
    return t;
  }
};

// Modifier keys and buttons of a mouse event. A release carries only the buttons still held after it.
struct IMouseMod
{
  bool L = false, R = false, S = false, C = false, A = false;
  int touchID = 0;
  float touchRadius = 0.f;

  IMouseMod() = default;
  IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false, int touch = 0)
      : L(l), R(r), S(s), C(c), A(a), touchID(touch)
  {
  }
  bool operator==(const IMouseMod& o) const
  {
    return L == o.L && R == o.R && S == o.S && C == o.C && A == o.A && touchID == o.touchID &&
           touchRadius == o.touchRadius;
  }
};

// One pointer of a mouse event: position, motion since the previous event of this pointer, modifiers.
struct IMouseInfo
{
  float x = 0.f, y = 0.f;
  float dX = 0.f, dY = 0.f;
  IMouseMod ms;
};

struct IColorStop
{
  IColor mColor;
  float mOffset = 0.f; // 0-1 along the gradient

  IColorStop() = default;
  IColorStop(const IColor& color, float offset) : mColor(color), mOffset(std::clamp(offset, 0.f, 1.f)) {}
};

enum class EPatternType
{
  Solid,
  Linear,
  Radial,
};

// Paint of a fill or stroke: a solid colour, or a linear or radial gradient of up to kMaxStops stops.
struct IPattern
{
  static constexpr int kMaxStops = 16;

  EPatternType mType = EPatternType::Solid;
  std::array<IColorStop, kMaxStops> mStops{};
  int mNStops = 0;
  // Linear: from (mX1, mY1) to (mX2, mY2). Radial: centre (mX1, mY1), radius mR.
  float mX1 = 0.f, mY1 = 0.f, mX2 = 0.f, mY2 = 0.f, mR = 0.f;

  IPattern(const IColor& color = COLOR_BLACK) { AddStop(color, 0.f); }
  explicit IPattern(EPatternType type) : mType(type) {}

  static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2,
                                       std::initializer_list<IColorStop> stops = {})
  {
    IPattern p(EPatternType::Linear);
    p.mX1 = x1;
    p.mY1 = y1;
    p.mX2 = x2;
    p.mY2 = y2;
    for (const IColorStop& s : stops)
      p.AddStop(s.mColor, s.mOffset);
    return p;
  }
  static IPattern CreateRadialGradient(float cx, float cy, float r, std::initializer_list<IColorStop> stops = {})
  {
    IPattern p(EPatternType::Radial);
    p.mX1 = cx;
    p.mY1 = cy;
    p.mR = r;
    for (const IColorStop& s : stops)
      p.AddStop(s.mColor, s.mOffset);
    return p;
  }

  // Stops beyond kMaxStops are ignored.
  void AddStop(const IColor& color, float offset)
  {
    if (mNStops < kMaxStops) mStops[static_cast<size_t>(mNStops++)] = IColorStop(color, offset);
  }
  int NStops() const { return mNStops; }
  const IColorStop& GetStop(int i) const { return mStops[static_cast<size_t>(i)]; }
};

enum class EFillRule
{
  Winding,
  EvenOdd,
};

enum class ELineCap
{
  Butt,
  Round,
  Square,
};

enum class ELineJoin
{
  Miter,
  Round,
  Bevel,
};

struct IFillOptions
{
  EFillRule mFillRule = EFillRule::Winding;
  bool mPreserve = false; // keep the path after filling
  // Anti-alias by the exact area of every pixel that the path covers, with our own scan conversion where the back
  // end can (long curves drawn every frame cost several times less); edges come out within a few levels of the
  // drawing library's own.
  bool mAreaCoverage = false;
};

struct IStrokeOptions
{
  ELineJoin mJoinOption = ELineJoin::Miter;
  ELineCap mCapOption = ELineCap::Butt;
  float mMiterLimit = 10.f;
  bool mPreserve = false;
  std::array<float, 8> mDash{};
  int mDashCount = 0; // 0: solid line
  float mDashOffset = 0.f;
  bool mAreaCoverage = false; // as IFillOptions::mAreaCoverage, for butt-capped, mitred or bevelled solid lines
};

// Colour roles of a vector control's style.
enum EVColor
{
  kBG,
  kFG,
  kPR,
  kFR,
  kHL,
  kSH,
  kX1,
  kX2,
  kX3,
  kNumVColors
};

struct IVColorSpec
{
  std::array<IColor, kNumVColors> mColors{COLOR_TRANSPARENT, COLOR_MID_GRAY,      COLOR_LIGHT_GRAY,
                                          COLOR_DARK_GRAY,   IColor(25, 0, 0, 0), IColor(60, 0, 0, 0),
                                          COLOR_RED,         COLOR_GREEN,         COLOR_BLUE};

  IVColorSpec() = default;
  IVColorSpec(std::initializer_list<IColor> colors)
  {
    size_t i = 0;
    for (const IColor& c : colors)
      if (i < mColors.size()) mColors[i++] = c;
  }
  const IColor& GetColor(EVColor c) const { return mColors[static_cast<size_t>(c)]; }
};

// Style of a vector control: what it shows, its colours, texts and shape.
struct IVStyle
{
  bool showLabel = true;
  bool showValue = true;
  IVColorSpec colorSpec;
  IText labelText = DefaultLabelText();
  IText valueText = DefaultValueText();
  bool hideCursor = true;
  bool drawFrame = true;
  bool drawShadows = true;
  bool emboss = false;
  float roundness = 0.f; // 0-1 of half the shorter side
  float frameThickness = 1.f;
  float shadowOffset = 3.f;
  float widgetFrac = 1.f; // share of the control's area the widget takes
  float angle = 0.f;

  IVStyle() = default;
  IVStyle(bool label, bool value, const IVColorSpec& colors = {}, const IText& lText = DefaultLabelText(),
          const IText& vText = DefaultValueText())
      : showLabel(label), showValue(value), colorSpec(colors), labelText(lText), valueText(vText)
  {
  }
  const IColor& GetColor(EVColor c) const { return colorSpec.GetColor(c); }
  static IText DefaultLabelText() { return IText(14.f, COLOR_BLACK, nullptr, EAlign::Center, EVAlign::Top); }
  static IText DefaultValueText() { return IText(14.f, COLOR_BLACK, nullptr, EAlign::Center, EVAlign::Bottom); }
};

inline const IVStyle DEFAULT_STYLE{};

constexpr int kNoValIdx = -1;

// Resizer behaviour of the editor's corner grip: change the size in pixels or the draw scale.
enum class EUIResizerMode
{
  Scale,
  Size,
};
