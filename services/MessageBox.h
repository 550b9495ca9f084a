#pragma once
// One message waiting to be shown to the user. Code that runs at a moment unfit for dialogs (UI actions, file
// loaders) posts it; the idle work shows it on the UI thread once an editor is open.

#include <mutex>

#include "platform/iplug/WDL_String.h"

class IGraphics;

// A plain mix-in of the plug-in class. The last message posted before it is shown wins; each is shown at most once.
class ICMessageBox
{
public:
  ICMessageBox() = default;
  ICMessageBox(const ICMessageBox&) = delete;
  ICMessageBox& operator=(const ICMessageBox&) = delete;

  // Stores caption and text (both as plain data; null counts as empty) and marks them pending. Any thread that is
  // not the audio thread.
  void SetMessage(const char* caption, const char* text);
  bool IsMessagePending() const;
  // When a message is pending and ui is an open editor that shows no message box: clears the mark and shows the
  // message with one OK button (the box does not wait for the answer). Returns whether a message was shown. UI
  // thread (the idle work).
  bool ShowPendingMessage(IGraphics* ui);

private:
  mutable std::mutex mMutex; // posts may come from a loader's thread; never held while the box is shown
  WDL_String mText;
  WDL_String mCaption;
  bool mPending = false;
};
