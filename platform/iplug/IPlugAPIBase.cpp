#include "platform/iplug/IPlugAPIBase.h"

IPlugAPIBase::IPlugAPIBase(const Config& config, const InstanceInfo& info)
  : IPluginBase(config, info),
    mTimer([this](Timer&) { OnTimer(); }, kIdleTimerMs)
{
}

IPlugAPIBase::~IPlugAPIBase() { mTimer.Stop(); }

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue, bool callOnParamChange)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  ScopedLock lock(GetParamsLock());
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

void IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  {
    ScopedLock lock(GetParamsLock());
    param->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kHost, sampleOffset);
  }
  // Off the UI thread this only marks the parameter (no lock, no allocation); the next idle tick shows it.
  SendParamChangeToUI(paramIdx, kHost);
}

void IPlugAPIBase::OnTimer()
{
  DeliverQueuedToUI();
  OnIdle();
}
