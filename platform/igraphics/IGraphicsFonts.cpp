#include "platform/igraphics/IGraphicsFonts.h"

#include "platform/os/TextEncoding.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace
{
constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kRobotoCandidates[] = {
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
    "/usr/share/fonts/truetype/roboto/hinted/Roboto-Regular.ttf",
    "/usr/share/fonts/truetype/roboto/Roboto-Regular.ttf",
};

using IGraphicsFonts::Font;

struct Registry
{
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<std::string, Font> fonts; // nodes stay where they are: callers keep pointers to the fonts
  Font fallback;
  bool fallbackTried = false;
};

Registry& GetRegistry()
{
  // Lives for the whole process: Cairo may hold the faces until exit.
  static Registry* registry = new Registry();
  return *registry;
}

bool FileExists(const std::string& path)
{
  struct stat st
  {
  };
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s)
{
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Loads the font in path into font; false, with font untouched, when it cannot be loaded.
bool CreateFont(Registry& reg, const std::string& path, Font& font)
{
  if (!reg.library && FT_Init_FreeType(&reg.library) != 0) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(reg.library, path.c_str(), 0, &face) != 0) return false;
  font.family = face->family_name ? face->family_name : "";
  font.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  font.coverage.assign(0x10000 / 64, 0);
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
    if (c < 0x10000) font.coverage[c >> 6] |= uint64_t{1} << (c & 63);
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  static const cairo_user_data_key_t key{};
  if (cairo_font_face_set_user_data(cf, &key, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
      CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    return false;
  }
  font.face = cf;
  return true;
}

// Whether a character of this code point, with a glyph, shows as it is read when drawn on its own left of the next:
// the scripts that need no shaping and run left to right, and their punctuation and symbols. Combining marks, joiners,
// direction marks and isolates, and every other script need shaping (or the bidirectional algorithm).
bool StandsAlone(char32_t c)
{
  struct Range
  {
    char32_t first, end;
  };
  static constexpr Range kRanges[] = {
      {0x0000, 0x0300}, // ASCII, Latin-1, Latin Extended-A and -B, IPA, spacing modifiers (not the combining marks)
      {0x0370, 0x0483}, // Greek and Coptic, Cyrillic (not the Cyrillic combining marks)
      {0x048A, 0x0590}, // Cyrillic, Cyrillic Supplement, Armenian
      {0x1E00, 0x2000}, // Latin Extended Additional, Greek Extended
      {0x2000, 0x200B}, // spaces
      {0x2010, 0x2028}, // dashes, quotes, bullets, ellipsis
      {0x202F, 0x205F}, // narrow no-break space, per mille, primes, ...
      {0x2070, 0x20D0}, // super- and subscripts, currency
      {0x2100, 0x2C00}, // letter-like symbols, arrows, mathematical operators, technical and other symbols
  };
  for (const Range& r : kRanges)
    if (c >= r.first && c < r.end) return true;
  return false;
}
} // namespace

namespace IGraphicsFonts
{
std::string Resolve(const std::string& fileName, const std::string& folder)
{
  if (!folder.empty())
  {
    if (FileExists(folder + "/" + fileName)) return folder + "/" + fileName;
    if (FileExists(folder + "/fonts/" + fileName)) return folder + "/fonts/" + fileName;
  }
  const std::string lower = Lower(fileName);
  if (lower == "roboto-regular.ttf")
  {
    for (const char* p : kRobotoCandidates)
      if (FileExists(p)) return p;
  }
  if (lower == "verdana.ttf" && FileExists(std::string(kDejaVuDir) + "DejaVuSans.ttf"))
    return std::string(kDejaVuDir) + "DejaVuSans.ttf";
  if (lower == "verdanab.ttf" && FileExists(std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf"))
    return std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf";
  if (FileExists(std::string(kDejaVuDir) + fileName)) return std::string(kDejaVuDir) + fileName;
  if (FileExists(fileName)) return fileName;
  return {};
}

bool Load(const std::string& fontID, const std::string& fileName, const std::string& folder)
{
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (reg.fonts.count(fontID)) return true;
  const std::string path = Resolve(fileName, folder);
  if (path.empty()) return false;
  Font font;
  if (!CreateFont(reg, path, font)) return false;
  reg.fonts.emplace(fontID, std::move(font));
  return true;
}

const Font* Find(const std::string& fontID)
{
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (auto it = reg.fonts.find(fontID); it != reg.fonts.end()) return &it->second;
  if (!reg.fallbackTried)
  {
    reg.fallbackTried = true;
    CreateFont(reg, std::string(kDejaVuDir) + "DejaVuSans.ttf", reg.fallback);
  }
  return reg.fallback.face ? &reg.fallback : nullptr;
}

cairo_font_face_t* Get(const std::string& fontID)
{
  const Font* font = Find(fontID);
  return font ? font->face : nullptr;
}

bool DrawsAsItStands(const Font& font, const char* str)
{
  const std::string_view text(str);
  for (size_t pos = 0; pos < text.size();)
  {
    const char32_t c = os::NextCodePoint(text, pos);
    if (c < 0x20) continue; // as Cairo has always drawn them
    if (!StandsAlone(c) || !font.Covers(c)) return false;
  }
  return true;
}
} // namespace IGraphicsFonts
