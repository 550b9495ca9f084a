// The message box of a window back end: drawn over the editor by this layer, modal for the editor (never for the
// host: no loop of its own), with the buttons of its type.

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/TextFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                        IMsgBoxCompletionHandlerFunc completion)
{
  text = text ? text : "";
  caption = caption ? caption : "";
  EMsgBoxResult result = kOK;
  if (mScript)
  {
    mScript->messageBoxes.push_back({text, caption, type});
    if (!mScript->messageBoxResults.empty())
    {
      result = mScript->messageBoxResults.front();
      mScript->messageBoxResults.pop_front();
    }
  }
  else if (IsInteractive() && IsContextReady())
  {
    LoadFont(kBoxFont, "DejaVuSans.ttf");
    LoadFont(kBoxBoldFont, "DejaVuSans-Bold.ttf");
    // Shown over the editor and answered by its own events: nothing here waits, so the host's loop runs on.
    mMessageBoxes.push_back(MessageBoxState{text, caption, type, std::move(completion), -1});
    SetAllControlsDirty();
    RequestRedraw();
    return kNoResult;
  }
  else
    std::fprintf(stderr, "[%s] %s\n", caption, text);
  if (completion) completion(result);
  return result;
}

void IGraphics::FinishMessageBox(EMsgBoxResult result)
{
  if (mMessageBoxes.empty()) return;
  IMsgBoxCompletionHandlerFunc completion = std::move(mMessageBoxes.front().completion);
  mMessageBoxes.pop_front();
  SetAllControlsDirty();
  RequestRedraw();
  // Last: the completion may show another box.
  if (completion) completion(result);
}

IGraphics::MessageBoxLayout IGraphics::LayOutMessageBox() const
{
  MessageBoxLayout layout;
  if (mMessageBoxes.empty()) return layout;
  const MessageBoxState& box = mMessageBoxes.front();
  IGraphics& self = const_cast<IGraphics&>(*this); // measuring draws nothing
  const float editorW = static_cast<float>(mWidth), editorH = static_cast<float>(mHeight);
  const float nButtons = static_cast<float>(ButtonsOf(box.type).size());
  const float buttonsW = nButtons * kButtonW + (nButtons - 1.f) * kButtonGap;
  const float fixedH = kCaptionHeight + kPad + kPad + kButtonH + kPad; // all but the text's lines
  // The box keeps its margins to the editor's edges; in an editor too small for its buttons and one line of text
  // they give way, so that the box still lies inside the editor.
  const float marginX = std::clamp((editorW - buttonsW - 2.f * kPad) / 2.f, 0.f, kMargin);
  const float marginY = std::clamp((editorH - fixedH - kLineHeight) / 2.f, 0.f, kMargin);
  const float roomW = editorW - 2.f * marginX, roomH = editorH - 2.f * marginY;
  const size_t maxLines = static_cast<size_t>(std::max(0.f, std::floor((roomH - fixedH) / kLineHeight + 1e-3f)));
  const IText style = BoxText();
  auto width = [&](const IText& t, const std::string& s)
  {
    IRECT r;
    return self.MeasureText(t, s.c_str(), r);
  };
  // Lines of a readable length; a text too tall for the editor at that length takes the editor's whole width
  // before it is cut.
  std::vector<std::string>& lines = layout.lines;
  float maxTextW = std::max(1.f, std::min(kMaxBoxW, roomW) - 2.f * kPad);
  auto wrap = [&]
  {
    lines = WrapText(self, style, box.text, maxTextW);
    // A text that ends with a line break has no last empty line to show.
    while (lines.size() > 1 && lines.back().empty())
      lines.pop_back();
  };
  wrap();
  if (lines.size() > maxLines && roomW - 2.f * kPad > maxTextW)
  {
    maxTextW = roomW - 2.f * kPad;
    wrap();
  }
  if (lines.size() > maxLines)
  {
    // Taller than the editor: the last line that shows ends in an ellipsis.
    lines.resize(maxLines);
    if (!lines.empty()) lines.back() = CutWithEllipsis(self, style, lines.back(), maxTextW);
  }

  float textW = 0.f;
  for (const std::string& l : lines)
    textW = std::max(textW, width(style, l));
  // A long caption (a file path) widens the box up to the editor's margins; what is still too wide is fitted as
  // every other text is: smaller, then shortened in its middle, so that both ends of a path stay readable.
  const IText captionStyle(kCaptionSize, COLOR_WHITE, kBoxBoldFont, EAlign::Near, EVAlign::Middle);
  const float captionW = std::min(width(captionStyle, box.caption), roomW - 2.f * kPad);
  const float boxW =
      std::min(std::max({textW + 2.f * kPad, buttonsW + 2.f * kPad, captionW + 2.f * kPad, kMinBoxW}), roomW);
  const FittedText caption = FitText(self, captionStyle, box.caption.c_str(), boxW - 2.f * kPad);
  layout.captionStyle = caption.style;
  layout.caption = caption.str;
  const float boxH = std::min(fixedH + static_cast<float>(lines.size()) * kLineHeight, editorH);
  const float l = std::floor((editorW - boxW) / 2.f), t = std::floor((editorH - boxH) / 2.f);
  layout.panel = IRECT(l, t, l + boxW, t + boxH);
  return layout;
}

int IGraphics::NMessageBoxButtons() const
{
  return mMessageBoxes.empty() ? 0 : static_cast<int>(ButtonsOf(mMessageBoxes.front().type).size());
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
  const MessageBoxLayout layout = LayOutMessageBox();
  const IRECT& panel = layout.panel;
  FillRect(IColor(150, 0, 0, 0), GetBounds());
  FillRect(IColor(90, 0, 0, 0), panel.GetTranslated(4.f, 4.f));
  FillRoundRect(IColor(255, 36, 38, 42), panel, 5.f);
  DrawRoundRect(IColor(255, 90, 94, 100), panel, 5.f);
  const IRECT captionRow(panel.L, panel.T, panel.R, panel.T + kCaptionHeight);
  FillRoundRect(IColor(255, 52, 55, 60), captionRow, 5.f);
  DrawText(layout.captionStyle, layout.caption.c_str(), captionRow.GetReducedFromLeft(kPad).GetReducedFromRight(kPad));

  const IText style = BoxText();
  const float textBottom = panel.B - kPad - kButtonH - kPad;
  float y = captionRow.B + kPad;
  for (const std::string& line : layout.lines)
  {
    if (y + kLineHeight > textBottom + 0.5f) break; // only in an editor too small for the box's least
    DrawText(style, line.c_str(), IRECT(panel.L + kPad, y, panel.R - kPad, y + kLineHeight));
    y += kLineHeight;
  }

  const MessageBoxState& box = mMessageBoxes.front();
  const std::vector<Button> buttons = ButtonsOf(box.type);
  const IText label(kTextSize, COLOR_WHITE, kBoxFont, EAlign::Center, EVAlign::Middle);
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
  {
    const IRECT r = GetMessageBoxButtonRect(i);
    FillRoundRect(i == box.hover ? IColor(255, 60, 120, 200) : IColor(255, 62, 66, 72), r, 3.f);
    DrawRoundRect(IColor(255, 110, 114, 120), r, 3.f);
    DrawText(label, buttons[static_cast<size_t>(i)].label, r);
  }
}

void IGraphics::MessageBoxMouseDown(float x, float y)
{
  const std::vector<Button> buttons = ButtonsOf(mMessageBoxes.front().type);
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
    if (GetMessageBoxButtonRect(i).Contains(x, y))
    {
      FinishMessageBox(buttons[static_cast<size_t>(i)].result);
      return;
    }
}

void IGraphics::MessageBoxMouseOver(float x, float y)
{
  int hover = -1;
  for (int i = 0; i < NMessageBoxButtons(); ++i)
    if (GetMessageBoxButtonRect(i).Contains(x, y)) hover = i;
  if (hover != mMessageBoxes.front().hover)
  {
    mMessageBoxes.front().hover = hover;
    RequestRedraw();
  }
}

bool IGraphics::MessageBoxKeyDown(EKey key)
{
  const std::vector<Button> buttons = ButtonsOf(mMessageBoxes.front().type);
  if (key == EKey::Return)
    FinishMessageBox(buttons.front().result);
  else if (key == EKey::Escape)
    FinishMessageBox(buttons.back().result);
  else
    return false;
  return true;
}
