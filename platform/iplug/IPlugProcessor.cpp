/*
 * Holds the processor's legal channel configurations, its connected channel counts and its
 * latency. The config's channel string is parsed into (inputs, outputs) pairs, whose maxima bound
 * the connected counts. ProcessBlock passes the input straight through to the output.
 */
#include "platform/iplug/IPlugProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

IPlugProcessor::IPlugProcessor(const Config& config, const InstanceInfo& info)
  : mHostInterface(info.host), mIOConfigs(ParseChannelIO(config.channelIOStr))
{
  for (const auto& [in, out] : mIOConfigs)
  {
    mMaxInputs = std::max(mMaxInputs, in);
    mMaxOutputs = std::max(mMaxOutputs, out);
  }
  // All channels count as connected until the host sets them.
  mInputsConnected = mMaxInputs;
  mOutputsConnected = mMaxOutputs;
  mLatency.store(config.latency, std::memory_order_relaxed);
}

std::vector<std::pair<int, int>> IPlugProcessor::ParseChannelIO(const char* channelIOStr)
{
  std::vector<std::pair<int, int>> configs;
  if (!channelIOStr)
    return configs;
  const char* p = channelIOStr;
  // Tokens are separated by spaces, each written as "in-out". For example, "1-1 2-2" gives (1,1)
  // and (2,2), while "3-3" is skipped for exceeding kMaxProcessChannels.
  while (*p)
  {
    while (*p == ' ')
      ++p;
    if (!*p)
      break;
    char* end = nullptr;
    const long in = std::strtol(p, &end, 10);
    if (end != p && *end == '-')
    {
      const char* outStart = end + 1;
      const long out = std::strtol(outStart, &end, 10);
      if (end != outStart && in >= 0 && out >= 0 && in <= kMaxProcessChannels && out <= kMaxProcessChannels)
        configs.emplace_back(static_cast<int>(in), static_cast<int>(out));
    }
    // The rest of a malformed token is skipped up to the next space. strtol leaves end at p when
    // it reads no digits.
    while (*end && *end != ' ')
      ++end;
    p = end;
  }
  return configs;
}

bool IPlugProcessor::LegalIO(int nInputs, int nOutputs) const
{
  return std::find(mIOConfigs.begin(), mIOConfigs.end(), std::make_pair(nInputs, nOutputs)) != mIOConfigs.end();
}

void IPlugProcessor::SetChannelConnections(int nInputs, int nOutputs)
{
  mInputsConnected = std::clamp(nInputs, 0, mMaxInputs);
  mOutputsConnected = std::clamp(nOutputs, 0, mMaxOutputs);
}

void IPlugProcessor::SetLatency(int latencySamples)
{
  // A negative latency is stored as 0, and the host is told the stored value.
  mLatency.store(std::max(latencySamples, 0), std::memory_order_relaxed);
  if (mHostInterface)
    mHostInterface->InformHostOfLatency(GetLatency());
}

void IPlugProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept
{
  // In-place buffers are left alone; other buffers are copied for each of the kMaxProcessChannels
  // channels.
  for (int c = 0; c < kMaxProcessChannels; ++c)
    if (outputs[c] != inputs[c])
      std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<size_t>(nFrames));
}
