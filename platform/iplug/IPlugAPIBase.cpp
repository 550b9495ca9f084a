#include "platform/iplug/IPlugAPIBase.h"

#include <algorithm>

IPlugAPIBase::IPlugAPIBase(const Config& config, const InstanceInfo& info)
  : IPluginBase(config, info), mTimer([this](Timer&) { OnTimer(); }, kIdleTimerMs)
{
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
  std::lock_guard<std::mutex> lock(mHostChangesMutex);
  if (std::find(mHostChanges.begin(), mHostChanges.end(), paramIdx) == mHostChanges.end())
    mHostChanges.push_back(paramIdx);
}

void IPlugAPIBase::OnTimer()
{
  DeliverQueuedToUI();
  std::vector<int> changes;
  {
    std::lock_guard<std::mutex> lock(mHostChangesMutex);
    changes.swap(mHostChanges);
  }
  for (int paramIdx : changes)
  {
    OnParamChangeUI(paramIdx, kHost);
    SendParameterValueFromDelegate(paramIdx, GetParam(paramIdx)->Value(), false);
  }
  OnIdle();
}
