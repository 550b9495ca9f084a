// The reference spectrum: grid, capture from audio files written by libsndfile, and the .ref format checked byte by
// byte, round-tripped and attacked.

#include "services/ReferenceCapture.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/MFFT.h"

namespace
{
namespace fs = std::filesystem;

// The folder is named by process id so that concurrent test processes do not share files.
// create_directories lets each call succeed whether or not the folder exists.
fs::path TempPath(const std::string& name)
{
  const fs::path dir = fs::temp_directory_path() / ("korlin_refcapture_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// Writes interleaved float samples with libsndfile.
void WriteAudio(const fs::path& p, int format, int channels, int rate, const std::vector<float>& interleaved)
{
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  // On failure the ASSERT returns from this void helper. sf_strerror(nullptr) reports the error
  // from the last failed open.
  SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
  // Frames are samples divided by channels. An empty vector writes a file with zero frames, which
  // the failure test relies on.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  ASSERT_EQ(sf_writef_float(sf, interleaved.data(), frames), frames);
  sf_close(sf);
}

std::vector<float> Noise(size_t count, double sigma, unsigned seed)
{
  // A fixed seed makes the noise repeatable across runs.
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, static_cast<float>(sigma));
  std::vector<float> x(count);
  for (float& v : x)
    v = d(rng);
  return x;
}

// The levels a capture must produce: the same samples fed straight into a CMFFT set up as the capture sets it.
std::vector<double> DirectLevels(const std::vector<float>& interleaved, int channels, double fs, int repeats)
{
  // These settings must match the ones the capture applies, or the exact comparisons fail.
  CMFFT a;
  a.SetNumInputs(channels);
  a.SetNumOutputs(channels);
  a.SetSampleRate(fs);
  a.SetParam(CMFFT::kParamN, kCaptureHop);
  a.SetParam(CMFFT::kParamSmoothingMode, 3);
  a.SetParam(CMFFT::kParamSmoothingSource, 0);
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  // Deinterleaved into per-channel doubles, the layout ProcessNoSmoothing takes.
  std::vector<std::vector<double>> planar(static_cast<size_t>(channels), std::vector<double>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      planar[static_cast<size_t>(c)][i] = interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
  // Mono passes a null second channel.
  double* in[2] = {planar[0].data(), channels > 1 ? planar[1].data() : nullptr};
  // Feeding the whole signal `repeats` times mirrors how the capture loops a short file.
  for (int r = 0; r < repeats; ++r)
    a.ProcessNoSmoothing(in, nullptr, static_cast<int>(frames));
  // Levels start at kRefLevelAboveNyquist, the value the capture must hold at points past Nyquist.
  std::vector<double> centres(kRefPointCount), levels(kRefPointCount, kRefLevelAboveNyquist);
  GetBandCenters(2, centres.data(), kRefPointCount);
  SmoothToBands(a.GetBuffer(CMFFT::kBufferMean), kCaptureHop, centres.data(), kRefPointCount, levels.data(), fs);
  return levels;
}

std::vector<double> Levels(const CReferenceSpectrum& r)
{
  std::vector<double> f(kRefPointCount), l(kRefPointCount);
  // Snapshot copies frequencies and levels together; only the levels are returned.
  r.Snapshot(f.data(), l.data());
  return l;
}

void ExpectFlatInitial(const CReferenceSpectrum& r, const char* what)
{
  for (int i = 0; i < kRefPointCount; ++i)
    ASSERT_EQ(r.GetLevel(i), kRefInitialLevel) << what << " point " << i;
}
}  // namespace

TEST(ReferenceCapture, StartsOnTheGridAtMinus18Db)
{
  CReferenceSpectrum r;
  float f = 0, l = 0;
  // Query returns the point count, 134, for each index tried here.
  EXPECT_EQ(r.Query(-1, f, l), 134);
  EXPECT_EQ(r.Query(0, f, l), 134);
  EXPECT_EQ(f, 10.0f);
  // Levels are linear: -18 dB is about 0.126.
  EXPECT_NEAR(20.0 * std::log10(l), -18.0, 1e-5);
  EXPECT_EQ(r.GetFreq(1), 10.6);
  EXPECT_EQ(r.GetFreq(132), 20000.0);
  EXPECT_EQ(r.GetFreq(133), 22050.0);
  // Index 134 is past the last point, so f keeps the 10 written for index 0.
  EXPECT_EQ(r.Query(134, f, l), 134);  // out of range: nothing written
  EXPECT_EQ(f, 10.0f);
}

TEST(ReferenceCapture, MonoWavNoiseCapturesFlatAtTheRayleighMean)
{
  const int fs = 48000;
  const double sigma = 0.1;
  // 50 hops plus 123 samples, a length that is not a whole number of hops.
  const auto x = Noise(static_cast<size_t>(kCaptureHop) * 50 + 123, sigma, 7);
  const fs::path p = TempPath("noise.wav");
  WriteAudio(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, fs, x);
  CReferenceSpectrum r;
  std::string message;
  ASSERT_TRUE(r.LoadCaptureFromAudioFile(p.c_str(), message));
  EXPECT_EQ(message, "Success!");

  // Streaming the file in blocks gives exactly what one pass over all samples gives.
  const auto want = DirectLevels(x, 1, fs, 1);
  const auto got = Levels(r);
  for (int i = 0; i < kRefPointCount; ++i)
    EXPECT_EQ(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)]) << i;

  // Closed form: Rayleigh mean sqrt(pi)/2 sigma sqrt(sum w^2) 10^0.4 for the unit-sum 4-term Blackman-Harris window
  // of 32768 points (Harris' coefficients).
  const double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  // Window length in points, twice the hop; the comment above gives 32768.
  const double m = 2.0 * kCaptureHop;
  // For a cosine-sum window, the mean of w^2 is a0^2 + (a1^2 + a2^2 + a3^2)/2. Scaling to unit sum
  // divides the sum of squares by (m a0)^2, which leaves this expression.
  const double sumW2 = (a0 * a0 + 0.5 * (a1 * a1 + a2 * a2 + a3 * a3)) / (m * a0 * a0);
  const double expected = std::sqrt(std::numbers::pi) / 2.0 * sigma * std::sqrt(sumW2) * 2.5118864315095801;
  // 50 frames, the first half empty: its magnitudes are sqrt(1/2) of a full frame's, so the mean is 0.994 of it.
  const double bias = (49.0 + std::sqrt(0.5)) / 50.0;
  double sum = 0.0;
  // Points 40 up to the one before the last must each be within 15 percent; the last point is left
  // out.
  for (int i = 40; i < kRefPointCount - 1; ++i)
  {
    // Points from about 100 Hz up average at least a few bins over 50 frames.
    EXPECT_NEAR(got[static_cast<size_t>(i)] / expected, bias, 0.15) << "point " << i;
    // Only points 90 and up, 43 of them, enter the average, which must be within 1 percent.
    sum += i >= 90 ? got[static_cast<size_t>(i)] / expected : 0.0;
  }
  EXPECT_NEAR(sum / (kRefPointCount - 1 - 90), bias, 0.01);
  fs::remove(p);
}

TEST(ReferenceCapture, StereoAiffAndAShortLoopedFile)
{
  {
    const int fs = 44100;
    // Interleaved stereo: two samples per frame, for 5 hops plus 77 frames.
    const auto x = Noise(2 * (static_cast<size_t>(kCaptureHop) * 5 + 77), 0.2, 9);
    const fs::path p = TempPath("stereo.aiff");
    WriteAudio(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, fs, x);
    CReferenceSpectrum r;
    std::string message;
    ASSERT_TRUE(r.LoadCaptureFromAudioFile(p.c_str(), message));
    EXPECT_EQ(message, "Success!");
    // The file holds 24-bit samples: compare with what libsndfile reads back.
    SF_INFO info{};
    SNDFILE* sf = sf_open(p.c_str(), SFM_READ, &info);
    std::vector<float> back(x.size());
    sf_readf_float(sf, back.data(), info.frames);
    sf_close(sf);
    // Compared with the 24-bit readback, not with x, because quantisation changed the samples.
    const auto want = DirectLevels(back, 2, fs, 1);
    EXPECT_EQ(Levels(r), want);
  }
  {
    // 1000 frames are fed 17 times (17000 >= 16384) before the analyser is read.
    const int fs = 32000;
    const auto x = Noise(1000, 0.3, 11);
    const fs::path p = TempPath("short.wav");
    WriteAudio(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, fs, x);
    CReferenceSpectrum r;
    std::string message;
    ASSERT_TRUE(r.LoadCaptureFromAudioFile(p.c_str(), message));
    const auto got = Levels(r);
    // Seventeen passes match and sixteen do not, which fixes how many times the capture loops the
    // file.
    EXPECT_EQ(got, DirectLevels(x, 1, fs, 17));
    EXPECT_NE(got, DirectLevels(x, 1, fs, 16));
    // At 32 kHz the points whose band reaches past 16 kHz hold the defined empty level, not the old -18 dB.
    for (int i = 0; i < kRefPointCount; ++i)
    {
      // A point counts as past Nyquist when the next grid frequency is above fs/2; the last point
      // uses its own frequency.
      const double next = i + 1 < kRefPointCount ? r.GetFreq(i + 1) : r.GetFreq(i);
      if (next > fs / 2.0)
        EXPECT_EQ(got[static_cast<size_t>(i)], kRefLevelAboveNyquist) << i;
      else
        EXPECT_NE(got[static_cast<size_t>(i)], kRefInitialLevel) << i;
    }
  }
}

TEST(ReferenceCapture, FailuresReportTheirTextAndKeepTheReference)
{
  const fs::path three = TempPath("three.wav");
  // Three channels of 16-bit data, 100 frames.
  WriteAudio(three, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, std::vector<float>(3 * 100, 0.1f));
  const fs::path empty = TempPath("empty.wav");
  WriteAudio(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, {});
  const fs::path garbage = TempPath("garbage.wav");
  {
    FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("this is not a sound file at all", f);
    std::fclose(f);
  }
  const struct
  {
    fs::path path;
    const char* text;
  } cases[] = {
      {three, "Error: channel count > 2!"},
      {empty, "Error: no frames detected!"},
      {garbage, "Error: file corrupt or unsupported!"},
      {TempPath("missing.wav"), "Error: file corrupt or unsupported!"},
  };
  for (const auto& c : cases)
  {
    CReferenceSpectrum r;
    // Pre-filled so the check proves the message is overwritten on failure.
    std::string message = "stale";
    EXPECT_FALSE(r.LoadCaptureFromAudioFile(c.path.c_str(), message)) << c.path;
    EXPECT_EQ(message, c.text) << c.path;
    // A failed load keeps the initial reference.
    ExpectFlatInitial(r, c.text);
    // ConvertWav2Capture gives nullptr for the same files.
    EXPECT_EQ(ConvertWav2Capture(c.path.c_str(), message), nullptr);
  }
  CReferenceSpectrum r;
  std::string message;
  // A null path is refused.
  EXPECT_FALSE(r.LoadCaptureFromAudioFile(nullptr, message));
}

TEST(ReferenceCapture, RefFileLayoutRoundTripAndRejections)
{
  CReferenceSpectrum r;
  std::vector<double> f(kRefPointCount), l(kRefPointCount);
  r.Snapshot(f.data(), l.data());
  for (int i = 0; i < kRefPointCount; ++i)
    l[static_cast<size_t>(i)] = 1.0 / (i + 3.0);  // values without a short binary form
  // Uses the grid frequencies read by Snapshot, so only the levels differ from the initial state.
  ASSERT_TRUE(r.Assign(f.data(), l.data(), kRefPointCount));
  const fs::path p = TempPath("curve.ref");
  ASSERT_TRUE(r.SaveReferenceFile(p.c_str()));

  // Independent decode of the layout: 12 + 16 n bytes, little-endian.
  std::vector<uint8_t> bytes(fs::file_size(p));
  // 12 header bytes plus 134 frequencies and 134 levels of 8 bytes each: 12 + 16 * 134 = 2156.
  ASSERT_EQ(bytes.size(), 2156u);
  {
    FILE* file = std::fopen(p.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  // After the first four bytes come the version, 1, at offset 4 and the point count, 134, at
  // offset 8. Both are 32-bit little-endian integers.
  const std::vector<uint8_t> head = {0x01, 0xF0, 0xF0, 0xF0, 1, 0, 0, 0, 134, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  auto decode = [&](size_t offset) {
    uint64_t u = 0;
    // Assembles the eight bytes from the highest address down, so the value is read as
    // little-endian whatever the host's byte order.
    for (int k = 7; k >= 0; --k)
      u = (u << 8) | bytes[offset + static_cast<size_t>(k)];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  };
  // Frequencies take offsets 12 to 1083; the first is 10 Hz and the last 22050 Hz.
  EXPECT_EQ(decode(12), 10.0);
  EXPECT_EQ(decode(12 + 8 * 133), 22050.0);
  // Levels start at 1084 = 12 + 8 * 134; the first is 1/(0 + 3).
  EXPECT_EQ(decode(12 + 8 * 134), 1.0 / 3.0);
  // 2148 holds the last level, point 133: 1/(133 + 3).
  EXPECT_EQ(decode(2148), 1.0 / 136.0);

  // Round trip, bit-exact.
  CReferenceSpectrum back;
  ASSERT_TRUE(back.LoadReferenceFile(p.c_str()));
  std::vector<double> f2(kRefPointCount), l2(kRefPointCount);
  back.Snapshot(f2.data(), l2.data());
  EXPECT_EQ(f2, f);
  EXPECT_EQ(l2, l);

  // Every fault leaves the reference as it was.
  auto patched = [&](size_t offset, const std::vector<uint8_t>& with) {
    std::vector<uint8_t> b = bytes;
    // Returns a copy of the good file with only the bytes at offset replaced.
    std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(offset));
    return b;
  };
  auto withDouble = [&](size_t offset, double v) {
    uint8_t raw[8];
    // Copies the double's bytes in the test machine's byte order.
    std::memcpy(raw, &v, 8);
    return patched(offset, std::vector<uint8_t>(raw, raw + 8));
  };
  // Level index 140 - 134 = 6 gets NaN, and frequency 5 becomes infinite. Level 66 goes negative,
  // frequency 10 drops to 5 Hz, below its neighbours, and frequency 0 becomes 0.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad = {
      {"magic", patched(0, {0x02})},
      {"version 2", patched(4, {2})},
      {"count 133", patched(8, {133})},
      {"count 135", patched(8, {135})},
      {"nan level", withDouble(12 + 8 * 140, std::nan(""))},
      {"infinite frequency", withDouble(12 + 8 * 5, INFINITY)},
      {"negative level", withDouble(12 + 8 * 200, -1.0)},
      {"frequencies not ascending", withDouble(12 + 8 * 10, 5.0)},
      {"zero frequency", withDouble(12, 0.0)},
  };
  // Truncations at and around every field boundary.
  for (size_t n : {0, 1, 3, 4, 7, 8, 11, 12, 13, 19, 20, 1083, 1084, 1085, 1091, 2000, 2147, 2148, 2155})
    bad.push_back({"truncated at " + std::to_string(n), std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n))});
  // Every bad image is written in turn to this one file.
  const fs::path q = TempPath("bad.ref");
  for (const auto& [name, content] : bad)
  {
    {
      FILE* file = std::fopen(q.c_str(), "wb");
      // An empty image leaves a zero-byte file.
      if (!content.empty())
        std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
    }
    CReferenceSpectrum target;
    ASSERT_FALSE(target.LoadReferenceFile(q.c_str())) << name;
    // Each rejected file must leave a fresh reference at its initial levels.
    ExpectFlatInitial(target, name.c_str());
  }
  CReferenceSpectrum target;
  EXPECT_FALSE(target.LoadReferenceFile(TempPath("none.ref").c_str()));
  // An empty path is refused too.
  EXPECT_FALSE(target.LoadReferenceFile(""));

  // A trailing byte is ignored, as before.
  bytes.push_back(0x55);
  {
    FILE* file = std::fopen(q.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // The file with one extra byte after 2156 still loads.
  EXPECT_TRUE(target.LoadReferenceFile(q.c_str()));

  // Saving into a folder that does not exist fails, says so and leaves nothing behind.
  const fs::path nowhere = TempPath("no-such-dir") / "x.ref";
  std::string reason;
  // The optional reason pointer receives the cause of the failure.
  EXPECT_FALSE(r.SaveReferenceFile(nowhere.c_str(), &reason));
  EXPECT_EQ(reason, "folder not found");
  // The failed save does not create the missing folder.
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST(ReferenceCapture, AssignIsAllOrNothing)
{
  CReferenceSpectrum r;
  std::vector<double> f(kRefPointCount), l(kRefPointCount, 0.5);
  r.Snapshot(f.data(), std::vector<double>(kRefPointCount).data());
  // A count of 133 is refused.
  EXPECT_FALSE(r.Assign(f.data(), l.data(), kRefPointCount - 1));
  l[100] = std::nan("");
  // One NaN among 134 levels refuses the whole set.
  EXPECT_FALSE(r.Assign(f.data(), l.data(), kRefPointCount));
  ExpectFlatInitial(r, "assign");
  l[100] = 0.0;
  // A zero level is accepted.
  EXPECT_TRUE(r.Assign(f.data(), l.data(), kRefPointCount));
  EXPECT_EQ(r.GetLevel(100), 0.0);
  // InitReferenceCapture returns every level to kRefInitialLevel.
  r.InitReferenceCapture();
  ExpectFlatInitial(r, "init");
}

TEST(ReferenceCapture, ReadersSeeWholeSetsWhileAWriterRefillsThread)
{
  CReferenceSpectrum r;
  std::vector<double> f(kRefPointCount), a(kRefPointCount, 0.25), b(kRefPointCount, 0.75);
  r.Snapshot(f.data(), std::vector<double>(kRefPointCount).data());
  ASSERT_TRUE(r.Assign(f.data(), a.data(), kRefPointCount));
  std::atomic<bool> done{false};
  // The writer alternates 2000 times, starting with the all-0.75 set and then the all-0.25 set.
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      r.Assign(f.data(), (i & 1) ? a.data() : b.data(), kRefPointCount);
    done = true;
  });
  std::vector<double> sf(kRefPointCount), sl(kRefPointCount);
  int torn = 0;
  while (!done)
  {
    r.Snapshot(sf.data(), sl.data());
    // A snapshot that mixes the two sets counts as torn.
    if (sl != a && sl != b)
      ++torn;
    float qf = 0, ql = 0;
    r.Query(67, qf, ql);
    // Query on one point must also give one of the two levels; 0.25 and 0.75 are exact in float.
    if (ql != 0.25f && ql != 0.75f)
      ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

namespace
{
// Makes every level of r `level`, on the grid.
void SetFlat(CReferenceSpectrum& r, double level)
{
  std::vector<double> f(kRefPointCount), l(kRefPointCount, level);
  // Snapshot is called only to copy the grid frequencies; the levels go to a throwaway vector.
  r.Snapshot(f.data(), std::vector<double>(kRefPointCount).data());
  EXPECT_TRUE(r.Assign(f.data(), l.data(), kRefPointCount));
}

// Reads path until done says stop; counts the reads that did not give one of the whole files saved (all levels
// 0.25, or all 0.75): a torn or missing file, or one that does not load.
int PartialReadsUntil(const fs::path& path, const std::function<bool()>& done)
{
  int partial = 0;
  std::vector<double> f(kRefPointCount), l(kRefPointCount);
  const std::vector<double> a(kRefPointCount, 0.25), b(kRefPointCount, 0.75);
  while (!done())
  {
    CReferenceSpectrum read;
    // A failed load leaves the initial levels, which match neither set, so a failed read adds two.
    if (!read.LoadReferenceFile(path.c_str())) ++partial;
    read.Snapshot(f.data(), l.data());
    partial += l == a || l == b ? 0 : 1;
  }
  return partial;
}

// Number of saves made by each writer in the concurrency tests.
constexpr int kSavesEach = 400;
} // namespace

// Two instances of one host (one process, so one process id) save the same reference file at once.
TEST(ReferenceCapture, TwoWritersOfOneFileNeverFailAndAReaderSeesWholeFilesThread)
{
  const fs::path folder = TempPath("two-writers");
  fs::create_directories(folder);
  const fs::path path = folder / "shared.ref";
  CReferenceSpectrum a, b;
  SetFlat(a, 0.25);
  SetFlat(b, 0.75);
  // The file exists before the writers start, so even the first read finds a whole file.
  ASSERT_TRUE(a.SaveReferenceFile(path.c_str()));
  std::atomic<int> failed{0}, running{2};
  auto saveMany = [&](const CReferenceSpectrum& r)
  {
    for (int i = 0; i < kSavesEach; ++i)
      failed += r.SaveReferenceFile(path.c_str()) ? 0 : 1;
    --running;
  };
  std::thread first(saveMany, std::cref(a)), second(saveMany, std::cref(b));
  // Reads in this thread until both writers have finished.
  const int partial = PartialReadsUntil(path, [&] { return running == 0; });
  first.join();
  second.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(partial, 0);
  // Exactly one entry remains: the saves leave no other files in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

// The same from two processes (two plug-in hosts, or a host's sandboxed plug-in processes).
TEST(ReferenceCapture, TwoProcessesSavingOneFileNeverFailAndAReaderSeesWholeFiles)
{
  const fs::path folder = TempPath("two-processes");
  fs::create_directories(folder);
  const fs::path path = folder / "shared.ref";
  CReferenceSpectrum first;
  SetFlat(first, 0.25);
  ASSERT_TRUE(first.SaveReferenceFile(path.c_str()));
  std::vector<pid_t> children;
  for (double level : {0.25, 0.75})
  {
    const pid_t pid = fork();
    if (pid == 0)
    {
      CReferenceSpectrum r;
      SetFlat(r, level);
      int failed = 0;
      for (int i = 0; i < kSavesEach; ++i)
        failed += r.SaveReferenceFile(path.c_str()) ? 0 : 1;
      // _exit ends the child without running atexit handlers or static destructors; failure is
      // reported only through the exit status.
      _exit(failed > 0 ? 1 : 0);
    }
    // Reached only in the parent, because the child exits above.
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  std::vector<int> status(children.size(), -1);
  auto allEnded = [&]
  {
    for (size_t i = 0; i < children.size(); ++i)
      if (status[i] < 0 && waitpid(children[i], &status[i], WNOHANG) == 0) status[i] = -1;
    return std::all_of(status.begin(), status.end(), [](int s) { return s >= 0; });
  };
  EXPECT_EQ(PartialReadsUntil(path, allEnded), 0);
  for (int s : status)
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << "a save failed in a child: status " << s;
  // Exactly one entry remains, so the saves from both processes left no other files.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}
