#pragma once
// The abstract block processor from which the offline analysers derive, and a chain that runs processors in order.

#include <cstdio>
#include <memory>
#include <vector>

#include "dsp/ChannelBuffers.h"

// A block processor with channel counts, a sample rate, an enabled flag and a parameter and result interface by
// integer ids. Used by one thread at a time.
class CPluginProcessor
{
public:
  CPluginProcessor() = default;
  CPluginProcessor(const CPluginProcessor&) = delete;
  CPluginProcessor& operator=(const CPluginProcessor&) = delete;
  // Closes `file` when the processor owns it.
  virtual ~CPluginProcessor();

  virtual void Process(double** in, double** out, int frames) = 0;
  virtual void SetNumInputs(int numInputs) = 0;
  virtual void SetNumOutputs(int numOutputs) = 0;
  virtual void SetSampleRate(double sampleRate) = 0;
  virtual int GetNumParams() = 0;
  virtual void SetParam(int index, double value) = 0;
  virtual void OnReservedHook1() {}
  virtual void OnReservedHook2() {}
  virtual double GetParam(int index) = 0;
  // Results by id; the base has none.
  virtual double GetValue(int id) { return 0.0; }
  virtual double* GetBuffer(int id) { return nullptr; }
  virtual int GetReservedQuery() { return 0; }
  // Writes the processor's name into `out` (at least 32 chars); returns false when it has none.
  virtual bool GetName(char* out) = 0;
  virtual void SetEnabled(bool isEnabled) { enabled = isEnabled; }
  virtual bool IsEnabled() { return enabled; }
  virtual void SetAuxFlag(bool flag) { auxFlag = flag; }
  virtual bool GetAuxFlag() { return auxFlag; }
  virtual void OnReservedHook3() {}

  int GetNumInputs() const { return numInputs; }
  int GetNumOutputs() const { return numOutputs; }
  double GetSampleRate() const { return sampleRate; }

protected:
  int numInputs = 2;
  int numOutputs = 2;
  double sampleRate = 44100.0;
  bool ownsFile = false;
  std::FILE* file = nullptr;
  bool enabled = true;
  bool auxFlag = false;
};

// Runs a list of owned processors in order, each on the previous one's output. Nothing in the plug-in uses it.
class ProcessorChain
{
public:
  ProcessorChain() = default;
  ProcessorChain(const ProcessorChain&) = delete;
  ProcessorChain& operator=(const ProcessorChain&) = delete;

  // Takes ownership of `processor` and adds it at the end.
  void Append(std::unique_ptr<CPluginProcessor> processor);
  // Stores the format and passes it to every processor in list order. Not real-time safe.
  void SetFormat(int numInputs, int numOutputs, double sampleRate);
  // The processor at `index`, clamped to the ends of the list; null when the list is empty.
  CPluginProcessor* GetItem(int index) const;
  int GetCount() const { return static_cast<int>(mProcessors.size()); }
  // Runs the enabled processors in order. With processors but none enabled, `out` is untouched; with an empty list,
  // `in` is copied to `out`. The scratch set grows here when `frames` exceeds what it holds (call Reserve first to
  // keep this call free of allocation).
  void Process(double** in, double** out, int frames);
  // Sizes the scratch set for blocks of up to `maxFrames`. Not real-time safe.
  void Reserve(int maxFrames);

private:
  std::vector<std::unique_ptr<CPluginProcessor>> mProcessors;
  ChannelBufferSet mScratch;
  int mNumInputs = 2;
  int mNumOutputs = 2;
  double mSampleRate = 44100.0;
};
