#pragma once
// Process-wide registry of the fonts loaded by IGraphics::LoadFont, as Cairo font faces (FreeType).
// Thread-safe.

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;

namespace IGraphicsFonts
{
// A loaded font. Never freed nor changed once loaded: callers keep the pointer without a lock.
struct Font
{
  cairo_font_face_t* face = nullptr;
  // As fontconfig knows the same font, for text laid out by the system's fallback and shaping (ShapedText).
  std::string family;
  bool bold = false, italic = false;
  // The characters of the Basic Multilingual Plane the font has glyphs for, a bit each.
  std::vector<uint64_t> coverage;
  bool Covers(char32_t c) const { return c < 0x10000 && (coverage[c >> 6] >> (c & 63) & 1u); }
};

// Finds fileName in folder (or folder/fonts), else maps the known names to the installed fonts:
// Roboto-Regular.ttf to Roboto, verdana.ttf to DejaVu Sans and verdanab.ttf to DejaVu Sans Bold.
// Returns whether the font could be loaded; loading an id again keeps the first font.
bool Load(const std::string& fontID, const std::string& fileName, const std::string& folder);
// The font for fontID; DejaVu Sans for an id never loaded; null when not even that could be loaded.
const Font* Find(const std::string& fontID);
// The face of Find(fontID), or null. Owned by the registry.
cairo_font_face_t* Get(const std::string& fontID);
// Path a file name resolves to, empty when none exists.
std::string Resolve(const std::string& fileName, const std::string& folder);

// Whether Cairo's plain text drawing (one glyph of font after the other, left to right) shows str as it is read: the
// font has a glyph for every character, and every character is of a script that needs no shaping and runs left to
// right (Latin, Greek, Cyrillic, Armenian, their punctuation and symbols; control characters draw as they always
// have). Anything else (another script, a combining mark, a joiner or direction mark, a character the font lacks)
// needs the system's font fallback and shaping. str is UTF-8 (the editor makes it so before drawing).
bool DrawsAsItStands(const Font& font, const char* str);
} // namespace IGraphicsFonts
