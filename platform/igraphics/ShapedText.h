#pragma once
// Text in any script the system has fonts for: laid out by Pango (fontconfig's font fallback, HarfBuzz's shaping, the
// Unicode bidirectional algorithm) and drawn with Cairo. The editor's own texts, which its fonts draw as they stand
// (IGraphicsFonts::DrawsAsItStands), keep Cairo's plain text drawing and its pictures; text of people (a preset or
// file name in Japanese, Arabic or Devanagari, a path) that they do not draw comes here, in the editor's font where
// that has the glyphs and in the system's fonts for the rest. One per editor, used on its thread only (Pango's
// objects are not shared between threads).

#include <string>

typedef struct _cairo cairo_t;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
struct IText;

class ShapedText
{
public:
  ShapedText() = default;
  ~ShapedText();
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;

  // Width of str (UTF-8, one line) in the style's font and size, in editor pixels: the advance the drawing takes.
  float Measure(const IText& text, const char* str);
  // Draws str on cr in cr's source, its left edge at x and its baseline at y (editor pixels, cr's transformation);
  // a text that runs right to left starts at the right end of the same width.
  void Draw(cairo_t* cr, const IText& text, const char* str, double x, double y);
  // Characters of str that no font of the system has a glyph for (drawn as boxes holding the character's number).
  int MissingGlyphs(const IText& text, const char* str);

private:
  // The layout of str in the style, laid out anew only when the text or the style changed since the last call.
  PangoLayout* Layout(const IText& text, const char* str);

  PangoFontMap* mFontMap = nullptr;
  PangoContext* mContext = nullptr;
  PangoLayout* mLayout = nullptr;
  std::string mLaidOutText, mLaidOutFont;
  float mLaidOutSize = 0.f;
};
