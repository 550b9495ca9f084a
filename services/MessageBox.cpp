#include "services/MessageBox.h"

#include "platform/igraphics/IGraphics.h"

void ICMessageBox::SetMessage(const char* caption, const char* text)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mCaption.Set(caption ? caption : "");
  mText.Set(text ? text : "");
  mPending = true;
}

bool ICMessageBox::IsMessagePending() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mPending;
}

bool ICMessageBox::ShowPendingMessage(IGraphics* ui)
{
  // While a box shows, the message waits (and a later one replaces it): boxes never pile up.
  if (!ui || ui->GetMessageBoxShowing()) return false;
  WDL_String caption, text;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPending)
      return false;
    mPending = false;
    caption.Set(mCaption.Get());
    text.Set(mText.Get());
  }
  ui->ShowMessageBox(text.Get(), caption.Get(), kMB_OK);
  return true;
}
