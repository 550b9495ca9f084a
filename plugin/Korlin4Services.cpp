// The plug-in's side of the undo history and of the requests that the idle work serves with the editor open: the
// about box, the version-check page and the deferred message box.

#include <algorithm>
#include <array>

#include "plugin/Korlin4.h"
#include "services/AboutBox.h"

namespace
{
// Parameters whose edits never become undo steps: the twelve Solo switches and the view settings.
constexpr std::array<int, 18> kUndoExcludedParams = {20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108,
                                                     kLargeScope, kFOffset, kFScale, kGOffset, kGScale, kEQScale};
} // namespace

void Korlin4::RecordEditorUndoStep(int paramIdx)
{
  if (paramIdx < 0 || paramIdx >= kNumParams)
    return;
  if (std::find(kUndoExcludedParams.begin(), kUndoExcludedParams.end(), paramIdx) != kUndoExcludedParams.end())
    return;
  AddUndoStep(paramIdx, -1);
}

void Korlin4::OnUIGestureEnd()
{
  OnUndoGestureEnd();
  std::vector<int> edited;
  edited.swap(mGestureEditedParams);
  for (const int paramIdx : edited)
    EndInformHostOfParamChangeFromUI(paramIdx);
}

void Korlin4::BeginParamEditInGesture(int paramIdx)
{
  if (paramIdx < 0 || paramIdx >= kNumParams ||
      std::find(mGestureEditedParams.begin(), mGestureEditedParams.end(), paramIdx) != mGestureEditedParams.end())
    return;
  BeginInformHostOfParamChangeFromUI(paramIdx);
  mGestureEditedParams.push_back(paramIdx);
}

bool Korlin4::HandleUndoAction(int action, bool shift)
{
  switch (action)
  {
  case kUndoAction:
    Undo(shift);
    return true;
  case kRedoAction:
    Redo(shift);
    return true;
  case kClearUndoAction:
    ClearUndoHistory();
    return true;
  default:
    return false;
  }
}

void Korlin4::ServeIdleRequests()
{
  IGraphics* ui = GetUI();
  if (mAboutRequested.exchange(false))
    ShowAboutBox(ui, GatherAboutInfo(*this, *this));
  if (mUpdateCheckRequested.exchange(false))
  {
    WDL_String urlFormat;
    MakeVersionCheckURLFormat(mMakerWebHost.Get(), urlFormat);
    CheckForUpdate(ui, kUpdateProductName, kAboutVersion, urlFormat.Get());
  }
  ShowPendingMessage(ui);
}
