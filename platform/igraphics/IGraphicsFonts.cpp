#include "platform/igraphics/IGraphicsFonts.h"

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

struct Registry
{
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<std::string, cairo_font_face_t*> faces;
  cairo_font_face_t* fallback = nullptr;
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

cairo_font_face_t* CreateFace(Registry& reg, const std::string& path)
{
  if (!reg.library && FT_Init_FreeType(&reg.library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(reg.library, path.c_str(), 0, &face) != 0) return nullptr;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  static const cairo_user_data_key_t key{};
  if (cairo_font_face_set_user_data(cf, &key, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
      CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    return nullptr;
  }
  return cf;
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
  if (reg.faces.count(fontID)) return true;
  const std::string path = Resolve(fileName, folder);
  if (path.empty()) return false;
  cairo_font_face_t* face = CreateFace(reg, path);
  if (!face) return false;
  reg.faces[fontID] = face;
  return true;
}

cairo_font_face_t* Get(const std::string& fontID)
{
  Registry& reg = GetRegistry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (auto it = reg.faces.find(fontID); it != reg.faces.end()) return it->second;
  if (!reg.fallbackTried)
  {
    reg.fallbackTried = true;
    reg.fallback = CreateFace(reg, std::string(kDejaVuDir) + "DejaVuSans.ttf");
  }
  return reg.fallback;
}
} // namespace IGraphicsFonts
