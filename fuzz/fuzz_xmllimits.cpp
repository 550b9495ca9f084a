// Compares the limit scan with TinyXML itself: for any text, the nesting TinyXML reaches must never be deeper than
// the scan says, so that a text the scan passes can never take TinyXML deeper than the limit. Inputs are kept short
// enough that TinyXML's own recursion stays well inside this thread's stack.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tinyxml.h>

#include "services/XMLLimits.h"

namespace
{
int TreeDepth(const TiXmlNode* node)
{
  int deepest = 0;
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
  {
    const int depth = TreeDepth(child);
    deepest = depth > deepest ? depth : deepest;
  }
  return deepest + (node->ToElement() ? 1 : 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  const int depth = TreeDepth(&doc);
  if (depth > 0 && XMLWithinParserLimits(text.data(), text.size(), depth - 1, INT_MAX)) std::abort();
  return 0;
}
