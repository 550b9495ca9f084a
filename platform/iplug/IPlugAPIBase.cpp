#include "platform/iplug/IPlugAPIBase.h"

#include <algorithm>

IPlugAPIBase::IPlugAPIBase(const Config& config, const InstanceInfo& info)
  : IPluginBase(config, info), mTimer([this](Timer&) { OnTimer(); }, kIdleTimerMs),
    mProcessChanges(new std::atomic<bool>[static_cast<size_t>(std::max(config.nParams, 0))]),
    mNumProcessChanges(std::max(config.nParams, 0))
{
  for (int i = 0; i < mNumProcessChanges; ++i)
    mProcessChanges[static_cast<size_t>(i)].store(false, std::memory_order_relaxed);
}

IPlugAPIBase::~IPlugAPIBase() { mTimer.Stop(); }

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue, bool callOnParamChange)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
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
  SetParameterValue(paramIdx, normalizedValue, callOnParamChange);
  param->SetNormalized(normalizedValue);
  OnParamChangeUI(paramIdx, kUI);
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (IPlugHostInterface* host = GetHostInterface())
    host->InformHostOfParamChange(paramIdx, normalizedValue);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
  if (IPlugHostInterface* host = GetHostInterface(); host && GetParam(paramIdx))
    host->BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx)
{
  if (IPlugHostInterface* host = GetHostInterface(); host && GetParam(paramIdx))
    host->EndInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double normalizedValue)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalizedValue);
  OnParamChange(paramIdx, kHost, -1);
  SendParamChangeToUI(paramIdx, kHost);
}

void IPlugAPIBase::SetParameterValueFromProcess(int paramIdx, double normalizedValue, int sampleOffset) noexcept
{
  IParam* param = GetParam(paramIdx);
  if (!param || paramIdx >= mNumProcessChanges)
    return;
  param->SetNormalized(normalizedValue);
  OnParamChange(paramIdx, kHost, sampleOffset);
  mProcessChanges[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
}

void IPlugAPIBase::OnTimer()
{
  DeliverQueuedToUI();
  // Changes made inside process calls take the same path as the host's other changes, now on the UI thread.
  for (int i = 0; i < mNumProcessChanges; ++i)
    if (mProcessChanges[static_cast<size_t>(i)].exchange(false, std::memory_order_acquire))
      SendParamChangeToUI(i, kHost);
  OnIdle();
}
