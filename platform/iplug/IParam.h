#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/iplug/WDL_String.h"

// One plug-in parameter: range, step, shape, display texts and the current and previous value.
// Value() and GetPrevValue() may be read on any thread; the Init* calls happen once, at construction.
class IParam
{
public:
  enum EParamType
  {
    kTypeNone = 0,
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeEnum = 3,
    kTypeDouble = 4
  };

  enum EFlags
  {
    kFlagsNone = 0,
    kFlagCannotAutomate = 1, // the host offers no automation for it
    kFlagStepped = 2,        // Set rounds to a multiple of the step
    kFlagMeta = 16           // changing it may change other parameters
  };

  enum EShape
  {
    kShapeLinear = 0,
    kShapeExponential = 1 // min * (max / min)^normalized; min and max must be > 0
  };

  using DisplayFunc = std::function<void(double value, WDL_String& display)>;

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0, const char* group = "",
                const char* offText = "off", const char* onText = "on");
  // An enum of nEnums entries without display texts (SetDisplayText adds them).
  void InitEnum(const char* name, int defaultValue, int nEnums, const char* label = "", int flags = 0,
                const char* group = "");
  // An enum whose display texts are given in value order.
  void InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> texts, const char* label = "",
                int flags = 0, const char* group = "");
  void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "", int flags = 0,
               const char* group = "");
  void InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                  const char* label = "", int flags = 0, const char* group = "", EShape shape = kShapeLinear);
  void InitGain(const char* name, double defaultValue = 0.0, double minValue = -70.0, double maxValue = 24.0,
                double step = 0.5, int flags = 0, const char* group = "");
  // Exponential shape, label "Hz".
  void InitFrequency(const char* name, double defaultValue = 1000.0, double minValue = 0.1, double maxValue = 10000.0,
                     double step = 0.1, int flags = 0, const char* group = "");
  // Step 1, label "%".
  void InitPercentage(const char* name, double defaultValue = 0.0, double minValue = 0.0, double maxValue = 100.0,
                      int flags = 0, const char* group = "");

  // Stores value after rounding (stepped parameters) and clamping; the value before becomes the previous value. A
  // value kept before (Keep) is older than this one and goes.
  void Set(double value);
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { Set(mDefault); }
  // Rounded (when stepped) and clamped to the range.
  double Constrain(double value) const;

  // A host's normalised value that found the parameters' lock held, kept for the lock's next holder, which takes it
  // (TakeKept) and sets it (SetTaken): the newest kept value wins, and a value set after it (Set) replaces it.
  // Non-finite values are not kept. Any thread, real-time safe.
  void Keep(double normalized) noexcept;
  // Under the parameters' lock: takes the kept value out, if there is one (true, and normalized holds it).
  bool TakeKept(double& normalized) noexcept;
  // Under the parameters' lock: a value taken with TakeKept becomes the value as SetNormalized would make it, but a
  // value kept since it was taken is newer than it and stays kept.
  void SetTaken(double normalized) noexcept;

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  int Int() const { return static_cast<int>(Value()); }
  bool Bool() const { return Value() >= 0.5; }
  double GetPrevValue() const { return mPrevValue.load(std::memory_order_relaxed); }
  double GetNormalized() const { return ToNormalized(Value()); }

  // Normalised 0..1 from a value in range (clamped), and back (constrained).
  double ToNormalized(double value) const;
  double FromNormalized(double normalized) const;

  EParamType Type() const { return mType; }
  EShape GetShape() const { return mShape; }
  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  const char* GetGroup() const { return mGroup.c_str(); }
  int GetFlags() const { return mFlags; }
  bool GetCanAutomate() const { return !(mFlags & kFlagCannotAutomate); }
  bool GetStepped() const { return mFlags & kFlagStepped; }
  bool GetMeta() const { return mFlags & kFlagMeta; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  // Decimals shown for real values: as many as the step has.
  int GetDisplayPrecision() const { return mDisplayPrecision; }

  // A text shown instead of the number for exactly this value.
  void SetDisplayText(double value, const char* text);
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text of entry index (null when out of range); its value in *pValue when given.
  const char* GetDisplayTextAtIdx(int index, double* pValue = nullptr) const;
  // The display text for value, or null.
  const char* GetDisplayText(double value) const;
  // Replaces the number formatting (display texts still win).
  void SetDisplayFunc(DisplayFunc func) { mDisplayFunc = std::move(func); }

  // The current value as shown to people, without the label; a number is written as the C locale writes it ("30.000",
  // never "30,000"), whatever locale the host set. Any thread but the audio thread (the string may allocate).
  void GetDisplay(WDL_String& display, bool withDisplayText = true) const
  {
    GetDisplay(Value(), false, display, withDisplayText);
  }
  void GetDisplay(double value, bool normalized, WDL_String& display, bool withDisplayText = true) const;
  // Display text followed by " " and the label when there is a label and no display text.
  void GetDisplayWithLabel(WDL_String& display, bool withDisplayText = true) const;
  // What a typed text or a host's text means. A display text names its value (case and spaces do not count); any
  // other text is a number as the C locale reads it (whatever the process locale) but that a comma may stand for its
  // decimal point ("2,5"; no grouping: "1,000" is one), with or without a unit after it, with or without a space:
  // the label, and for "Hz" also "kHz" and "k" (thousands), for "ms" also "s". Its minus may be the typographic one
  // (U+2212), and its spaces no-break, narrow no-break or thin ones, as typeset text has them. The number is
  // constrained to the range. False, with value unchanged, when the text names no value: no number, a unit this
  // parameter does not show, anything else after the number, or a number that is not finite. Any thread; real-time
  // safe (no allocation, no locale).
  bool StringToValue(const char* text, double& value) const;
  // Bytes of the longest unit StringToValue reads after a number (0 when it reads none). Any thread.
  int MaxUnitLength() const;

private:
  void InitCommon(const char* name, EParamType type, double defaultValue, double minValue, double maxValue, double step,
                  const char* label, int flags, const char* group, EShape shape);

  struct DisplayText
  {
    double value;
    std::string text;
  };

  std::string mName;
  std::string mLabel;
  std::string mGroup;
  EParamType mType = kTypeNone;
  EShape mShape = kShapeLinear;
  int mFlags = 0;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mDisplayPrecision = 0;
  std::atomic<double> mValue{0.0};
  std::atomic<double> mPrevValue{0.0};
  // The value (already constrained) becomes the value, the one before it the previous value.
  void Store(double value) noexcept;
  // The kept normalised value's bits, or kNothingKept (a NaN, which Keep never stores).
  static constexpr uint64_t kNothingKept = 0x7ff8'0000'0000'4b45ull;
  std::atomic<uint64_t> mKept{kNothingKept};
  std::vector<DisplayText> mDisplayTexts;
  DisplayFunc mDisplayFunc;
};
