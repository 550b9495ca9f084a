// The editor as the plug-in core reaches it. This file is linked whole into every program that has the editor
// (the modules, the tests, the benchmarks): its definition of gKorlinEditorLink is what gives an instance its editor.

#include "editor/ControlSync.h"
#include "editor/EditorLayout.h"
#include "editor/SpectrumSync.h"
#include "editor/UIActions.h"
#include "plugin/EditorLink.h"

namespace
{
class KorlinEditor final : public IKorlinEditorLink
{
public:
  void LayoutUI(Korlin4& plug, IGraphics* graphics) const override { LayoutEditor(plug, graphics); }
  void UpdateControlsOnTick(Korlin4& plug, bool meterTick, bool ledTick) const override
  {
    ::UpdateControlsOnTick(plug, meterTick, ledTick);
    FollowHostBypass(plug);
  }
  void HandleUIAction(Korlin4& plug, int action, bool& redesignProcessing, bool& redesignDisplay,
                      int& band) const override
  {
    HandleEditorAction(plug, action, redesignProcessing, redesignDisplay, band);
  }
  void SyncEditor(Korlin4& plug, unsigned what, int band) const override { SyncEditorNow(plug, what, band); }
};

constinit const KorlinEditor kEditor;
} // namespace

constinit const IKorlinEditorLink* gKorlinEditorLink = &kEditor;
