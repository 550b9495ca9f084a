/*
 * Implements Filter's parameter helpers by scanning the descriptor list with GetParamInfo.
 * SetParam and CopyParamsFrom store the block in m_params before calling DoSetParams on it, and
 * SetParam does neither for an id the design lacks.
 */
#include "dsp/filters/Filter.h"

namespace Dsp
{
ParamBlock Filter::GetDefaultParams() const
{
  ParamBlock block;
  for (int i = 0; i < GetNumParams(); ++i)
    block[i] = GetParamInfo(i).defaultValue;
  return block;
}

int Filter::FindParamIndex(ParamId id) const
{
  for (int i = 0; i < GetNumParams(); ++i)
    if (GetParamInfo(i).id == id) return i;
  return -1;
}

void Filter::SetParam(ParamId id, double value)
{
  const int index = FindParamIndex(id);
  if (index < 0) return;
  m_params[index] = value;
  DoSetParams(m_params);
}

void Filter::CopyParamsFrom(const Filter& other)
{
  ParamBlock block = GetDefaultParams();
  for (int i = 0; i < GetNumParams(); ++i)
  {
    const ParamInfo info = GetParamInfo(i);
    const int j = other.FindParamIndex(info.id);
    // Entries that other lacks keep their default.
    if (j >= 0) block[i] = info.clamp(other.GetParams()[j]);
  }
  m_params = block;
  DoSetParams(m_params);
}
} // namespace Dsp
