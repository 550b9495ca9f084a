// The plug-in's calls into its editor, through the editor's link: each does nothing where no editor is linked in.
// Changes on other threads than the UI thread reach the editor through the idle tick.

#include "plugin/EditorLink.h"
#include "plugin/Korlin4.h"

// Weak: a program that links the editor's link object uses that object's definition instead. It is not const, so
// that no compiler takes the null for the value everywhere.
__attribute__((weak)) const IKorlinEditorLink* gKorlinEditorLink = nullptr;

const IKorlinEditorLink* KorlinEditorLink()
{
  return gKorlinEditorLink;
}

void Korlin4::LayoutUI(IGraphics* pGraphics)
{
  if (const IKorlinEditorLink* editor = KorlinEditorLink()) editor->LayoutUI(*this, pGraphics);
}

void Korlin4::UpdateControlsOnTick(bool meterTick, bool ledTick)
{
  if (const IKorlinEditorLink* editor = KorlinEditorLink()) editor->UpdateControlsOnTick(*this, meterTick, ledTick);
}

void Korlin4::HandleUIAction(int action, bool& redesignProcessing, bool& redesignDisplay, int& band)
{
  if (const IKorlinEditorLink* editor = KorlinEditorLink())
    editor->HandleUIAction(*this, action, redesignProcessing, redesignDisplay, band);
}

void Korlin4::SyncSpectrumControl()
{
  if (const IKorlinEditorLink* editor = KorlinEditorLink()) editor->SyncEditor(*this, kSyncSpectrum, -1);
}

void Korlin4::UpdateShownCurves(int band)
{
  if (const IKorlinEditorLink* editor = KorlinEditorLink()) editor->SyncEditor(*this, kSyncShownCurves, band);
}

void Korlin4::SyncEditor(unsigned what, int band)
{
  if (what == 0) return;
  if (!OnUIThread())
  {
    if (what & kSyncShownCurves) mShownCurvesBandPending.store(band, std::memory_order_relaxed);
    mEditorSyncPending.fetch_or(what, std::memory_order_release);
    return;
  }
  if (const IKorlinEditorLink* editor = KorlinEditorLink()) editor->SyncEditor(*this, what, band);
}

void Korlin4::RunDeferredEditorSync()
{
  const unsigned what = mEditorSyncPending.exchange(0, std::memory_order_acquire);
  SyncEditor(what, mShownCurvesBandPending.load(std::memory_order_relaxed));
}
