// IGraphics: text entry. A script answers it in tests; otherwise the editor draws an entry field over the control
// that opens with its whole text selected, so that typing replaces it. A value typed for a parameter is read by the
// parameter's own parser, the one hosts' texts go through too.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/os/TextEncoding.h"

#include <algorithm>
#include <cmath>

namespace
{
// UTF-8 continuation bytes have 10 as their top two bits. For example, 0xA9 & 0xC0 gives 0x80, so
// 0xA9 is one; the lead byte 0xC3 gives 0xC0, so it is not.
bool IsContinuationByte(char c)
{
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Character boundaries of UTF-8 text, as byte offsets.
size_t PrevBoundary(const std::string& s, size_t i)
{
  // The loop steps back at least one byte and keeps going while it lands on a continuation byte.
  // For "é" (C3 A9) from offset 2, it visits 1 (A9) and then 0 (C3), and returns 0. From offset 0
  // it returns 0.
  while (i > 0 && IsContinuationByte(s[--i]))
  {
  }
  return i;
}

size_t NextBoundary(const std::string& s, size_t i)
{
  // At the end of the text the offset stays at size(). Otherwise it advances one byte and then
  // skips the continuation bytes that follow.
  if (i < s.size()) ++i;
  while (i < s.size() && IsContinuationByte(s[i]))
    ++i;
  return i;
}

int CharCount(const std::string& s)
{
  // Only lead bytes are counted, so the entry's limit is measured in characters rather than bytes.
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuationByte(c); }));
}
} // namespace

std::pair<size_t, size_t> IGraphics::GetTextEntrySelection() const
{
  // With no entry open, the selection is empty at offset 0.
  if (!mTextEntry) return {0, 0};
  return {std::min(mTextEntry->caret, mTextEntry->anchor), std::max(mTextEntry->caret, mTextEntry->anchor)};
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx)
{
  // In a script, the initial text is recorded and the next queued answer is used. An empty queue
  // means the control never gets a completion.
  if (mScript)
  {
    mScript->textEntryInitialTexts.push_back(str ? str : "");
    std::optional<std::string> answer;
    if (!mScript->textEntries.empty())
    {
      answer = mScript->textEntries.front();
      mScript->textEntries.pop_front();
    }
    if (answer) control.OnTextEntryCompletion(answer->c_str(), valIdx);
    return;
  }
  // Neither scripted nor interactive: nothing opens and no completion follows.
  if (!IsInteractive()) return;
  OpenTextEntry(control, text, bounds, str ? str : "", valIdx, false);
}

void IGraphics::PromptUserInput(IControl& control, const IRECT& bounds, int valIdx)
{
  // A negative index is taken as index 0.
  if (valIdx < 0) valIdx = 0;
  const IParam* param = control.GetParam(valIdx);
  if (!param) return;
  const bool isList = param->Type() == IParam::kTypeEnum || param->Type() == IParam::kTypeBool;
  if (isList)
  {
    // A list of the values, current one checked; the choice arrives through OnPopupMenuSelection.
    auto menu = std::make_shared<IPopupMenu>();
    // One item for each whole step from the minimum. A range of 3 gives four items (min to min+3),
    // and a value of min+2 checks item 2.
    const int n = static_cast<int>(std::lround(param->GetRange())) + 1;
    const int current = static_cast<int>(std::lround(param->Value() - param->GetMin()));
    for (int i = 0; i < n; ++i)
    {
      WDL_String display;
      param->GetDisplay(param->GetMin() + i, false, display, true);
      menu->AddItem(display.Get(), -1, i == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    }
    // The menu is kept per control so it outlives this call while the popup shows. A later prompt
    // for the same control replaces it.
    mPromptMenus[&control] = menu;
    CreatePopupMenu(control, *menu, bounds, valIdx);
    return;
  }
  const std::string shown = control.GetTextForEntry(valIdx);
  if (mScript)
  {
    mScript->textEntryInitialTexts.push_back(shown);
    std::optional<std::string> answer;
    if (!mScript->textEntries.empty())
    {
      answer = mScript->textEntries.front();
      mScript->textEntries.pop_front();
    }
    // A scripted answer goes through the parameter's parser, as a committed interactive entry
    // does.
    if (answer) ApplyUserText(control, valIdx, *answer);
    return;
  }
  if (!IsInteractive()) return;
  OpenTextEntry(control, control.GetText(), bounds, shown, valIdx, true);
}

void IGraphics::OpenTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& str,
                              int valIdx, bool forParam)
{
  TextEntryState state{&control, text, bounds, str, valIdx, forParam};
  // All of it selected: what is typed first replaces the old value instead of joining it.
  state.anchor = 0;
  state.caret = str.size();
  // A limit of zero or less means no limit, since every check below requires limit > 0.
  state.limit = control.GetTextEntryLength();
  // The length a control allows is for the number; a unit typed after it ("12.5 kHz") fits besides.
  if (const IParam* param = forParam ? control.GetParam(valIdx) : nullptr; param && state.limit > 0)
    if (const int unit = param->MaxUnitLength(); unit > 0) state.limit += 1 + unit;
  mTextEntry = std::move(state);
  RequestRedraw();
}

void IGraphics::FinishTextEntry(bool commit)
{
  if (!mTextEntry) return;
  // The entry is cleared before the control is called, so an entry its callback opens is not reset
  // afterwards.
  TextEntryState state = std::move(*mTextEntry);
  mTextEntry.reset();
  RequestRedraw();
  // A cancelled entry commits nothing, and so does one whose control is no longer found among the
  // controls.
  if (!commit || GetControlIdx(state.control) < 0) return;
  if (state.forParam)
    ApplyUserText(*state.control, state.valIdx, state.str);
  else
    state.control->OnTextEntryCompletion(state.str.c_str(), state.valIdx);
}

void IGraphics::PasteIntoTextEntry(const std::string& text)
{
  if (!TextEntryTakesKeys()) return;
  // Only the first line is taken. With no line break, find_first_of gives npos and substr keeps
  // the whole text.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  if (line.empty() || !os::IsValidUtf8(line)) return;
  // Tabs and other control bytes become spaces. The Char case below refuses text that starts with
  // one.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
  // The paste is sent as a single Char key. It replaces the selection, or is refused whole when it
  // would pass the limit.
  TextEntryKeyDown(EKey::Char, line, IMouseMod());
}

void IGraphics::OnKeyboardFocusLost()
{
  // As OnMouseDown treats a press outside the entry.
  if (TextEntryTakesKeys()) FinishTextEntry(true);
}

void IGraphics::ApplyUserText(IControl& control, int valIdx, const std::string& str)
{
  const IParam* param = control.GetParam(valIdx);
  double value = 0.0;
  // Text that names no value changes nothing.
  if (!param || !param->StringToValue(str.c_str(), value)) return;
  control.SetValueFromUserInput(param->ToNormalized(value), valIdx);
}

bool IGraphics::TextEntryKeyDown(EKey key, const std::string& text, const IMouseMod& mod)
{
  // An entry must be open; mTextEntry is dereferenced unchecked.
  TextEntryState& te = *mTextEntry;
  const size_t selStart = std::min(te.caret, te.anchor), selEnd = std::max(te.caret, te.anchor);
  auto replace = [&te](size_t from, size_t to, const std::string& with)
  {
    te.str.replace(from, to - from, with);
    // After any edit, caret and anchor meet just after the inserted text.
    te.caret = te.anchor = from + with.size();
  };
  auto moveCaret = [&te, &mod](size_t to)
  {
    te.caret = to;
    // With Shift held the anchor stays put, so the selection grows or shrinks.
    if (!mod.S) te.anchor = to;
  };
  switch (key)
  {
  case EKey::Char:
  {
    // With Ctrl, only A acts (select all). Every other Ctrl character is swallowed rather than
    // typed.
    if (mod.C)
    {
      if (text == "a" || text == "A")
      {
        te.anchor = 0;
        te.caret = te.str.size();
      }
      break;
    }
    if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) break;
    // The edit is tried on a copy first, so a refused key leaves text and selection untouched. For
    // example, with limit 4 and all of "12.5" selected, typing "7" gives 1 character, which is
    // accepted.
    std::string after = te.str;
    after.replace(selStart, selEnd - selStart, text);
    if (te.limit > 0 && CharCount(after) > te.limit) break; // full: the key is not taken into the text
    replace(selStart, selEnd, text);
    break;
  }
  case EKey::Backspace:
    // With no selection, the character before the caret goes. At offset 0 PrevBoundary gives 0, so
    // nothing is removed.
    replace(selStart == selEnd ? PrevBoundary(te.str, te.caret) : selStart, selEnd, {});
    break;
  case EKey::Delete:
    // At the end, NextBoundary gives size(), so nothing is removed.
    replace(selStart, selStart == selEnd ? NextBoundary(te.str, te.caret) : selEnd, {});
    break;
  case EKey::Left:
    // With a selection and no Shift, Left collapses it to its start rather than moving a
    // character.
    moveCaret(selStart != selEnd && !mod.S ? selStart : PrevBoundary(te.str, te.caret));
    break;
  case EKey::Right:
    moveCaret(selStart != selEnd && !mod.S ? selEnd : NextBoundary(te.str, te.caret));
    break;
  case EKey::Home:
  case EKey::Up:
    moveCaret(0);
    break;
  case EKey::End:
  case EKey::Down:
    moveCaret(te.str.size());
    break;
  case EKey::Return:
    FinishTextEntry(true);
    // FinishTextEntry has already requested the redraw.
    return true;
  case EKey::Escape:
    FinishTextEntry(false); // the typed text is dropped, the value stays
    return true;
  default:
    break;
  }
  RequestRedraw();
  return true; // the entry is modal for keys: none reaches a control while it shows
}

size_t IGraphics::TextEntryOffsetAt(float x)
{
  const TextEntryState& te = *mTextEntry;
  // The same colour-adjusted text is used for drawing, so measured widths match what is shown.
  const IText t = te.text.WithFGColor(te.text.mTEFGColor);
  const IRECT box = TextBoxFor(t, te.str.c_str(), te.bounds, nullptr);
  size_t best = 0;
  // Every character boundary is tried, from offset 0 at the box's left edge. The one whose prefix
  // width lies nearest x wins, and ties keep the earlier offset. A click past the text gives
  // size().
  float bestDistance = std::fabs(x - box.L);
  for (size_t i = 0; i < te.str.size();)
  {
    i = NextBoundary(te.str, i);
    IRECT r;
    const float d = std::fabs(x - (box.L + MeasureText(t, te.str.substr(0, i).c_str(), r)));
    if (d < bestDistance)
    {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void IGraphics::TextEntryMouseDown(float x, float, const IMouseMod& mod)
{
  TextEntryState& te = *mTextEntry;
  te.caret = TextEntryOffsetAt(x);
  // A Shift-click extends the selection from the existing anchor.
  if (!mod.S) te.anchor = te.caret;
  RequestRedraw();
}

void IGraphics::DrawTextEntryOverlay()
{
  const TextEntryState& te = *mTextEntry;
  FillRect(te.text.mTEBGColor, te.bounds);
  DrawRect(IColor(255, 60, 120, 200), te.bounds);
  const IText t = te.text.WithFGColor(te.text.mTEFGColor);
  const IRECT box = TextBoxFor(t, te.str.c_str(), te.bounds, nullptr);
  auto xAt = [&](size_t offset)
  {
    IRECT r;
    return box.L + MeasureText(t, te.str.substr(0, offset).c_str(), r);
  };
  // The clip keeps the highlight and long text inside the entry's bounds.
  PathClipRegion(te.bounds);
  const auto [selStart, selEnd] = GetTextEntrySelection();
  if (selStart != selEnd)
    FillRect(IColor(255, 150, 190, 240), IRECT(xAt(selStart), te.bounds.T + 2.f, xAt(selEnd), te.bounds.B - 2.f));
  DrawText(t, te.str.c_str(), te.bounds);
  // The caret is drawn at its offset even while a selection shows.
  const float caretX = xAt(te.caret);
  DrawLine(te.text.mTEFGColor, caretX, te.bounds.T + 3.f, caretX, te.bounds.B - 3.f);
  PathClipRegion();
}
