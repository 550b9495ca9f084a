/*
 * Routes parameter changes between the editor, the host and the plug-in, and drives the idle
 * timer. Editor edits go through SetParameterValue, and each report to the host is recorded in
 * mLastReports so that IsHostEchoOfReport can recognise the host's later echo of it and ignore it.
 * Host values either wait for GetParamsLock or only try it. A thread that cannot wait keeps the
 * value in the parameter and raises mAnyKept, and the next holder of the lock applies it through
 * ApplyKeptParameterValues. The timer fires from the host's UI loop, or from the framework's idle
 * thread once the host has been silent, with GetIdleLock keeping ticks from overlapping.
 */
#include "platform/iplug/IPlugAPIBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

// A negative nParams gives empty arrays. Reports start as NaN, so no host value counts as an echo
// before the first report.
IPlugAPIBase::IPlugAPIBase(const Config& config, const InstanceInfo& info)
    : IPluginBase(config, info), mTimer([this](Timer&) { OnTimer(); }, kIdleTimerMs),
      mOpenGestures(new std::atomic<int>[static_cast<size_t>(std::max(config.nParams, 0))]),
      mNumOpenGestures(std::max(config.nParams, 0)),
      mLastReports(static_cast<size_t>(mNumOpenGestures),
                   HostReport{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()})
{
  // All counts start at zero, so no gesture counts as open until a control begins one.
  for (int i = 0; i < mNumOpenGestures; ++i)
    mOpenGestures[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
}

// The timer's callback calls OnTimer through this, so it is stopped before the members go.
IPlugAPIBase::~IPlugAPIBase() { mTimer.Stop(); }

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue, bool callOnParamChange)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  ScopedLock lock(GetParamsLock());
  // The value is set before the host hears of it, so the report records the parameter's new value,
  // and an echo is compared against that value.
  param->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, normalizedValue);
  if (callOnParamChange)
    OnParamChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue, bool callOnParamChange)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  ScopedLock lock(GetParamsLock());
  SetParameterValue(paramIdx, normalizedValue, callOnParamChange);
  param->SetNormalized(normalizedValue);
  OnParamChangeUI(paramIdx, kUI);
}

std::atomic<int>* IPlugAPIBase::OpenGestureCount(int paramIdx)
{
  return paramIdx >= 0 && paramIdx < mNumOpenGestures ? &mOpenGestures[static_cast<size_t>(paramIdx)] : nullptr;
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  IPlugHostInterface* host = GetHostInterface();
  const IParam* param = GetParam(paramIdx);
  if (!host || !param || ScopedRestore::Active()) return;
  {
    // Before the host hears it: a host may echo the value from inside the report.
    ScopedLock lock(GetParamsLock());
    // The value is stored after rounding and clamping. A later host value counts as an echo only
    // while the parameter still holds exactly this value.
    mLastReports[static_cast<size_t>(paramIdx)] = {normalizedValue, param->Value()};
  }
  const std::atomic<int>* open = OpenGestureCount(paramIdx);
  // For a menu command, no control holds the parameter and the count is 0, so the report is
  // wrapped in its own begin and end. During a drag the count is 1, and the control's own begin
  // and end frame it.
  const bool ownGesture = !open || open->load(std::memory_order_relaxed) == 0;
  if (ownGesture)
    host->BeginInformHostOfParamChange(paramIdx);
  host->InformHostOfParamChange(paramIdx, normalizedValue);
  if (ownGesture)
    host->EndInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
  IPlugHostInterface* host = GetHostInterface();
  if (!host || !GetParam(paramIdx))
    return;
  if (std::atomic<int>* open = OpenGestureCount(paramIdx))
    open->fetch_add(1, std::memory_order_relaxed);
  host->BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx)
{
  IPlugHostInterface* host = GetHostInterface();
  if (!host || !GetParam(paramIdx))
    return;
  // The count only goes down while positive. After an unmatched end, a count of -1 would never
  // equal 0, and every later report would lose its own gesture.
  if (std::atomic<int>* open = OpenGestureCount(paramIdx); open && open->load(std::memory_order_relaxed) > 0)
    open->fetch_sub(1, std::memory_order_relaxed);
  host->EndInformHostOfParamChange(paramIdx);
}

bool IPlugAPIBase::PopupHostContextMenuForParam(int paramIdx, float x, float y)
{
  IPlugHostInterface* host = GetHostInterface();
  return host && GetParam(paramIdx) && host->PopupHostContextMenuForParam(paramIdx, x, y);
}

void IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  {
    ScopedLock lock(GetParamsLock());
    // Checked under the lock, because mLastReports is written under it.
    if (IsHostEchoOfReport(paramIdx, normalizedValue)) return;
    param->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kHost, sampleOffset);
  }
  // Off the UI thread this only marks the parameter (no lock, no allocation); the next idle tick shows it.
  SendParamChangeToUI(paramIdx, kHost);
}

bool IPlugAPIBase::TrySetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  // An unknown index is reported as handled, so the caller does not keep it for later.
  if (!param)
    return true;
  {
    std::unique_lock<CriticalSection> lock(GetParamsLock(), std::try_to_lock);
    if (!lock.owns_lock())
      return false;
    if (IsHostEchoOfReport(paramIdx, normalizedValue)) return true;
    param->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kHost, sampleOffset);
  }
  SendParamChangeToUI(paramIdx, kHost);
  return true;
}

bool IPlugAPIBase::IsHostEchoOfReport(int paramIdx, double normalizedValue) const
{
  // Example: a report of 0.5 that the host echoes as a float may come back up to about 6e-8 away,
  // which is within the tolerance of about 1.19e-7.
  const HostReport& report = mLastReports[static_cast<size_t>(paramIdx)];
  // NaN, for no report, compares false.
  return std::abs(normalizedValue - report.normalized) <= kHostEchoTolerance &&
         GetParam(paramIdx)->Value() == report.value;
}

void IPlugAPIBase::KeepParameterValueFromHost(int paramIdx, double normalizedValue) noexcept
{
  IParam* param = GetParam(paramIdx);
  if (!param || !std::isfinite(normalizedValue)) return;
  param->Keep(normalizedValue);
  // The release pairs with the acquire exchange in ApplyKeptParameterValues.
  mAnyKept.store(true, std::memory_order_release);
}

void IPlugAPIBase::ApplyKeptParameterValues() noexcept
{
  // Cleared first: a value kept while this runs sets it again for the next holder.
  if (!mAnyKept.exchange(false, std::memory_order_acquire)) return;
  for (int i = 0; i < NParams(); ++i)
  {
    IParam* param = GetParam(i);
    double normalized = 0.0;
    // A kept echo of the editor's report changes nothing, as it would have had it found the lock free.
    if (!param->TakeKept(normalized) || IsHostEchoOfReport(i, normalized)) continue;
    param->SetTaken(normalized);
    // Offset 0: the value applies from the start of the block.
    OnParamChange(i, kHost, 0);
    SendParamChangeToUI(i, kHost);
  }
}

namespace
{
int64_t SteadyNowMs()
{
  // The steady clock is used so that a change of wall-clock time cannot fake or hide the host's
  // silence.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
} // namespace

void IPlugAPIBase::OnTimer()
{
  const ScopedUIThread ui(*this);
  // Values kept since the last block that had the lock (none may come: the host may have stopped) land here.
  if (mAnyKept.load(std::memory_order_relaxed))
  {
    // The relaxed load is only a cheap pre-test; the exchange inside ApplyKeptParameterValues
    // decides, under the lock.
    ScopedLock lock(GetParamsLock());
    ApplyKeptParameterValues();
  }
  DeliverQueuedToUI();
  OnIdle();
}

void IPlugAPIBase::NoteHostIdle()
{
  mLastHostIdleMs.store(SteadyNowMs(), std::memory_order_relaxed);
}

void IPlugAPIBase::OnHostIdle()
{
  // Noted before waiting for the idle lock, so that the idle thread sees the host as alive even
  // while this call waits.
  NoteHostIdle();
  ScopedLock idle(GetIdleLock());
  mTimer.Fire();
}

bool IPlugAPIBase::TryHostIdle()
{
  NoteHostIdle();
  std::unique_lock<CriticalSection> idle(GetIdleLock(), std::try_to_lock);
  if (!idle.owns_lock()) return false;
  mTimer.Fire();
  return true;
}

bool IPlugAPIBase::OnFrameworkIdle()
{
  // The initial min/2 keeps this subtraction from overflowing and makes the first check pass.
  if (SteadyNowMs() - mLastHostIdleMs.load(std::memory_order_relaxed) < kHostIdleSilenceMs) return false;
  std::unique_lock<CriticalSection> idle(GetIdleLock(), std::try_to_lock);
  // An open editor belongs to the host's UI thread, which drives the timer while it shows.
  if (!idle.owns_lock() || GetUI()) return false;
  mTimer.Fire();
  return true;
}
