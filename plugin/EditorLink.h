#pragma once
// What the plug-in core asks of its editor. The core names nothing of the editor: it builds, links and runs without
// one (an instance then has no editor to open). A program that links the editor's link object
// (editor/KorlinEditorLink.cpp, in every module and test program) gets it through KorlinEditorLink().

class IGraphics;
class Korlin4;

class IKorlinEditorLink
{
public:
  // Builds the controls on the first call for an editor object, later only re-positions them. UI thread.
  virtual void LayoutUI(Korlin4& plug, IGraphics* graphics) const = 0;
  // Idle work for the open editor: on a meter tick the meters and the undo and redo buttons, on an LED tick the
  // loudness-match LED. UI thread.
  virtual void UpdateControlsOnTick(Korlin4& plug, bool meterTick, bool ledTick) const = 0;
  // The editor's action codes: fills the work flags the closing steps of OnParamChange act on. UI thread.
  virtual void HandleUIAction(Korlin4& plug, int action, bool& redesignProcessing, bool& redesignDisplay,
                              int& band) const = 0;
  // Carries out Korlin4::EEditorSync bits on the open editor (band: UpdateShownCurves' band). UI thread.
  virtual void SyncEditor(Korlin4& plug, unsigned what, int band) const = 0;

protected:
  ~IKorlinEditorLink() = default;
};

// Defined by the editor's link object where it is linked in, else null. Read it through KorlinEditorLink().
extern const IKorlinEditorLink* gKorlinEditorLink;

// The editor linked into this program, or null. Any thread.
const IKorlinEditorLink* KorlinEditorLink();
