#include "services/XMLLimits.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
constexpr size_t kStop = static_cast<size_t>(-1);

// The character classes of TinyXML's legacy encoding (the one every reader here asks for), through the same C
// library calls, so that both agree under any locale.
bool IsWhite(char c)
{
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\n' || c == '\r';
}
bool IsNameStart(char c)
{
  const auto u = static_cast<unsigned char>(c);
  return (u < 127 ? std::isalpha(u) != 0 : true) || c == '_';
}
bool IsNameChar(char c)
{
  const auto u = static_cast<unsigned char>(c);
  return (u < 127 ? std::isalnum(u) != 0 : true) || c == '_' || c == '-' || c == '.' || c == ':';
}
int Lower(char c)
{
  return std::tolower(static_cast<unsigned char>(c));
}
bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads text the way TinyXML does: positions past the text read as the terminator, and a step that TinyXML fails
// returns kStop (TinyXML reads nothing after a failure).
class ParserMirror
{
public:
  ParserMirror(const char* text, size_t length) : mText(text, text ? strnlen(text, length) : 0) {}

  bool Within(int maxDepth, int maxAttributes)
  {
    mMaxDepth = maxDepth;
    mMaxAttributes = maxAttributes;
    size_t i = SkipWhite(0);
    while (At(i) == '<')
    {
      i = Node(i);
      if (mRefused) return false;
      // Inside elements: their content, then their end tags.
      while (i != kStop && !mOpen.empty())
      {
        i = Content(i);
        if (mRefused) return false;
      }
      if (i == kStop) return true;
      i = SkipWhite(i);
    }
    return true;
  }

private:
  char At(size_t i) const { return i < mText.size() ? mText[i] : '\0'; }

  size_t SkipWhite(size_t i) const
  {
    while (IsWhite(At(i)))
      ++i;
    return i;
  }

  bool Starts(size_t i, const char* tag, bool ignoreCase) const
  {
    if (At(i) == '\0') return false;
    for (; *tag; ++tag, ++i)
    {
      const char c = At(i);
      if (c == '\0' || (ignoreCase ? Lower(c) != Lower(*tag) : c != *tag)) return false;
    }
    return true;
  }

  // The position just after the first tag at or after i.
  size_t Past(size_t i, std::string_view tag) const
  {
    const size_t at = i < mText.size() ? mText.find(tag, i) : std::string_view::npos;
    return at == std::string_view::npos ? kStop : at + tag.size();
  }

  // An entity at i ('&'). A numeric one runs to the next ';' and is checked backwards only as far as its last 'x'
  // or '#': whatever lies before that, markup included, is taken into the entity.
  size_t Entity(size_t i) const
  {
    if (At(i + 1) == '#' && At(i + 2) != '\0')
    {
      const bool hex = At(i + 2) == 'x';
      if (hex && At(i + 3) == '\0') return kStop;
      const size_t end = Past(i + (hex ? 3 : 2), ";");
      if (end == kStop) return kStop;
      for (size_t k = end - 2; At(k) != (hex ? 'x' : '#'); --k)
        if (!(hex ? IsHexDigit(At(k)) : (At(k) >= '0' && At(k) <= '9'))) return kStop;
      return end;
    }
    for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
      if (Starts(i, named, false)) return i + std::strlen(named);
    return i + 1;
  }

  // Text with entities up to endTag; the position after endTag.
  size_t ReadText(size_t i, const char* endTag) const
  {
    while (At(i) != '\0' && !Starts(i, endTag, false))
    {
      i = At(i) == '&' ? Entity(i) : i + 1;
      if (i == kStop) return kStop;
    }
    if (At(i) != '\0') i += std::strlen(endTag);
    return At(i) != '\0' ? i : kStop;
  }

  // name = value, the value quoted with either quote (entities read) or unquoted (up to white space, '/' or '>').
  size_t Attribute(size_t i) const
  {
    i = SkipWhite(i);
    if (!IsNameStart(At(i))) return kStop;
    while (IsNameChar(At(i)))
      ++i;
    i = SkipWhite(i);
    if (At(i) != '=') return kStop;
    i = SkipWhite(i + 1);
    const char c = At(i);
    if (c == '\'') return ReadText(i + 1, "'");
    if (c == '"') return ReadText(i + 1, "\"");
    if (c == '\0') return kStop;
    for (; At(i) != '\0' && !IsWhite(At(i)) && At(i) != '/' && At(i) != '>'; ++i)
      if (At(i) == '\'' || At(i) == '"') return kStop;
    return i;
  }

  // A declaration, read wherever it appears: its version, encoding and standalone values are attributes whose
  // quoted values may hold '>' and markup.
  size_t Declaration(size_t i) const
  {
    i += 5;
    while (At(i) != '\0')
    {
      if (At(i) == '>') return i + 1;
      i = SkipWhite(i);
      if (Starts(i, "version", true) || Starts(i, "encoding", true) || Starts(i, "standalone", true))
      {
        i = Attribute(i);
        if (i == kStop) return kStop;
      }
      else
      {
        while (At(i) != '\0' && At(i) != '>' && !IsWhite(At(i)))
          ++i;
      }
    }
    return kStop;
  }

  // An element's start tag at i; an element that is not empty is left open.
  size_t Element(size_t i)
  {
    if (static_cast<int>(mOpen.size()) + 1 > mMaxDepth)
    {
      mRefused = true;
      return kStop;
    }
    const size_t nameStart = i + 1;
    i = nameStart;
    while (IsNameChar(At(i)))
      ++i;
    const std::pair<size_t, size_t> name(nameStart, i - nameStart);
    int attributes = 0;
    while (At(i) != '\0')
    {
      i = SkipWhite(i);
      if (At(i) == '\0') return kStop;
      if (At(i) == '/') return At(i + 1) == '>' ? i + 2 : kStop;
      if (At(i) == '>')
      {
        mOpen.push_back(name);
        return i + 1;
      }
      if (++attributes > mMaxAttributes)
      {
        mRefused = true;
        return kStop;
      }
      i = Attribute(i);
      if (i == kStop) return kStop;
    }
    return kStop;
  }

  // The construct that begins at i ('<'), chosen as TinyXML chooses it.
  size_t Node(size_t i)
  {
    if (Starts(i, "<?xml", true)) return Declaration(i);
    if (Starts(i, "<!--", false)) return Past(i + 4, "-->");
    if (Starts(i, "<![CDATA[", false))
    {
      const size_t end = Past(i + 9, "]]>");
      return end == kStop || At(end) == '\0' ? kStop : end;
    }
    if (Starts(i, "<!", false)) return Past(i + 1, ">");
    if (IsNameStart(At(i + 1))) return Element(i);
    return Past(i + 1, ">");
  }

  // One step inside the innermost open element: text, a child construct, or its end tag.
  size_t Content(size_t i)
  {
    i = SkipWhite(i);
    if (At(i) == '\0') return kStop;
    if (At(i) != '<')
    {
      const size_t after = ReadText(i, "<");
      return after == kStop ? kStop : after - 1;
    }
    if (!Starts(i, "</", false)) return Node(i);
    const auto [nameStart, nameLength] = mOpen.back();
    if (mText.compare(i + 2, nameLength, mText.substr(nameStart, nameLength)) != 0) return kStop;
    i = SkipWhite(i + 2 + nameLength);
    if (At(i) != '>') return kStop;
    mOpen.pop_back();
    return i + 1;
  }

  std::string_view mText;
  std::vector<std::pair<size_t, size_t>> mOpen; // offset and length of each open element's name
  int mMaxDepth = 0;
  int mMaxAttributes = 0;
  bool mRefused = false;
};
} // namespace

bool XMLWithinParserLimits(const char* text, size_t length, int maxDepth, int maxAttributes)
{
  if (!text) return true;
  return ParserMirror(text, length).Within(maxDepth, maxAttributes);
}
