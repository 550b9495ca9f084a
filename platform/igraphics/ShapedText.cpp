#include "platform/igraphics/ShapedText.h"

#include "platform/igraphics/IGraphicsFonts.h"
#include "platform/igraphics/IGraphicsStructs.h"

#include <dlfcn.h>
#include <pango/pangocairo.h>

namespace
{
// Pango registers its object types with GLib's type system, which stays in the process; were Pango unloaded with the
// last module that uses it, a module loaded later would find its types registered by code that is gone. So once used,
// Pango stays loaded, as GLib itself does.
void KeepPangoLoaded()
{
  static void* const* const kept = []
  {
    static void* handles[3];
    int i = 0;
    for (const char* lib : {"libpango-1.0.so.0", "libpangoft2-1.0.so.0", "libpangocairo-1.0.so.0"})
      handles[i++] = dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return handles;
  }();
  (void)kept;
}
} // namespace

ShapedText::~ShapedText()
{
  if (mLayout) g_object_unref(mLayout);
  if (mContext) g_object_unref(mContext);
  if (mFontMap) g_object_unref(mFontMap);
}

PangoLayout* ShapedText::Layout(const IText& text, const char* str)
{
  if (!mLayout)
  {
    KeepPangoLoaded();
    mFontMap = pango_cairo_font_map_new();
    mContext = pango_font_map_create_context(mFontMap);
    // As Cairo's plain text is drawn (IGraphicsCairo::SetupContext): grey anti-aliasing, no hinting, glyphs placed
    // where their advances put them rather than on whole pixels, so that the width measured is the width drawn at
    // any scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(mContext, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(mContext, FALSE);
    mLayout = pango_layout_new(mContext);
    // One line: a line break in a name is drawn as the font draws it, as in the editor's other texts.
    pango_layout_set_single_paragraph_mode(mLayout, TRUE);
  }
  if (mLaidOutFont != text.mFont || mLaidOutSize != text.mSize)
  {
    const IGraphicsFonts::Font* font = IGraphicsFonts::Find(text.mFont);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font ? font->family.c_str() : "DejaVu Sans");
    pango_font_description_set_weight(desc, font && font->bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font && font->italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The style's size is the font's em in editor pixels, as Cairo's font size is.
    pango_font_description_set_absolute_size(desc, static_cast<double>(text.mSize) * PANGO_SCALE);
    pango_layout_set_font_description(mLayout, desc);
    pango_font_description_free(desc);
    mLaidOutFont = text.mFont;
    mLaidOutSize = text.mSize;
    mLaidOutText.clear();
    pango_layout_set_text(mLayout, "", 0);
  }
  if (mLaidOutText != str)
  {
    mLaidOutText = str;
    pango_layout_set_text(mLayout, str, -1);
  }
  return mLayout;
}

float ShapedText::Measure(const IText& text, const char* str)
{
  PangoRectangle logical;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(Layout(text, str), 0), nullptr, &logical);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

void ShapedText::Draw(cairo_t* cr, const IText& text, const char* str, double x, double y)
{
  PangoLayoutLine* line = pango_layout_get_line_readonly(Layout(text, str), 0);
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  // The line's origin is on its baseline; its logical box starts logical.x from it.
  cairo_move_to(cr, x - static_cast<double>(logical.x) / PANGO_SCALE, y);
  pango_cairo_show_layout_line(cr, line);
}

int ShapedText::MissingGlyphs(const IText& text, const char* str)
{
  return pango_layout_get_unknown_glyphs_count(Layout(text, str));
}
