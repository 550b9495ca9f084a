#pragma once

#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/WDL_PtrList.h"
#include "platform/os/CriticalSection.h"

// The plug-in as its editor sees it: the parameter list and the calls between editor and plug-in. The base
// implementations do nothing where an editor would be needed; IGEditorDelegate connects an editor.
class IEditorDelegate
{
public:
  explicit IEditorDelegate(int nParams);
  virtual ~IEditorDelegate() = default;
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  // Null when paramIdx is out of range. Any thread (the objects live as long as the instance).
  IParam* GetParam(int paramIdx) const;
  int NParams() const { return mParams.GetSize(); }

  // Held while parameter values change together with everything the plug-in derives from them: a host's change
  // (whatever thread delivers it, the audio thread included), an editor edit, a state or preset load as one step.
  // The plug-in holds it for each processed block as well, so no block sees half a change. Recursive; the audio
  // thread may wait on it and on nothing else, so no holder does I/O or waits on another thread.
  CriticalSection& GetParamsLock() const { return mParamsLock; }

  // A parameter changed; runs on the UI thread or a host thread.
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) {}
  // The editor-side reaction to a parameter change; UI thread.
  virtual void OnParamChangeUI(int paramIdx, EParamSource source = kUnknown) {}
  // The path every parameter change that did not come from the editor takes to the editor side (automation, state
  // and preset restores, resets). Here OnParamChangeUI at once; a delegate with an editor moves the call to its UI
  // thread and lets every control bound to the parameter show the value. Any thread.
  virtual void SendParamChangeToUI(int paramIdx, EParamSource source) { OnParamChangeUI(paramIdx, source); }
  // OnParamChange, then SendParamChangeToUI, for every parameter in index order, in one hold of GetParamsLock().
  virtual void OnParamReset(EParamSource source);

  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  // Around each mouse press of the editor: after the host is told that the edit begins, and before it is told that
  // it ended. UI thread.
  virtual void OnUIGestureBegin() {}
  virtual void OnUIGestureEnd() {}

  // Editor to plug-in: a control bound to paramIdx changed.
  virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue, bool callOnParamChange = true) {}
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) {}
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) {}
  // The host's context menu for paramIdx at (x, y), editor pixels; false when the host offers none. UI thread.
  virtual bool PopupHostContextMenuForParam(int paramIdx, float x, float y) { return false; }

  // Plug-in to editor: to the control with ctrlTag (its OnMsgFromDelegate), and to every control bound to paramIdx.
  virtual void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize = 0, const void* pData = nullptr) {}
  virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {}

protected:
  WDL_PtrList_DeleteOnDestroy<IParam> mParams;

private:
  mutable CriticalSection mParamsLock;
};
