// The message box of a window back end: drawn over the editor by this layer, modal, with the buttons of its type.

#include "platform/igraphics/IGraphics.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kBoxFont = "DejaVu Sans";
constexpr const char* kBoxBoldFont = "DejaVu Sans Bold";
constexpr float kTextSize = 13.f, kCaptionSize = 14.f, kLineHeight = 17.f;
constexpr float kPad = 14.f, kCaptionHeight = 26.f, kButtonW = 84.f, kButtonH = 26.f, kButtonGap = 8.f;
constexpr float kMargin = 20.f, kMinBoxW = 280.f, kMaxBoxW = 560.f;

struct Button
{
  const char* label;
  EMsgBoxResult result;
};

// The buttons of a type, left to right; the first answers Return, the last Escape and a closed window.
std::vector<Button> ButtonsOf(EMsgBoxType type)
{
  switch (type)
  {
  case kMB_OKCANCEL:
    return {{"OK", kOK}, {"Cancel", kCANCEL}};
  case kMB_YESNOCANCEL:
    return {{"Yes", kYES}, {"No", kNO}, {"Cancel", kCANCEL}};
  case kMB_YESNO:
    return {{"Yes", kYES}, {"No", kNO}};
  case kMB_OK:
  default:
    return {{"OK", kOK}};
  }
}

IText BoxText()
{
  return IText(kTextSize, IColor(255, 225, 225, 225), kBoxFont, EAlign::Near, EVAlign::Top);
}
} // namespace

EMsgBoxResult IGraphics::RunModalMessageBox(const char* text, const char* caption, EMsgBoxType type)
{
  LoadFont(kBoxFont, "DejaVuSans.ttf");
  LoadFont(kBoxBoldFont, "DejaVuSans-Bold.ttf");
  // A box shown from inside another one's wait (a timer that posts again) waits its turn behind it: answered as
  // closed, never stacked.
  if (mMessageBox) return ButtonsOf(type).back().result;
  mMessageBox = MessageBoxState{text ? text : "", caption ? caption : "", type, std::nullopt, -1};
  RequestRedraw();
  while (!mMessageBox->result && PumpModalEvents())
  {
  }
  const EMsgBoxResult result = mMessageBox->result.value_or(ButtonsOf(type).back().result);
  mMessageBox.reset();
  SetAllControlsDirty();
  RequestRedraw();
  return result;
}

IRECT IGraphics::MessageBoxPanel(std::vector<std::string>* linesOut) const
{
  if (!mMessageBox) return IRECT();
  const float editorW = static_cast<float>(mWidth), editorH = static_cast<float>(mHeight);
  const float maxTextW = std::max(40.f, std::min(kMaxBoxW, editorW - 2.f * kMargin) - 2.f * kPad);
  const IText style = BoxText();
  auto width = [&](const std::string& s)
  {
    IRECT r;
    return const_cast<IGraphics*>(this)->MeasureText(style, s.c_str(), r);
  };
  // Paragraphs split at line breaks, wrapped at spaces to the widest line the editor allows; a word wider than
  // that stays whole on its own line.
  std::vector<std::string> lines;
  const std::string& text = mMessageBox->text;
  size_t start = 0;
  while (start <= text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    std::string line;
    size_t pos = 0;
    while (pos <= paragraph.size())
    {
      size_t space = paragraph.find(' ', pos);
      if (space == std::string::npos) space = paragraph.size();
      const std::string word = paragraph.substr(pos, space - pos);
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && width(candidate) > maxTextW)
      {
        lines.push_back(line);
        line = word;
      }
      else
        line = candidate;
      pos = space + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  // A text that ends with a line break has no last empty line to show.
  while (lines.size() > 1 && lines.back().empty())
    lines.pop_back();

  float textW = 0.f;
  for (const std::string& l : lines)
    textW = std::max(textW, width(l));
  const float nButtons = static_cast<float>(ButtonsOf(mMessageBox->type).size());
  const float buttonsW = nButtons * kButtonW + (nButtons - 1.f) * kButtonGap;
  const float boxW = std::min(std::max({textW + 2.f * kPad, buttonsW + 2.f * kPad, kMinBoxW}), editorW);
  const float boxH = std::min(kCaptionHeight + kPad + static_cast<float>(lines.size()) * kLineHeight + kPad +
                                  kButtonH + kPad,
                              editorH);
  if (linesOut) *linesOut = std::move(lines);
  const float l = std::floor((editorW - boxW) / 2.f), t = std::floor((editorH - boxH) / 2.f);
  return IRECT(l, t, l + boxW, t + boxH);
}

int IGraphics::NMessageBoxButtons() const
{
  return mMessageBox ? static_cast<int>(ButtonsOf(mMessageBox->type).size()) : 0;
}

IRECT IGraphics::GetMessageBoxButtonRect(int i) const
{
  const int n = NMessageBoxButtons();
  if (i < 0 || i >= n) return IRECT();
  const IRECT panel = MessageBoxPanel();
  // Right-aligned in the bottom row, the first button leftmost.
  const float right = panel.R - kPad - static_cast<float>(n - 1 - i) * (kButtonW + kButtonGap);
  const float bottom = panel.B - kPad;
  return IRECT(right - kButtonW, bottom - kButtonH, right, bottom);
}

void IGraphics::DrawMessageBoxOverlay()
{
  std::vector<std::string> lines;
  const IRECT panel = MessageBoxPanel(&lines);
  FillRect(IColor(150, 0, 0, 0), GetBounds());
  FillRect(IColor(90, 0, 0, 0), panel.GetTranslated(4.f, 4.f));
  FillRoundRect(IColor(255, 36, 38, 42), panel, 5.f);
  DrawRoundRect(IColor(255, 90, 94, 100), panel, 5.f);
  const IRECT captionRow(panel.L, panel.T, panel.R, panel.T + kCaptionHeight);
  FillRoundRect(IColor(255, 52, 55, 60), captionRow, 5.f);
  const IText caption(kCaptionSize, COLOR_WHITE, kBoxBoldFont, EAlign::Near, EVAlign::Middle);
  DrawText(caption, mMessageBox->caption.c_str(), captionRow.GetReducedFromLeft(kPad));

  const IText style = BoxText();
  const float textBottom = panel.B - kPad - kButtonH - kPad;
  float y = captionRow.B + kPad;
  for (const std::string& line : lines)
  {
    if (y + kLineHeight > textBottom + 0.5f) break; // what the editor cannot hold is left out
    DrawText(style, line.c_str(), IRECT(panel.L + kPad, y, panel.R - kPad, y + kLineHeight));
    y += kLineHeight;
  }

  const std::vector<Button> buttons = ButtonsOf(mMessageBox->type);
  const IText label(kTextSize, COLOR_WHITE, kBoxFont, EAlign::Center, EVAlign::Middle);
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
  {
    const IRECT r = GetMessageBoxButtonRect(i);
    FillRoundRect(i == mMessageBox->hover ? IColor(255, 60, 120, 200) : IColor(255, 62, 66, 72), r, 3.f);
    DrawRoundRect(IColor(255, 110, 114, 120), r, 3.f);
    DrawText(label, buttons[static_cast<size_t>(i)].label, r);
  }
}

void IGraphics::MessageBoxMouseDown(float x, float y)
{
  const std::vector<Button> buttons = ButtonsOf(mMessageBox->type);
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
    if (GetMessageBoxButtonRect(i).Contains(x, y)) mMessageBox->result = buttons[static_cast<size_t>(i)].result;
  RequestRedraw();
}

void IGraphics::MessageBoxMouseOver(float x, float y)
{
  int hover = -1;
  for (int i = 0; i < NMessageBoxButtons(); ++i)
    if (GetMessageBoxButtonRect(i).Contains(x, y)) hover = i;
  if (hover != mMessageBox->hover)
  {
    mMessageBox->hover = hover;
    RequestRedraw();
  }
}

bool IGraphics::MessageBoxKeyDown(EKey key)
{
  const std::vector<Button> buttons = ButtonsOf(mMessageBox->type);
  if (key == EKey::Return)
    mMessageBox->result = buttons.front().result;
  else if (key == EKey::Escape)
    mMessageBox->result = buttons.back().result;
  else
    return false;
  RequestRedraw();
  return true;
}
