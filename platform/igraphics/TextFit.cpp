#include "platform/igraphics/TextFit.h"

#include <vector>

#include "platform/igraphics/IGraphics.h"

namespace
{
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The characters of a UTF-8 text, each as its bytes (a stray continuation byte stays with the one before).
std::vector<std::string> Characters(const std::string& s)
{
  std::vector<std::string> chars;
  for (char c : s)
  {
    if (chars.empty() || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
      chars.emplace_back(1, c);
    else
      chars.back().push_back(c);
  }
  return chars;
}

float Width(IGraphics& g, const IText& text, const std::string& s)
{
  IRECT measured;
  return g.MeasureText(text, s.c_str(), measured);
}

// The byte offsets inside word (after its first character, before its end) where it may be broken: after a path
// separator, or, with anywhere, after any character.
std::vector<size_t> BreaksIn(const std::string& word, bool anywhere)
{
  std::vector<size_t> breaks;
  for (size_t i = 1; i < word.size(); ++i)
  {
    const bool charStart = (static_cast<unsigned char>(word[i]) & 0xC0) != 0x80;
    if (charStart && (anywhere || word[i - 1] == '/' || word[i - 1] == '\\')) breaks.push_back(i);
  }
  return breaks;
}

// The last of breaks (increasing offsets into word) at which head and the part of word before it fit maxWidth, or
// 0 for none. Widths grow with the part kept, so halving finds it.
size_t LastFittingBreak(IGraphics& g, const IText& text, const std::string& head, const std::string& word,
                        const std::vector<size_t>& breaks, float maxWidth)
{
  size_t fitting = 0, beyond = breaks.size();
  while (fitting < beyond)
  {
    const size_t mid = (fitting + beyond) / 2;
    if (Width(g, text, head + word.substr(0, breaks[mid])) <= maxWidth)
      fitting = mid + 1;
    else
      beyond = mid;
  }
  return fitting == 0 ? 0 : breaks[fitting - 1];
}

// Appends the lines of one paragraph (no line breaks in it) to lines.
void WrapParagraph(IGraphics& g, const IText& text, const std::string& paragraph, float maxWidth,
                   std::vector<std::string>& lines)
{
  auto fits = [&](const std::string& s) { return Width(g, text, s) <= maxWidth; };
  std::string line;
  size_t pos = 0;
  while (pos <= paragraph.size())
  {
    size_t space = paragraph.find(' ', pos);
    if (space == std::string::npos) space = paragraph.size();
    std::string word = paragraph.substr(pos, space - pos);
    pos = space + 1;
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (fits(candidate))
    {
      line = candidate;
      continue;
    }
    if (!line.empty() && fits(word))
    {
      lines.push_back(line);
      line = word;
      continue;
    }
    // Wider than a line: broken into pieces, each as long as its line lets it be.
    std::string head = line.empty() ? std::string() : line + " ";
    while (!fits(head + word))
    {
      size_t cut = LastFittingBreak(g, text, head, word, BreaksIn(word, false), maxWidth);
      if (cut == 0 && !head.empty())
      {
        // No separator leaves room on this line: the word starts the next one.
        lines.push_back(line);
        head.clear();
        continue;
      }
      if (cut == 0) cut = LastFittingBreak(g, text, head, word, BreaksIn(word, true), maxWidth);
      if (cut == 0)
      {
        // Not even one character fits: one goes on each line, so that the text still moves on.
        const std::vector<size_t> any = BreaksIn(word, true);
        if (any.empty()) break;
        cut = any.front();
      }
      lines.push_back(head + word.substr(0, cut));
      head.clear();
      word.erase(0, cut);
    }
    line = head + word;
  }
  lines.push_back(line);
}
} // namespace

FittedText FitText(IGraphics& g, IText text, const char* str, float maxWidth)
{
  FittedText fitted{text, str ? str : ""};
  const float width = Width(g, text, fitted.str);
  if (width <= maxWidth || maxWidth <= 0.f) return fitted;
  if (width * kMinTextShrink <= maxWidth)
  {
    fitted.style.mSize *= maxWidth / width;
    return fitted;
  }
  // At the smallest readable size: keep as many characters as fit, split evenly around the ellipsis, at least
  // the first and the last.
  fitted.style.mSize *= kMinTextShrink;
  const std::vector<std::string> chars = Characters(fitted.str);
  const size_t n = chars.size();
  for (size_t keep = n - 1; n > 2 && keep >= 2; --keep)
  {
    const size_t head = (keep + 1) / 2, tail = keep - head;
    std::string s;
    for (size_t i = 0; i < head; ++i)
      s += chars[i];
    s += kEllipsis;
    for (size_t i = n - tail; i < n; ++i)
      s += chars[i];
    const float w = Width(g, fitted.style, s);
    if (w <= maxWidth || keep == 2)
    {
      // Two characters and the ellipsis still too wide: smaller still, never fewer characters.
      if (w > maxWidth && w > 0.f) fitted.style.mSize *= maxWidth / w;
      fitted.str = s;
      return fitted;
    }
  }
  // One or two characters: only the size can give.
  if (const float w = Width(g, fitted.style, fitted.str); w > maxWidth) fitted.style.mSize *= maxWidth / w;
  return fitted;
}

void DrawFittedText(IGraphics& g, const IText& text, const char* str, const IRECT& box, const IBlend* blend)
{
  const FittedText fitted = FitText(g, text, str, box.W());
  g.DrawText(fitted.style, fitted.str.c_str(), box, blend);
}

std::vector<std::string> WrapText(IGraphics& g, const IText& text, const std::string& str, float maxWidth)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= str.size())
  {
    size_t end = str.find('\n', start);
    if (end == std::string::npos) end = str.size();
    WrapParagraph(g, text, str.substr(start, end - start), maxWidth, lines);
    start = end + 1;
  }
  return lines;
}

std::string CutWithEllipsis(IGraphics& g, const IText& text, const std::string& str, float maxWidth)
{
  const std::vector<std::string> chars = Characters(str);
  // The most characters that fit before the ellipsis, found by halving: widths grow with the characters kept.
  auto withEllipsis = [&](size_t keep)
  {
    std::string s;
    for (size_t i = 0; i < keep; ++i)
      s += chars[i];
    // The ellipsis follows the last word shown, not the space after it.
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s + kEllipsis;
  };
  size_t fitting = 0, beyond = chars.size() + 1;
  while (fitting + 1 < beyond)
  {
    const size_t mid = (fitting + beyond) / 2;
    if (Width(g, text, withEllipsis(mid)) <= maxWidth)
      fitting = mid;
    else
      beyond = mid;
  }
  return withEllipsis(fitting);
}
