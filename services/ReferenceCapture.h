#pragma once
// The reference spectrum that the display can overlay: 134 points on a fixed 1/12-octave grid from 10 Hz to
// 22050 Hz with a linear level each, captured from an audio file, loaded from or saved to a .ref file, and read by
// the display point by point.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CMFFT;

constexpr int kRefPointCount = 134;
// Level of every point before anything is captured: 10^-0.9, -18 dB.
constexpr double kRefInitialLevel = 0.12589254117941673;
// Level given to points above half the captured file's sample rate, where the file holds nothing: -120 dB.
constexpr double kRefLevelAboveNyquist = 1e-6;
// .ref file: little-endian magic, version, point count, then the frequencies and the levels as doubles.
constexpr uint32_t kRefFileMagic = 0xF0F0F001u;
constexpr int32_t kRefFileVersion = 1;
constexpr size_t kRefFileBytes = 12 + 16 * static_cast<size_t>(kRefPointCount);
// The capture analyser's hop (its FFT is twice as long); shorter files are looped up to this many frames.
constexpr int kCaptureHop = 16384;

// Sample rates a capture accepts; a file of another rate is "corrupt or unsupported".
constexpr double kCaptureMinRate = 8000.0;
constexpr double kCaptureMaxRate = 768000.0;

// Result texts of a capture, shown to the user.
inline constexpr const char* kCaptureSuccess = "Success!";
inline constexpr const char* kCaptureErrorCorrupt = "Error: file corrupt or unsupported!";
inline constexpr const char* kCaptureErrorChannels = "Error: channel count > 2!";
inline constexpr const char* kCaptureErrorNoFrames = "Error: no frames detected!";

// Runs a whole audio file (WAV or AIFF, one or two channels) through a 16384-point CMFFT, streaming it in blocks;
// a file shorter than 16384 frames is looped until that many have been fed. Writes one of the result texts into
// message and returns the analyser holding the long-term spectrum, or null on failure. UI thread.
std::unique_ptr<CMFFT> ConvertWav2Capture(const char* path, std::string& message);

class CReferenceSpectrum
{
public:
  // The grid with every level at kRefInitialLevel. The arrays live as long as the object and are never reallocated.
  CReferenceSpectrum();
  CReferenceSpectrum(const CReferenceSpectrum&) = delete;
  CReferenceSpectrum& operator=(const CReferenceSpectrum&) = delete;

  // Refills the grid and resets every level to kRefInitialLevel, in place. Any thread; no allocation.
  void InitReferenceCapture() noexcept;

  // mRefCount: always kRefPointCount.
  int GetCount() const noexcept { return kRefPointCount; }
  // The display's reference query: returns the point count and, for 0 <= index < count, writes that point's
  // frequency in Hz and linear level. Any thread; each value is read whole.
  int Query(int index, float& freqHz, float& level) const noexcept;
  double GetFreq(int index) const noexcept;
  double GetLevel(int index) const noexcept;
  // Copies all points as one consistent set (for the host state and .ref save). Any thread.
  void Snapshot(double* freqsHz, double* levels) const noexcept;
  // Replaces every point at once when count is kRefPointCount and the values pass ValidPoints; else changes
  // nothing and returns false. Any non-audio thread.
  bool Assign(const double* freqsHz, const double* levels, int count) noexcept;
  // Frequencies finite, positive and strictly ascending; levels finite and not negative.
  static bool ValidPoints(const double* freqsHz, const double* levels, int count) noexcept;

  // Captures the long-term spectrum of an audio file into the points; message gets the result text. On failure
  // the reference is unchanged. UI thread.
  bool LoadCaptureFromAudioFile(const char* path, std::string& message);
  // Reads a .ref file; any fault (open, magic, version, count, short file, bad value) leaves the reference
  // unchanged and returns false. UI thread.
  bool LoadReferenceFile(const char* path);
  // Writes a .ref file through a temporary file renamed into place; false when any write, the close or the rename
  // fails (nothing is left behind then), with the reason in plain words in *reason when reason is not null. UI
  // thread.
  bool SaveReferenceFile(const char* path, std::string* reason = nullptr) const;

private:
  void Write(const double* freqsHz, const double* levels) noexcept;

  std::array<std::atomic<double>, kRefPointCount> mRefFreqs;
  std::array<std::atomic<double>, kRefPointCount> mRefLevels;
  // Odd while a writer refills the arrays; readers of a whole set retry until it is even and unchanged.
  std::atomic<uint32_t> mSequence{0};
  std::mutex mWriteMutex;
};
