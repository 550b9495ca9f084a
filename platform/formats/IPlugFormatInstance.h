#pragma once

#include <atomic>
#include <string>

#include "platform/formats/KorlinModuleABI.h"
#include "platform/iplug/IPlugWrapperBase.h"

// One plug-in instance as a module hands it to its host: creates the plug-in, answers the module's C interface and
// turns the plug-in's reports into the format's host events. Each format derives from it.
class IPlugFormatInstance : public IPlugHostInterface
{
public:
  IPlugFormatInstance(EAPI api, const KorlinHost* host);
  ~IPlugFormatInstance() override;
  IPlugFormatInstance(const IPlugFormatInstance&) = delete;
  IPlugFormatInstance& operator=(const IPlugFormatInstance&) = delete;

  // Creates the plug-in (false on failure) and, when tellHost, tells it the host's name (formats that learn the name
  // later call SetHost themselves). Host's thread.
  bool Create(bool tellHost = true);
  IPlugWrapperBase* GetPlug() const { return mPlug; }
  KorlinInstance* GetABI() { return &mABI; }
  static IPlugFormatInstance* FromABI(KorlinInstance* abi);

  // Instances alive in this module.
  static int LiveInstances() { return sLiveInstances.load(); }

  // The format's id of a parameter.
  virtual void GetParamId(int paramIdx, char* id, int size) const;

  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;

protected:
  void Notify(int event, int index, double value) const;

private:
  EAPI mAPI;
  KorlinHost mHost{};
  std::string mHostName;
  IPlugWrapperBase* mPlug = nullptr;
  KorlinInstance mABI{};
  static std::atomic<int> sLiveInstances;
};

// Fills the editor entries of the module interface (render to PNG, run in a window).
void SetEditorEntries(KorlinInstance& abi);

// Copies text into a fixed field, always terminated.
void CopyField(char* dst, int size, const char* text);
