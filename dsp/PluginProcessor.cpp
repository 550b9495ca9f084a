/*
 * Implements the base destructor, which closes a file the processor owns, and the ProcessorChain.
 * The chain passes its format to each processor. Its Process copies the input into a scratch set;
 * each enabled processor reads the scratch set and writes out, and the shared channels of out are
 * copied back as the next processor's input.
 */
#include "dsp/PluginProcessor.h"

#include <algorithm>

CPluginProcessor::~CPluginProcessor()
{
  if (ownsFile && file) std::fclose(file);
}

void ProcessorChain::Append(std::unique_ptr<CPluginProcessor> processor)
{
  if (processor) mProcessors.push_back(std::move(processor));
}

void ProcessorChain::SetFormat(int numInputs, int numOutputs, double sampleRate)
{
  mNumInputs = numInputs;
  mNumOutputs = numOutputs;
  mSampleRate = sampleRate;
  for (auto& p : mProcessors)
  {
    p->SetNumInputs(numInputs);
    p->SetNumOutputs(numOutputs);
    p->SetSampleRate(sampleRate);
  }
  // When the channel count changes, the scratch set is rebuilt with the frame capacity it already
  // had.
  if (mScratch.GetNumChannels() != std::max(numInputs, 0)) Reserve(static_cast<int>(mScratch.GetNumFrames()));
}

CPluginProcessor* ProcessorChain::GetItem(int index) const
{
  if (mProcessors.empty()) return nullptr;
  index = std::clamp(index, 0, GetCount() - 1);
  return mProcessors[static_cast<size_t>(index)].get();
}

void ProcessorChain::Reserve(int maxFrames)
{
  // The scratch set gets at least one frame, even for a zero or negative request.
  mScratch.Allocate(static_cast<size_t>(std::max(maxFrames, 1)), std::max(mNumInputs, 0));
}

void ProcessorChain::Process(double** in, double** out, int frames)
{
  if (frames <= 0) return;
  const auto n = static_cast<size_t>(frames);
  if (mProcessors.empty())
  {
    CopyChannelBuffers(in, out, n, std::min(mNumInputs, mNumOutputs), 0);
    return;
  }
  if (mScratch.GetNumFrames() < n || mScratch.GetNumChannels() != mNumInputs) Reserve(frames);
  CopyChannelBuffers(in, mScratch.Get(), n, mNumInputs, 0);
  // Only the channels both sides have are carried from one processor's output to the next one's input; the
  // others keep the chain's input.
  const int carried = std::min(mNumInputs, mNumOutputs);
  for (auto& p : mProcessors)
  {
    if (!p->IsEnabled()) continue;
    p->Process(mScratch.Get(), out, frames);
    // Channels beyond the carried count keep the chain's input in scratch.
    CopyChannelBuffers(out, mScratch.Get(), n, carried, 0);
  }
}
