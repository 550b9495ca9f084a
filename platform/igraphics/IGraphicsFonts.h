#pragma once
// Process-wide registry of the fonts loaded by IGraphics::LoadFont, as Cairo font faces (FreeType).
// Thread-safe.

#include <string>

typedef struct _cairo_font_face cairo_font_face_t;

namespace IGraphicsFonts
{
// Finds fileName in folder (or folder/fonts), else maps the known names to the installed fonts:
// Roboto-Regular.ttf to Roboto, verdana.ttf to DejaVu Sans and verdanab.ttf to DejaVu Sans Bold.
// Returns whether the font could be loaded; loading an id again keeps the first font.
bool Load(const std::string& fontID, const std::string& fileName, const std::string& folder);
// The face for fontID; DejaVu Sans (or Cairo's default) for an id never loaded. Owned by the registry.
cairo_font_face_t* Get(const std::string& fontID);
// Path a file name resolves to, empty when none exists.
std::string Resolve(const std::string& fileName, const std::string& folder);
} // namespace IGraphicsFonts
