// CAudioFile against libsndfile on files libsndfile writes, hand-made byte files for exact values, and a table of
// hostile headers that must fail quickly with a defined code.

#include "dsp/AudioFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Each test process gets its own folder under the system temp directory, named with its process
// id, so parallel runs never share files. The folder is created on every call if needed, but the
// returned file itself is not.
fs::path TempPath(const std::string& name)
{
  const fs::path dir = fs::temp_directory_path() / ("korlin_audiofile_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// Little byte builder for hand-made headers.
struct Bytes
{
  std::vector<uint8_t> b;
  // Appends exactly four characters and no terminator, so the argument must hold at least four
  // characters, as every chunk id here does.
  Bytes& Str(const char* s)
  {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(s[i]));
    return *this;
  }
  Bytes& U8(unsigned v)
  {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Little-endian builders are made from single bytes, low byte first: Le32(0x12345678) appends 78
  // 56 34 12.
  Bytes& Le16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  Bytes& Le32(uint32_t v) { return Le16(v & 0xFFFF).Le16(v >> 16); }
  // Big-endian builders put the high byte first: Be32(0x12345678) appends 12 34 56 78, as AIFF
  // headers need.
  Bytes& Be16(unsigned v) { return U8((v >> 8) & 0xFF).U8(v & 0xFF); }
  Bytes& Be32(uint32_t v) { return Be16(v >> 16).Be16(v & 0xFFFF); }
  Bytes& Raw(const std::vector<uint8_t>& v)
  {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Zeros(size_t n)
  {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

struct WavSpec
{
  // WAV format tag: 1 is integer PCM and 3 is IEEE float. MakeWav writes 0xFFFE instead whenever
  // subTag is set.
  unsigned tag = 1;
  unsigned channels = 1;
  uint32_t rate = 44100;
  unsigned bits = 16;
  // A computed block align is bytes per sample times channels. An explicit value lets a case write
  // a block align that does not match the width.
  int blockAlign = -1;         // -1: computed
  // MakeWav only upgrades exactly 16 to 40 for extensible headers. Any other value is written as
  // given, even when it is too small for the fields that follow.
  uint32_t fmtSize = 16;       // 40 for extensible when subTag is set
  int subTag = -1;             // >= 0: write an extensible header with this sub-format tag
  // This is the size written in the "data" header, not the number of bytes that follow. A value
  // other than the marker can claim more bytes than the file holds.
  uint32_t dataSize = 0xFFFFFFFFu;  // 0xFFFFFFFF: the size of data
  std::vector<uint8_t> data;
  // These bytes are raw, already-built chunks. Each must bring its own pad byte when its size is
  // odd.
  std::vector<uint8_t> before;  // chunks written before "fmt "
  std::vector<uint8_t> between; // chunks written between "fmt " and "data"
  // When false, the file ends after "fmt " and the "between" chunks, with no "data" chunk at all.
  bool withData = true;
};

std::vector<uint8_t> MakeWav(const WavSpec& s)
{
  // Width in bytes is rounded up from bits, so 24 gives 3, 12 gives 2 and 40 gives 5. Zero bits
  // gives zero bytes.
  const unsigned B = s.bits == 0 ? 0 : (s.bits - 1) / 8 + 1;
  const unsigned align = s.blockAlign >= 0 ? static_cast<unsigned>(s.blockAlign) : B * s.channels;
  Bytes body;
  body.Str("WAVE").Raw(s.before);
  const bool ext = s.subTag >= 0;
  // An extensible header with a size other than 16 keeps that size even though 40 bytes of fields
  // are written. The hostile-header cases use this.
  const uint32_t fmtSize = ext && s.fmtSize == 16 ? 40 : s.fmtSize;
  // These are the 16 common fmt bytes: tag, channels and rate here, then byte rate, block align
  // and bits on the next line.
  body.Str("fmt ").Le32(fmtSize).Le16(ext ? 0xFFFE : s.tag).Le16(s.channels).Le32(s.rate);
  body.Le32(s.rate * align).Le16(align).Le16(s.bits);
  if (ext)
  {
    // Extensible block: extra size 22, valid bits, a channel mask of 3 for stereo and 4 otherwise,
    // and the sub-format tag.
    body.Le16(22).Le16(s.bits).Le32(s.channels == 2 ? 3 : 4).Le16(static_cast<unsigned>(s.subTag));
    // Fourteen fixed bytes end the extensible block. The counts are 2+2+4+2+14 = 24 bytes after
    // the 16 common ones, which makes the 40 declared above.
    body.Raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  else if (fmtSize > 16)
    body.Zeros(fmtSize - 16);
  body.Raw(s.between);
  if (s.withData)
  {
    // The marker value writes the true sample byte count. Any other value is written as is, so the
    // header can lie about the data.
    body.Str("data").Le32(s.dataSize == 0xFFFFFFFFu ? static_cast<uint32_t>(s.data.size()) : s.dataSize);
    body.Raw(s.data);
    // RIFF chunks start on even offsets. An odd sample count gets one zero pad byte that the
    // declared size does not include.
    if (s.data.size() & 1)
      body.U8(0);
  }
  Bytes file;
  // The RIFF size counts everything after the size field, including the "WAVE" form type at the
  // start of body.
  file.Str("RIFF").Le32(static_cast<uint32_t>(body.b.size())).Raw(body.b);
  return file.b;
}

// The 10 bytes of an 80-bit extended number holding an integer rate.
std::vector<uint8_t> Extended(double rate)
{
  Bytes b;
  // A rate of zero or less becomes ten zero bytes, which is zero in the extended format. The "rate
  // 0" cases use this.
  if (rate <= 0)
    return b.Zeros(10).b;
  int e = 0;
  // frexp splits the rate so that 44100 = 0.6729 × 2^16, giving e = 16.
  const double m = std::frexp(rate, &e);  // rate = m 2^e, m in [0.5, 1)
  // Scaling m in [0.5, 1) by 2^64 puts its leading one bit at bit 63, where the extended format
  // keeps its explicit integer bit. The result always fits 64 bits.
  const auto mant = static_cast<uint64_t>(std::ldexp(m, 64));
  // The format's exponent bias is 16383 for a 1.x mantissa. Since m is 0.5-based, the stored
  // exponent is 16382 + e, so 44100 gives 16398 and a high word of 44100 × 65536.
  b.Be16(static_cast<unsigned>(16382 + e)).Be32(static_cast<uint32_t>(mant >> 32)).Be32(static_cast<uint32_t>(mant));
  return b.b;
}

struct AiffSpec
{
  // Only "AIFC" adds the compression code to COMM. Any other form id is written as given with the
  // plain 18-byte COMM.
  const char* form = "AIFF";
  const char* compression = "NONE";
  unsigned channels = 1;
  // With the marker, the frame count is derived from the data length. Any other value is written
  // as is and may disagree with the samples present.
  uint32_t frames = 0xFFFFFFFFu;  // 0xFFFFFFFF: from data
  unsigned bits = 16;
  std::vector<uint8_t> rate = Extended(44100);
  // This is the SSND data offset. That many zero bytes are inserted before the samples, and a
  // reader has to skip them.
  uint32_t offset = 0;
  // With the marker, the SSND size is 8 plus offset plus data. An explicit value can make the
  // chunk too small for what follows it.
  uint32_t ssndSize = 0xFFFFFFFFu;  // 0xFFFFFFFF: computed
  std::vector<uint8_t> data;
  bool withSsnd = true;
};

std::vector<uint8_t> MakeAiff(const AiffSpec& s)
{
  const bool aifc = std::string(s.form) == "AIFC";
  // Unlike MakeWav, zero bits counts as one byte here, and channels are clamped to at least one.
  // The derived frame count below never divides by zero.
  const unsigned B = s.bits == 0 ? 1 : (s.bits - 1) / 8 + 1;
  const uint32_t frames =
      s.frames == 0xFFFFFFFFu ? static_cast<uint32_t>(s.data.size() / (B * std::max(1u, s.channels))) : s.frames;
  Bytes body;
  body.Str(s.form);
  // COMM is 18 bytes: channels 2, frames 4, bits 2 and the 10-byte rate. AIFC adds a 4-byte
  // compression code and a 2-byte empty name, making 24.
  body.Str("COMM").Be32(aifc ? 24 : 18).Be16(s.channels).Be32(frames).Be16(s.bits).Raw(s.rate);
  if (aifc)
    body.Str(s.compression).U8(0).U8(0);  // empty pascal name, padded
  if (s.withSsnd)
  {
    const uint32_t size = s.ssndSize == 0xFFFFFFFFu ? static_cast<uint32_t>(8 + s.offset + s.data.size()) : s.ssndSize;
    // The SSND body is the offset field, a block size of zero, the offset's zero bytes and then
    // the samples.
    body.Str("SSND").Be32(size).Be32(s.offset).Be32(0).Zeros(s.offset).Raw(s.data);
    if (s.data.size() & 1)
      body.U8(0);
  }
  Bytes file;
  // The FORM size covers the form id and every chunk after it, but not the eight bytes of "FORM"
  // and the size itself.
  file.Str("FORM").Be32(static_cast<uint32_t>(body.b.size())).Raw(body.b);
  return file.b;
}

int LoadBytes(CAudioFile& af, const std::vector<uint8_t>& bytes, unsigned start = 0, unsigned max = 0,
              bool headerOnly = false)
{
  // Empty input is loaded by path from /dev/null, which exists and reads as zero bytes, rather
  // than through a zero-length memory stream.
  if (bytes.empty())
    return af.Load("/dev/null", start, max, headerOnly);
  // fmemopen reads straight from the vector. The const_cast is needed only because it takes a
  // non-const buffer, and "rb" never writes to it.
  FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  // The check is EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
  // functions returning void.
  EXPECT_NE(f, nullptr);
  // start and max select the frames to load, with max 0 meaning the rest. headerOnly reads the
  // header fields without loading samples.
  const int r = af.LoadFromStream(f, start, max, headerOnly);
  std::fclose(f);
  return r;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes)
{
  // A fatal assertion here only returns from this helper. The calling test goes on and fails later
  // when it reads the file.
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// Reads a whole file with libsndfile as normalised interleaved float.
struct SndRead
{
  SF_INFO info{};
  std::vector<float> interleaved;
};
SndRead ReadWithSndfile(const fs::path& p)
{
  SndRead r;
  SNDFILE* sf = sf_open(p.c_str(), SFM_READ, &r.info);
  // With a null handle, sf_strerror reports why the last sf_open failed.
  EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
  if (sf == nullptr)
    return r;
  // libsndfile reports frames per channel, so the interleaved buffer holds frames × channels
  // floats.
  r.interleaved.resize(static_cast<size_t>(r.info.frames * r.info.channels));
  EXPECT_EQ(sf_readf_float(sf, r.interleaved.data(), r.info.frames), r.info.frames);
  sf_close(sf);
  return r;
}

void ExpectSameAsSndfile(const fs::path& p, const char* what)
{
  const SndRead ref = ReadWithSndfile(p);
  CAudioFile af;
  // The comparison below is exact, with no tolerance: CAudioFile must produce the same float bits
  // libsndfile reads.
  ASSERT_EQ(af.Load(p.c_str(), 0, 0, false), CAudioFile::kOk) << what;
  ASSERT_EQ(af.GetNumChannels(), ref.info.channels) << what;
  ASSERT_EQ(af.GetNumFrames(), ref.info.frames) << what;
  EXPECT_EQ(static_cast<int>(af.GetSampleRate()), ref.info.samplerate) << what;
  for (int c = 0; c < ref.info.channels; ++c)
  {
    // Passing false asks for the data without leaving it held, as the mark test further down
    // shows. No mark is left behind after the comparison.
    const float* x = af.GetChannelData(static_cast<unsigned>(c), false);
    ASSERT_NE(x, nullptr) << what;
    int mismatches = 0;
    for (sf_count_t i = 0; i < ref.info.frames; ++i)
    {
      // libsndfile's buffer is interleaved, so channel c of frame i sits at i × channels + c.
      const float want = ref.interleaved[static_cast<size_t>(i * ref.info.channels + c)];
      // Only the first three mismatches of a channel are reported. Any mismatch still fails the
      // test.
      if (x[i] != want && mismatches++ < 3)
        ADD_FAILURE() << what << " channel " << c << " frame " << i << ": " << x[i] << " != " << want;
    }
  }
}

struct SndCase
{
  const char* name;
  int format;
  // Float formats get random floats beyond ±1. Integer formats get full-range int32 values, which
  // libsndfile scales down to the file's width.
  bool asFloat;  // write float samples (else full-range int32 samples)
};

}  // namespace

TEST(AudioFile, ReadsWhatLibsndfileWritesIdentically)
{
  // Each format is written in mono and stereo, giving 28 files.
  const SndCase cases[] = {
      {"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false},
      {"wav_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
      {"wav_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
      {"wav_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
      {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
      {"wavex_16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, false},
      {"wavex_24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, false},
      {"wavex_32", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, false},
      {"wavex_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
      {"aiff_s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, false},
      {"aiff_16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
      {"aiff_24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false},
      {"aiff_32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false},
      {"aifc_fl32", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
  };
  const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
  // A fixed seed makes every run write the same samples, so a failure can be reproduced.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> anyInt(std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max());
  // The range goes past ±1.5, so float files must keep samples above full scale unchanged.
  std::uniform_real_distribution<float> anyFloat(-1.5f, 1.5f);
  int k = 0;
  for (const SndCase& sc : cases)
  {
    for (int channels = 1; channels <= 2; ++channels)
    {
      // k advances once per file, so the seven rates cycle across files. The first file is 8000 Hz
      // with 778 frames, and the frame count alternates between even and odd.
      const int rate = rates[k++ % 7];
      const int frames = 777 + k;  // odd byte counts for 8-bit mono
      SF_INFO info{};
      info.samplerate = rate;
      info.channels = channels;
      info.format = sc.format;
      const fs::path p = TempPath(std::string(sc.name) + "_" + std::to_string(channels) + ".snd");
      SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
      ASSERT_NE(sf, nullptr) << sc.name << ": " << sf_strerror(nullptr);
      const size_t n = static_cast<size_t>(frames * channels);
      if (sc.asFloat)
      {
        std::vector<float> x(n);
        for (float& v : x)
          v = anyFloat(rng);
        // The first two samples are pinned to +1 and −1, so every file holds both full-scale ends.
        x[0] = 1.0f;
        x[1] = -1.0f;
        ASSERT_EQ(sf_writef_float(sf, x.data(), frames), frames);
      }
      else
      {
        std::vector<int> x(n);
        for (int& v : x)
          v = anyInt(rng);
        // The int32 extremes end up as the top and bottom codes of whichever width the file uses.
        x[0] = std::numeric_limits<int32_t>::max();
        x[1] = std::numeric_limits<int32_t>::min();
        ASSERT_EQ(sf_writef_int(sf, x.data(), frames), frames);
      }
      sf_close(sf);
      ExpectSameAsSndfile(p, (std::string(sc.name) + " x" + std::to_string(channels) + " @" + std::to_string(rate)).c_str());
      fs::remove(p);
    }
  }
}

TEST(AudioFile, ReadsHandWrittenAifcNoneLikeLibsndfile)
{
  AiffSpec s;
  s.form = "AIFC";
  s.channels = 2;
  s.bits = 24;
  s.rate = Extended(48000);
  // 240 bytes make 40 frames of stereo 24-bit audio: 40 × 2 × 3.
  for (int i = 0; i < 6 * 40; ++i)
    s.data.push_back(static_cast<uint8_t>(i * 37 + 11));
  // Three zero bytes sit between the SSND header and the samples. The samples only match
  // libsndfile if they are skipped.
  s.offset = 3;  // the data offset is skipped
  const fs::path p = TempPath("none.aifc");
  WriteFile(p, MakeAiff(s));
  ExpectSameAsSndfile(p, "aifc none");
}

TEST(AudioFile, ConvertsBoundarySamplesExactly)
{
  {  // 8-bit WAV is unsigned
    WavSpec s;
    s.bits = 8;
    // Unsigned 8-bit maps as (v − 128) / 128: 0x80 → 0, 0x00 → −1 and 0xFF → 127/128.
    s.data = {0x80, 0x00, 0xFF};
    CAudioFile af;
    ASSERT_EQ(LoadBytes(af, MakeWav(s)), CAudioFile::kOk);
    const float* x = af.GetChannelData(0, false);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], -1.0f);
    EXPECT_EQ(x[2], 127.0f / 128.0f);
  }
  {  // 8-bit AIFF is signed
    AiffSpec s;
    s.bits = 8;
    // Signed 8-bit maps as v / 128: 0x80 is −128 → −1 and 0x7F → 127/128.
    s.data = {0x80, 0x00, 0x7F};
    CAudioFile af;
    ASSERT_EQ(LoadBytes(af, MakeAiff(s)), CAudioFile::kOk);
    const float* x = af.GetChannelData(0, false);
    EXPECT_EQ(x[0], -1.0f);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(x[2], 127.0f / 128.0f);
  }
  {  // 24-bit WAV
    WavSpec s;
    s.bits = 24;
    // Little-endian 24-bit: FF FF 7F is 0x7FFFFF → 1 − 2^−23, and 00 00 80 is −2^23 → −1.
    s.data = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    CAudioFile af;
    ASSERT_EQ(LoadBytes(af, MakeWav(s)), CAudioFile::kOk);
    const float* x = af.GetChannelData(0, false);
    EXPECT_EQ(x[0], 1.0f - std::ldexp(1.0f, -23));
    EXPECT_EQ(x[1], -1.0f);
  }
  {  // extensible with a float sub-format; stereo de-interleaves
    WavSpec s;
    // Sub-format tag 3 makes this extensible header carry float samples.
    s.subTag = 3;
    s.bits = 32;
    s.channels = 2;
    // Values beyond ±1 are included to show float samples are kept, not clipped. Interleaved order
    // puts 0.25 and 2.0 in the left channel.
    const float v[4] = {0.25f, -0.5f, 2.0f, -3.0f};
    s.data.resize(sizeof v);
    std::memcpy(s.data.data(), v, sizeof v);
    CAudioFile af;
    ASSERT_EQ(LoadBytes(af, MakeWav(s)), CAudioFile::kOk);
    // MakeWav writes mask 3 for stereo.
    EXPECT_EQ(af.GetChannelMask(), 3u);
    EXPECT_EQ(af.GetChannelData(0, false)[0], 0.25f);
    EXPECT_EQ(af.GetChannelData(0, false)[1], 2.0f);
    EXPECT_EQ(af.GetChannelData(1, false)[0], -0.5f);
    EXPECT_EQ(af.GetChannelData(1, false)[1], -3.0f);
    // Asking for a channel past the count gives null.
    EXPECT_EQ(af.GetChannelData(2, false), nullptr);
  }
}

TEST(AudioFile, NonFiniteFloatSamplesBecomeZero)
{
  const float v[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 0.5f};
  WavSpec w;
  // Tag 3 makes a plain, non-extensible float WAV.
  w.tag = 3;
  w.bits = 32;
  w.data.resize(sizeof v);
  std::memcpy(w.data.data(), v, sizeof v);
  AiffSpec a;
  a.form = "AIFC";
  // This is the lowercase code. The hostile-header table expects the uppercase "FL32" to be
  // refused.
  a.compression = "fl32";
  a.bits = 32;
  for (float f : v)
  {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // AIFC float samples are big-endian, so each float's bits are written high byte first.
    a.data.push_back(static_cast<uint8_t>(u >> 24));
    a.data.push_back(static_cast<uint8_t>(u >> 16));
    a.data.push_back(static_cast<uint8_t>(u >> 8));
    a.data.push_back(static_cast<uint8_t>(u));
  }
  for (const auto& bytes : {MakeWav(w), MakeAiff(a)})
  {
    CAudioFile af;
    ASSERT_EQ(LoadBytes(af, bytes), CAudioFile::kOk);
    const float* x = af.GetChannelData(0, false);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(x[2], 0.0f);
    EXPECT_EQ(x[3], 0.5f);
  }
}

TEST(AudioFile, DecodesExtendedRate)
{
  AiffSpec s;
  // Exponent 16398 with mantissa 44100 × 2^48: the value is 44100 × 2^48 × 2^(16398 − 16383 − 63)
  // = 44100.
  s.rate = Bytes().Be16(16398).Be32(44100u * 65536u).Be32(0).b;
  // Four bytes make two mono 16-bit frames. The values themselves are not checked.
  s.data = {0, 1, 0, 2};
  CAudioFile af;
  ASSERT_EQ(LoadBytes(af, MakeAiff(s)), CAudioFile::kOk);
  EXPECT_EQ(af.GetSampleRate(), 44100u);
}

TEST(AudioFile, SelectsFramesAndHeaderOnly)
{
  WavSpec s;
  s.channels = 2;
  for (int i = 0; i < 10; ++i)  // frame i: left i, right -i (16-bit units)
  {
    Bytes b;
    // The right channel is −i as a 16-bit two's-complement code, masked to two bytes.
    b.Le16(static_cast<unsigned>(i)).Le16(static_cast<unsigned>(-i) & 0xFFFF);
    s.data.insert(s.data.end(), b.b.begin(), b.b.end());
  }
  const auto bytes = MakeWav(s);
  CAudioFile af;
  // Start 3 and max 4 load frames 3 to 6. Their left starts at 3 and their right ends at −6.
  ASSERT_EQ(LoadBytes(af, bytes, 3, 4), CAudioFile::kOk);
  ASSERT_EQ(af.GetNumFrames(), 4);
  EXPECT_EQ(af.GetChannelData(0, false)[0], 3.0f / 32768.0f);
  EXPECT_EQ(af.GetChannelData(1, false)[3], -6.0f / 32768.0f);

  // Max 0 means up to the end, so start 8 of 10 frames leaves 2.
  ASSERT_EQ(LoadBytes(af, bytes, 8, 0), CAudioFile::kOk);
  EXPECT_EQ(af.GetNumFrames(), 2);

  ASSERT_EQ(LoadBytes(af, bytes, 10, 0), CAudioFile::kOk);  // start at the end: nothing, and no data
  EXPECT_EQ(af.GetNumFrames(), 0);
  EXPECT_FALSE(af.HasData());
  EXPECT_EQ(af.GetChannelData(0, false), nullptr);

  // A header-only load reports the full frame count, rate and width, but holds no samples.
  ASSERT_EQ(LoadBytes(af, bytes, 0, 0, true), CAudioFile::kOk);
  EXPECT_EQ(af.GetNumFrames(), 10);
  EXPECT_EQ(af.GetNumChannels(), 2);
  EXPECT_EQ(af.GetSampleRate(), 44100u);
  EXPECT_EQ(af.GetBitsPerSample(), 16);
  EXPECT_FALSE(af.HasData());
  EXPECT_EQ(af.GetChannelData(0, false), nullptr);
}

TEST(AudioFile, SkipsOddChunksWithTheirPadByte)
{
  WavSpec s;
  // This chunk is 3 bytes long plus a pad byte. A reader that skips only the declared size lands
  // one byte early and misses "fmt ".
  s.before = Bytes().Str("junk").Le32(3).U8(1).U8(2).U8(3).U8(0).b;
  // A 5-byte chunk is followed by 6 zero bytes: its data and its pad byte.
  s.between = Bytes().Str("LIST").Le32(5).Zeros(6).b;
  // Little-endian 0x4000 is 16384, and 16384 / 32768 = 0.5.
  s.data = {0x00, 0x40};
  CAudioFile af;
  ASSERT_EQ(LoadBytes(af, MakeWav(s)), CAudioFile::kOk);
  EXPECT_EQ(af.GetChannelData(0, false)[0], 0.5f);
}

TEST(AudioFile, PathErrors)
{
  CAudioFile af;
  EXPECT_EQ(af.Load("", 0, 0, false), CAudioFile::kErrOpen);
  EXPECT_EQ(af.Load(nullptr, 0, 0, false), CAudioFile::kErrOpen);
  EXPECT_EQ(af.Load(TempPath("does-not-exist.wav").c_str(), 0, 0, false), CAudioFile::kErrOpen);
  // A folder or a FIFO is refused at once: nothing ever writes to this FIFO, so opening it to wait would hang.
  const fs::path fifo = TempPath("fifo.wav");
  fs::remove(fifo);
  // Mode 0600 lets only the test's user open the FIFO.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(af.Load(fifo.c_str(), 0, 0, true), CAudioFile::kErrOpen);
  EXPECT_EQ(af.LoadRaw(fifo.c_str(), CAudioFile::RawFormat{}, 0, 0), CAudioFile::kErrOpen);
  fs::remove(fifo);
  // The temp directory itself stands in for a folder passed as a file.
  EXPECT_EQ(af.Load(fs::temp_directory_path().c_str(), 0, 0, true), CAudioFile::kErrOpen);
  const fs::path p = TempPath("ok.wav");
  WavSpec s;
  // 0x2000 is 8192, and 8192 / 32768 = 0.25.
  s.data = {0, 0x20};
  WriteFile(p, MakeWav(s));
  EXPECT_EQ(af.Load(p.c_str(), 0, 0, false), CAudioFile::kOk);
  EXPECT_EQ(af.GetChannelData(0, false)[0], 0.25f);
}

TEST(AudioFile, RejectsHostileHeadersBeforeAllocating)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;
    bool truncated = false; // the header is whole and only the samples are missing: the header alone reads
  };
  std::vector<Case> cases;
  // Each case starts from a valid four-byte mono 16-bit file and changes only what its lambda
  // edits.
  auto wav = [](auto edit) {
    WavSpec s;
    s.data = {1, 2, 3, 4};
    edit(s);
    return MakeWav(s);
  };
  auto aiff = [](auto edit) {
    AiffSpec s;
    s.data = {1, 2, 3, 4};
    edit(s);
    return MakeAiff(s);
  };
  cases.push_back({"not audio", Bytes().Str("OggS").Zeros(40).b, CAudioFile::kErrNotAudio});
  cases.push_back({"riff not wave", Bytes().Str("RIFF").Le32(4).Str("AVI ").b, CAudioFile::kErrNotAudio});
  cases.push_back({"form not aiff", Bytes().Str("FORM").Be32(4).Str("8SVX").b, CAudioFile::kErrNotAudio});
  cases.push_back({"three bytes", Bytes().U8('R').U8('I').U8('F').b, CAudioFile::kErrRead});
  // 0xFFFFFFFF is MakeWav's marker for "true size", so the next value down is used to claim almost
  // 4 GiB of samples.
  cases.push_back({"data size 0xFFFFFFFF", wav([](WavSpec& s) { s.dataSize = 0xFFFFFFFFu - 1; }), CAudioFile::kErrRead, true});
  // Six bytes are claimed where only four follow.
  cases.push_back({"data size past end", wav([](WavSpec& s) { s.dataSize = 6; }), CAudioFile::kErrRead, true});
  cases.push_back({"no data chunk", wav([](WavSpec& s) { s.withData = false; }), CAudioFile::kErrRead});
  // This chunk claims 0xFFFFFFFF bytes, so skipping it runs past the end of the file before any
  // "fmt " is found.
  cases.push_back({"chunk size 0xFFFFFFFF",
                   wav([](WavSpec& s) { s.before = Bytes().Str("junk").Le32(0xFFFFFFFFu).b; }), CAudioFile::kErrRead});
  // The declared fmt size is smaller than the 16 common fields that still follow it.
  cases.push_back({"fmt size 4", wav([](WavSpec& s) { s.fmtSize = 4; }), CAudioFile::kErrRead});
  // An extensible header declares 18 bytes while its extension fields need 40.
  cases.push_back({"extensible fmt size 16",
                   wav([](WavSpec& s) { s.subTag = 1; s.fmtSize = 18; }), CAudioFile::kErrRead});
  cases.push_back({"zero channels", wav([](WavSpec& s) { s.channels = 0; }), CAudioFile::kErrRead});
  // Zero bits gives zero bytes per sample. The explicit zero align keeps the block align
  // consistent with that.
  cases.push_back({"zero bits", wav([](WavSpec& s) { s.bits = 0; s.blockAlign = 0; }), CAudioFile::kErrRead});
  cases.push_back({"tag 2", wav([](WavSpec& s) { s.tag = 2; }), CAudioFile::kErrUnsupported});
  cases.push_back({"extensible sub-format 2", wav([](WavSpec& s) { s.subTag = 2; }), CAudioFile::kErrUnsupported});
  // A block align of 3 does not match mono 16-bit, which needs 2.
  cases.push_back({"block align", wav([](WavSpec& s) { s.blockAlign = 3; }), CAudioFile::kErrUnsupported});
  cases.push_back({"float 16 bits", wav([](WavSpec& s) { s.tag = 3; s.bits = 16; }), CAudioFile::kErrUnsupported});
  cases.push_back({"float 24 bits", wav([](WavSpec& s) { s.tag = 3; s.bits = 24; }), CAudioFile::kErrUnsupported});
  cases.push_back({"float 64 bits", wav([](WavSpec& s) { s.tag = 3; s.bits = 64; }), CAudioFile::kErrUnsupported});
  cases.push_back({"pcm 40 bits", wav([](WavSpec& s) { s.bits = 40; }), CAudioFile::kErrUnsupported});
  // 65535 bits round up to 8192 bytes. The align of 8192 matches, so the refusal comes from the
  // width itself.
  cases.push_back({"bits 65535", wav([](WavSpec& s) { s.bits = 65535; s.blockAlign = 8192; }),
                   CAudioFile::kErrUnsupported});
  // At 65535 one-byte channels per frame, 0xFFFFFFFE claimed bytes give 65536 frames. The header
  // alone can describe these frames, but the samples are not there.
  cases.push_back({"channels 65535 huge data",
                   wav([](WavSpec& s) { s.channels = 65535; s.bits = 8; s.dataSize = 0xFFFFFFFEu; }),
                   CAudioFile::kErrRead, true});
  cases.push_back({"wav rate 0", wav([](WavSpec& s) { s.rate = 0; }), CAudioFile::kErrUnsupported});
  // 4 000 000 000 still fits the 32-bit rate field.
  cases.push_back({"wav rate 4e9", wav([](WavSpec& s) { s.rate = 4000000000u; }), CAudioFile::kErrUnsupported});
  cases.push_back({"aiff frames 0xFFFFFFFF", aiff([](AiffSpec& s) { s.frames = 0xFFFFFFFFu - 1; }),
                   CAudioFile::kErrRead, true});
  // Three frames are claimed where the four data bytes hold only two.
  cases.push_back({"aiff frames past ssnd", aiff([](AiffSpec& s) { s.frames = 3; }), CAudioFile::kErrRead, true});
  // An SSND size of 8 covers only the offset and block-size fields. The four sample bytes lie
  // outside the chunk.
  cases.push_back({"aiff ssnd offset huge", aiff([](AiffSpec& s) { s.offset = 0; s.ssndSize = 8; }),
                   CAudioFile::kErrRead, true});
  // Without SSND, COMM still gives two frames, so a header-only load succeeds.
  cases.push_back({"aiff no ssnd", aiff([](AiffSpec& s) { s.withSsnd = false; }), CAudioFile::kErrRead, true});
  cases.push_back({"aiff 65535 channels huge frames", aiff([](AiffSpec& s) { s.channels = 65535; s.frames = 0xFFFFFFF0u; }),
                   CAudioFile::kErrRead, true});
  cases.push_back({"aiff 40 bits", aiff([](AiffSpec& s) { s.bits = 40; s.frames = 1; }), CAudioFile::kErrUnsupported});
  cases.push_back({"aifc FL32 16 bits", aiff([](AiffSpec& s) { s.form = "AIFC"; s.compression = "FL32"; }),
                   CAudioFile::kErrUnsupported});
  cases.push_back({"aifc sowt", aiff([](AiffSpec& s) { s.form = "AIFC"; s.compression = "sowt"; }),
                   CAudioFile::kErrUnsupported});
  cases.push_back({"aifc ulaw", aiff([](AiffSpec& s) { s.form = "AIFC"; s.compression = "ulaw"; }),
                   CAudioFile::kErrUnsupported});
  cases.push_back({"aiff zero channels", aiff([](AiffSpec& s) { s.channels = 0; s.frames = 2; }), CAudioFile::kErrRead});
  // Extended(0) writes ten zero bytes, which the reader must refuse as a rate.
  cases.push_back({"aiff rate 0", aiff([](AiffSpec& s) { s.rate = Extended(0); }), CAudioFile::kErrUnsupported});
  // The all-ones exponent with only the integer bit set is infinity in the 80-bit format.
  cases.push_back({"aiff rate infinite",
                   aiff([](AiffSpec& s) { s.rate = Bytes().Be16(0x7FFF).Be32(0x80000000u).Be32(0).b; }),
                   CAudioFile::kErrUnsupported});
  // Setting the top bit of the first byte flips the sign of 44100.
  cases.push_back({"aiff rate negative",
                   aiff([](AiffSpec& s) { s.rate = Extended(44100); s.rate[0] |= 0x80; }), CAudioFile::kErrUnsupported});
  // The exponent 16383 + 100 with mantissa 1.0 gives 2^100, far beyond any usable rate.
  cases.push_back({"aiff rate 2^100",
                   aiff([](AiffSpec& s) { s.rate = Bytes().Be16(16383 + 100).Be32(0x80000000u).Be32(0).b; }),
                   CAudioFile::kErrUnsupported});

  for (const Case& c : cases)
  {
    // Every case runs as a full load and as a header-only load, each on a fresh object.
    for (bool headerOnly : {false, true})
    {
      // A previous good load must survive every failure untouched.
      CAudioFile af;
      WavSpec good;
      // Little-endian 0x1000 is 4096, and 4096 / 32768 = 0.125, one mono frame. The checks after a
      // failure look for exactly this.
      good.data = {0x00, 0x10};
      ASSERT_EQ(LoadBytes(af, MakeWav(good)), CAudioFile::kOk);
      if (headerOnly && c.truncated)
      {
        // No samples are read, so nothing is allocated for them: the header's fields, and no data.
        EXPECT_EQ(LoadBytes(af, c.bytes, 0, 0, true), CAudioFile::kOk) << c.name << " (header)";
        EXPECT_FALSE(af.HasData()) << c.name;
        EXPECT_GT(af.GetNumFrames(), 0) << c.name;
        continue;
      }
      // A failure must return its case's code and leave the earlier load's frames, rate and
      // samples in place, as the next lines check.
      EXPECT_EQ(LoadBytes(af, c.bytes, 0, 0, headerOnly), c.expected) << c.name << (headerOnly ? " (header)" : "");
      ASSERT_TRUE(af.HasData()) << c.name;
      EXPECT_EQ(af.GetNumFrames(), 1) << c.name;
      EXPECT_EQ(af.GetSampleRate(), 44100u) << c.name;
      EXPECT_EQ(af.GetChannelData(0, false)[0], 0.125f) << c.name;
    }
  }
}

TEST(AudioFile, EveryTruncationFails)
{
  WavSpec w;
  w.channels = 2;
  w.bits = 24;
  // 30 bytes make five stereo 24-bit frames: 5 × 2 × 3.
  w.data.assign(6 * 5, 0x11);
  AiffSpec a;
  a.channels = 2;
  a.bits = 16;
  // 20 bytes make five stereo 16-bit frames: 5 × 2 × 2.
  a.data.assign(4 * 5, 0x22);
  for (const auto& full : {MakeWav(w), MakeAiff(a)})
  {
    CAudioFile af;
    ASSERT_EQ(LoadBytes(af, full), CAudioFile::kOk);
    CAudioFile header;
    ASSERT_EQ(LoadBytes(header, full, 0, 0, true), CAudioFile::kOk);
    // Both files end with their samples (an even number of bytes, so no pad byte).
    const size_t samplesFrom = full.size() - (full[0] == 'R' ? w.data.size() : a.data.size());
    // Every prefix from one byte up to one byte short is tried, so each header field and each
    // sample byte gets cut at least once.
    for (size_t n = 1; n < full.size(); ++n)
    {
      const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
      CAudioFile t;
      EXPECT_NE(LoadBytes(t, cut), CAudioFile::kOk) << "length " << n;
      EXPECT_FALSE(t.HasData());
      // Cut inside the samples, the header alone still reads whole, and the frames that are there load.
      if (n >= samplesFrom)
      {
        CAudioFile h;
        ASSERT_EQ(LoadBytes(h, cut, 0, 0, true), CAudioFile::kOk) << "length " << n;
        EXPECT_EQ(h.GetNumFrames(), header.GetNumFrames());
        EXPECT_EQ(h.GetNumChannels(), header.GetNumChannels());
        EXPECT_EQ(h.GetSampleRate(), header.GetSampleRate());
        EXPECT_EQ(h.GetBitsPerSample(), header.GetBitsPerSample());
        EXPECT_FALSE(h.HasData());
        // This counts the whole stereo frames present past the header. For example, a WAV cut 7
        // bytes into its samples holds 7 / (3 × 2) = 1 frame.
        const unsigned whole = static_cast<unsigned>((n - samplesFrom) / (h.GetBytesPerSample() * 2u));
        if (whole > 0)
        {
          // Asking for no more frames than are present loads them, even though a full load of the
          // cut file fails.
          EXPECT_EQ(LoadBytes(h, cut, 0, whole), CAudioFile::kOk) << "length " << n;
        }
      }
    }
  }
}

TEST(AudioFile, LoadGivesUpOnAHeldMarkAndKeepsTheSamples)
{
  WavSpec s;
  s.data = {0x00, 0x20};
  const auto bytes = MakeWav(s);
  CAudioFile af;
  // This bounds how long a load waits for a held mark before giving up with kErrBusy.
  af.SetMarkWaitLimit(20);
  ASSERT_EQ(LoadBytes(af, bytes), CAudioFile::kOk);
  // Passing true returns the samples and sets the mark that blocks a reload.
  const float* held = af.GetChannelData(0, true);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(af.GetChannelData(0, true), held);  // asking again with lock keeps the mark
  // The mark is still held, so the reload gives up and leaves the old samples in place.
  EXPECT_EQ(LoadBytes(af, bytes), CAudioFile::kErrBusy);
  EXPECT_EQ(af.GetChannelData(0, false), held);  // releases the mark; the samples were kept
  EXPECT_EQ(held[0], 0.25f);
  EXPECT_EQ(LoadBytes(af, bytes), CAudioFile::kOk);
  // FreeSamples reports true when there were samples to release.
  EXPECT_TRUE(af.FreeSamples());
  EXPECT_EQ(af.GetChannelData(0, false), nullptr);
}

TEST(AudioFile, WriteWavIsReadBackByLibsndfile)
{
  struct Case
  {
    unsigned channels, bits;
    int sndFormat;  // what libsndfile must see
  };
  // What libsndfile sees shows the writer's choices: 8 bits is written as 16-bit PCM, more than
  // two channels or more than 16 bits use the extensible header, and 32 bits is float.
  const Case cases[] = {
      {1, 16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {2, 8, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {2, 24, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {3, 32, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {3, 16, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
      {1, 24, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},  // odd data size: a pad byte follows
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const Case& c : cases)
  {
    CAudioFile af;
    ASSERT_EQ(af.AllocateSilence(3001, c.channels, 22050, c.bits), CAudioFile::kOk);
    for (unsigned ch = 0; ch < c.channels; ++ch)
    {
      float* x = af.GetChannelData(ch, false);
      for (int i = 0; i < 3001; ++i)
        x[i] = d(rng);
      // Random values lie in [−1, 1), so pinning −1 makes the peak exactly 1. The writer then has
      // nothing to scale down.
      x[0] = -1.0f;
    }
    const fs::path p = TempPath("written.wav");
    ASSERT_EQ(af.WriteWav(p.c_str()), CAudioFile::kOk);
    const SndRead ref = ReadWithSndfile(p);
    EXPECT_EQ(ref.info.format, c.sndFormat) << c.channels << "x" << c.bits;
    ASSERT_EQ(ref.info.frames, 3001);
    EXPECT_EQ(ref.info.samplerate, 22050);
    // One quantisation step: none for 32-bit float, 2^−23 for 24-bit, and 2^−15 for 16-bit and for
    // 8-bit, which is written as 16-bit.
    const double step = c.bits == 32 ? 0.0 : std::ldexp(1.0, c.bits > 16 ? -23 : -15);
    for (unsigned ch = 0; ch < c.channels; ++ch)
      for (int i = 0; i < 3001; ++i)
        ASSERT_NEAR(ref.interleaved[static_cast<size_t>(i) * c.channels + ch], af.GetChannelData(ch, false)[i],
                    step * 0.5 + 1e-9)
            << c.channels << "x" << c.bits << " frame " << i;
    // And our own reader gives back exactly what libsndfile reads.
    ExpectSameAsSndfile(p, "written");
  }

  // A peak above 1 scales everything down to it; integers clip at the top code.
  CAudioFile loud;
  ASSERT_EQ(loud.AllocateSilence(3, 1, 44100, 16), CAudioFile::kOk);
  float* x = loud.GetChannelData(0, false);
  // The peak of 2 halves every sample to 1, −0.5 and 0.25. The 1.0 clips to the top 16-bit code,
  // 32767.
  x[0] = 2.0f;
  x[1] = -1.0f;
  x[2] = 0.5f;
  const fs::path p = TempPath("loud.wav");
  ASSERT_EQ(loud.WriteWav(p.c_str()), CAudioFile::kOk);
  CAudioFile back;
  ASSERT_EQ(back.Load(p.c_str(), 0, 0, false), CAudioFile::kOk);
  EXPECT_EQ(back.GetChannelData(0, false)[0], 32767.0f / 32768.0f);
  EXPECT_EQ(back.GetChannelData(0, false)[1], -0.5f);
  EXPECT_EQ(back.GetChannelData(0, false)[2], 0.25f);

  CAudioFile none;
  EXPECT_EQ(none.WriteWav(p.c_str()), CAudioFile::kErrNoSamples);
  // The parent folder was never created, so the file cannot be opened.
  EXPECT_EQ(loud.WriteWav((TempPath("no-dir") / "x.wav").c_str()), CAudioFile::kErrOpen);
  // Zero channels or a zero rate is refused before anything is allocated.
  EXPECT_EQ(none.AllocateSilence(10, 0, 44100, 16), CAudioFile::kErrUnsupported);
  EXPECT_EQ(none.AllocateSilence(10, 1, 0, 16), CAudioFile::kErrUnsupported);
}

namespace
{
// A held buffer of random samples in [-1, 1].
void FillRandom(CAudioFile& af, unsigned frames, unsigned channels, unsigned rate, unsigned bits, unsigned seed)
{
  // A failed allocation only returns from this helper. The test goes on and fails at its own
  // checks.
  ASSERT_EQ(af.AllocateSilence(frames, channels, rate, bits), CAudioFile::kOk);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (unsigned c = 0; c < channels; ++c)
  {
    float* x = af.GetChannelData(c, false);
    for (unsigned i = 0; i < frames; ++i)
      x[i] = d(rng);
  }
}
}  // namespace

// Appending to a file WriteWav wrote (plain and extensible headers, odd data sizes) gives the file libsndfile reads
// as the first samples followed by the second, with the sizes and the "fact" frame count updated.
TEST(AudioFile, AppendWavExtendsTheFileAsLibsndfileReadsIt)
{
  struct Case
  {
    unsigned channels, bits, first, second;
  };
  // Cases include one odd-length first data chunk: mono 24-bit × 11 frames is 33 bytes, and its 24
  // frames together make an even 72.
  const Case cases[] = {{1, 16, 1000, 777}, {2, 16, 3, 5}, {2, 24, 1001, 40}, {1, 24, 11, 13}, {3, 32, 500, 501}};
  for (const Case& c : cases)
  {
    CAudioFile a, b;
    FillRandom(a, c.first, c.channels, 48000, c.bits, 1);
    FillRandom(b, c.second, c.channels, 48000, c.bits, 2);
    const fs::path p = TempPath("append.wav");
    const fs::path pa = TempPath("first.wav"), pb = TempPath("second.wav");
    // p is the file that grows. pa is an untouched copy of the same first write, kept for
    // comparison.
    ASSERT_EQ(a.WriteWav(p.c_str()), CAudioFile::kOk);
    ASSERT_EQ(a.WriteWav(pa.c_str()), CAudioFile::kOk);
    ASSERT_EQ(b.WriteWav(pb.c_str()), CAudioFile::kOk);
    // The appended samples must match the target's channels, width and rate. All three files here
    // share them.
    ASSERT_EQ(b.AppendWav(p.c_str()), CAudioFile::kOk) << c.channels << "x" << c.bits;
    const SndRead joined = ReadWithSndfile(p), ra = ReadWithSndfile(pa), rb = ReadWithSndfile(pb);
    ASSERT_EQ(joined.info.frames, static_cast<sf_count_t>(c.first + c.second));
    EXPECT_EQ(joined.info.format, ra.info.format);
    std::vector<float> expected = ra.interleaved;
    expected.insert(expected.end(), rb.interleaved.begin(), rb.interleaved.end());
    EXPECT_EQ(joined.interleaved, expected) << c.channels << "x" << c.bits;
    // The file is the first one's header followed by all the samples (and a pad byte when their size is odd).
    const uint64_t B = (c.bits - 1) / 8 + 1;
    const uint64_t dataA = ra.interleaved.size() * B, dataAll = expected.size() * B;
    // For example, mono 24-bit with 11 + 13 frames: the first file loses its 33 data bytes and pad
    // byte, then gains 72 bytes and no pad.
    EXPECT_EQ(fs::file_size(p), fs::file_size(pa) - dataA - (dataA & 1) + dataAll + (dataAll & 1));
    FILE* f = std::fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t head[8];
    ASSERT_EQ(std::fread(head, 1, 8, f), 8u);
    std::fclose(f);
    // The RIFF size is little-endian at offset 4. The top byte is widened before the shift so it
    // does not overflow an int.
    const uint32_t riffSize = head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<uint32_t>(head[7]) << 24);
    EXPECT_EQ(riffSize, fs::file_size(p) - 8);
    CAudioFile back;
    ASSERT_EQ(back.Load(p.c_str(), 0, 0, true), CAudioFile::kOk);
    EXPECT_EQ(back.GetNumFrames(), static_cast<int>(c.first + c.second));
  }
}

TEST(AudioFile, AppendWavRefusesAnotherFormatAndLeavesTheFileAlone)
{
  CAudioFile mono16, stereo16, mono24, rate44;
  FillRandom(mono16, 100, 1, 48000, 16, 3);
  FillRandom(stereo16, 100, 2, 48000, 16, 4);
  FillRandom(mono24, 100, 1, 48000, 24, 5);
  FillRandom(rate44, 100, 1, 44100, 16, 6);
  const fs::path p = TempPath("target.wav");
  ASSERT_EQ(mono16.WriteWav(p.c_str()), CAudioFile::kOk);
  const auto size = fs::file_size(p);
  // Each of these three files differs from the target in exactly one of channels, width and rate.
  EXPECT_EQ(stereo16.AppendWav(p.c_str()), CAudioFile::kErrUnsupported);
  EXPECT_EQ(mono24.AppendWav(p.c_str()), CAudioFile::kErrUnsupported);
  EXPECT_EQ(rate44.AppendWav(p.c_str()), CAudioFile::kErrUnsupported);
  // After every refusal the target keeps its size, so nothing was written.
  EXPECT_EQ(fs::file_size(p), size);
  CAudioFile none;
  EXPECT_EQ(none.AppendWav(p.c_str()), CAudioFile::kErrNoSamples);
  EXPECT_EQ(mono16.AppendWav(TempPath("missing.wav").c_str()), CAudioFile::kErrOpen);
  EXPECT_EQ(mono16.AppendWav(""), CAudioFile::kErrOpen);

  // A chunk after the samples: they cannot grow in place.
  WavSpec s;
  s.data = {1, 2, 3, 4};
  auto bytes = MakeWav(s);
  // A 2-byte LIST chunk follows the samples, so new samples could not be appended to the data
  // chunk in place.
  const auto tail = Bytes().Str("LIST").Le32(2).U8(0).U8(0).b;
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const fs::path q = TempPath("trailing.wav");
  WriteFile(q, bytes);
  CAudioFile match;
  // Mono 16-bit at 44100 matches MakeWav's defaults. The trailing chunk is the only reason left
  // for the refusal.
  FillRandom(match, 10, 1, 44100, 16, 7);
  EXPECT_EQ(match.AppendWav(q.c_str()), CAudioFile::kErrUnsupported);
  // Not a WAV file, and a truncated one.
  const fs::path r = TempPath("notwav.wav");
  WriteFile(r, Bytes().Str("FORM").Be32(4).Str("AIFF").b);
  EXPECT_EQ(match.AppendWav(r.c_str()), CAudioFile::kErrNotAudio);
  auto cut = MakeWav(s);
  // Dropping two sample bytes leaves the data chunk claiming more bytes than the file holds.
  cut.resize(cut.size() - 2);
  WriteFile(r, cut);
  EXPECT_EQ(match.AppendWav(r.c_str()), CAudioFile::kErrRead);
}

// Headerless files as libsndfile writes them (SF_FORMAT_RAW), in every width and byte order, read like the headed
// files: the same values libsndfile reads back.
TEST(AudioFile, LoadRawReadsWhatLibsndfileWritesAsRaw)
{
  struct Case
  {
    int subtype;
    int endian;
    unsigned bits;
    bool isFloat, bigEndian, signed8;
  };
  const Case cases[] = {
      {SF_FORMAT_PCM_U8, SF_ENDIAN_FILE, 8, false, false, false},
      {SF_FORMAT_PCM_S8, SF_ENDIAN_FILE, 8, false, false, true},
      {SF_FORMAT_PCM_16, SF_ENDIAN_LITTLE, 16, false, false, false},
      {SF_FORMAT_PCM_16, SF_ENDIAN_BIG, 16, false, true, false},
      {SF_FORMAT_PCM_24, SF_ENDIAN_LITTLE, 24, false, false, false},
      {SF_FORMAT_PCM_24, SF_ENDIAN_BIG, 24, false, true, false},
      {SF_FORMAT_PCM_32, SF_ENDIAN_LITTLE, 32, false, false, false},
      {SF_FORMAT_FLOAT, SF_ENDIAN_BIG, 32, true, true, false},
  };
  const int channels = 2, frames = 1234;
  std::mt19937 rng(9);
  // Staying inside ±0.99 keeps every value away from full scale, where the widths clip
  // differently.
  std::uniform_real_distribution<float> d(-0.99f, 0.99f);
  std::vector<float> samples(static_cast<size_t>(channels * frames));
  for (float& v : samples)
    v = d(rng);
  for (const Case& c : cases)
  {
    const fs::path p = TempPath("raw.bin");
    SF_INFO info{};
    info.samplerate = 32000;
    info.channels = channels;
    info.format = SF_FORMAT_RAW | c.subtype | c.endian;
    SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(sf, samples.data(), frames), frames);
    sf_close(sf);
    // A headerless file has nothing for libsndfile to read from, so the format, channels and rate
    // are passed back in when it is opened for reading.
    SF_INFO readInfo = info;
    SNDFILE* rf = sf_open(p.c_str(), SFM_READ, &readInfo);
    ASSERT_NE(rf, nullptr);
    std::vector<float> ref(samples.size());
    ASSERT_EQ(sf_readf_float(rf, ref.data(), frames), frames);
    sf_close(rf);

    CAudioFile af;
    CAudioFile::RawFormat format;
    format.channels = channels;
    format.sampleRate = 32000;
    format.bits = c.bits;
    format.isFloat = c.isFloat;
    format.bigEndian = c.bigEndian;
    format.signed8 = c.signed8;
    // The reader gets only what the format describes. Its values must be bit-identical to
    // libsndfile's.
    ASSERT_EQ(af.LoadRaw(p.c_str(), format, 0, 0), CAudioFile::kOk) << c.bits;
    ASSERT_EQ(af.GetNumFrames(), frames);
    EXPECT_EQ(af.GetSampleRate(), 32000u);
    EXPECT_EQ(af.GetBytesPerSample(), (c.bits - 1) / 8 + 1);
    for (int ch = 0; ch < channels; ++ch)
      for (int i = 0; i < frames; ++i)
        ASSERT_EQ(af.GetChannelData(static_cast<unsigned>(ch), false)[i], ref[static_cast<size_t>(i * channels + ch)])
            << c.bits << " bits, channel " << ch << " frame " << i;

    // A window of frames past an offset; an incomplete last frame is left out.
    format.dataOffset = static_cast<uint64_t>(channels) * ((c.bits - 1) / 8 + 1) * 10;
    ASSERT_EQ(af.LoadRaw(p.c_str(), format, 5, 100), CAudioFile::kOk);
    ASSERT_EQ(af.GetNumFrames(), 100);
    EXPECT_EQ(af.GetChannelData(1, false)[0], ref[static_cast<size_t>(15 * channels + 1)]);
    // A one-byte offset leaves one byte short of the last frame. That partial frame is dropped,
    // leaving frames − 1.
    format.dataOffset = 1;
    ASSERT_EQ(af.LoadRaw(p.c_str(), format, 0, 0), CAudioFile::kOk);
    EXPECT_EQ(af.GetNumFrames(), frames - 1);
  }

  CAudioFile af;
  CAudioFile::RawFormat bad;
  const fs::path p = TempPath("raw.bin");
  bad.channels = 0;
  // Each refusal below changes a single field: zero channels, 16-bit float, 40-bit integer, or a
  // zero rate.
  EXPECT_EQ(af.LoadRaw(p.c_str(), bad, 0, 0), CAudioFile::kErrUnsupported);
  bad.channels = 1;
  bad.isFloat = true;
  bad.bits = 16;
  EXPECT_EQ(af.LoadRaw(p.c_str(), bad, 0, 0), CAudioFile::kErrUnsupported);
  bad.isFloat = false;
  bad.bits = 40;
  EXPECT_EQ(af.LoadRaw(p.c_str(), bad, 0, 0), CAudioFile::kErrUnsupported);
  bad.bits = 16;
  bad.sampleRate = 0;
  EXPECT_EQ(af.LoadRaw(p.c_str(), bad, 0, 0), CAudioFile::kErrUnsupported);
  bad.sampleRate = 44100;
  EXPECT_EQ(af.LoadRaw(TempPath("missing.bin").c_str(), bad, 0, 0), CAudioFile::kErrOpen);
  // An offset of 2^40 bytes lies far past the end of the file, so the read fails rather than the
  // format being refused.
  bad.dataOffset = 1ull << 40;
  EXPECT_EQ(af.LoadRaw(p.c_str(), bad, 0, 0), CAudioFile::kErrRead);
}
