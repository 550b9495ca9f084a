#include "host/AudioFiles.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/AtomicFile.h"

namespace
{
bool EndsWith(const std::string& s, const char* suffix)
{
  const std::string end(suffix);
  if (s.size() < end.size())
    return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i])
      return false;
  return true;
}
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const unsigned char* p) { return p[3] | p[2] << 8 | p[1] << 16 | static_cast<uint32_t>(p[0]) << 24; }
uint16_t Le16(const unsigned char* p)
{
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint16_t Be16(const unsigned char* p)
{
  return static_cast<uint16_t>(p[1] | p[0] << 8);
}

// What a WAV or AIFF header promises against what the file holds.
struct DataSizes
{
  uint64_t announced = 0; // in frames when frameBytes is known, else in bytes
  uint64_t present = 0;
  uint64_t frameBytes = 0; // 0 when the header gives no fixed frame size (a compressed AIFC)
};

// Bytes per frame of an AIFF's sample data, from its COMM chunk; 0 for a compression whose frames have no fixed size.
uint64_t AiffFrameBytes(const unsigned char* comm, uint32_t size, bool aifc)
{
  const uint64_t channels = Be16(comm), bits = Be16(comm + 6);
  if (!aifc) return channels * ((bits + 7) / 8);
  if (size < 22) return 0;
  const std::string type(reinterpret_cast<const char*>(comm + 18), 4);
  if (type == "NONE" || type == "twos" || type == "sowt" || type == "raw " || type == "in24" || type == "in32")
    return channels * ((bits + 7) / 8);
  if (type == "fl32" || type == "FL32") return channels * 4;
  if (type == "fl64" || type == "FL64") return channels * 8;
  return 0;
}

// For a WAV or AIFF file: the audio its header announces and what the file really holds, counted in frames where
// the header gives the frame size (an AIFF also gives the frame count itself, which may claim more than the sound
// chunk's size). False for other files, and for a WAV whose writer left the size open (0 or 0xFFFFFFFF).
bool AudioDataSizes(const std::string& path, DataSizes& sizes)
{
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  unsigned char head[12];
  bool found = false;
  if (std::fread(head, 1, 12, f) == 12)
  {
    const bool wav = std::equal(head, head + 4, "RIFF") && std::equal(head + 8, head + 12, "WAVE");
    const bool aifc = std::equal(head + 8, head + 12, "AIFC");
    const bool aiff = std::equal(head, head + 4, "FORM") && (std::equal(head + 8, head + 12, "AIFF") || aifc);
    std::fseek(f, 0, SEEK_END);
    const long fileSize = std::ftell(f);
    long pos = 12;
    unsigned char chunk[8];
    uint64_t frameBytes = 0, commFrames = 0;
    bool haveComm = false;
    // Chunks are walked by their sizes; at most a few hundred are looked at.
    for (int n = 0; (wav || aiff) && n < 256 && pos + 8 <= fileSize; ++n)
    {
      if (std::fseek(f, pos, SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8)
        break;
      const uint32_t size = wav ? Le32(chunk + 4) : Be32(chunk + 4);
      unsigned char format[22] = {};
      const size_t formatBytes = std::min<size_t>(size, sizeof format);
      if (wav && std::equal(chunk, chunk + 4, "fmt ") && size >= 16 &&
          std::fread(format, 1, formatBytes, f) == formatBytes)
        frameBytes = Le16(format + 12); // the block alignment
      else if (aiff && std::equal(chunk, chunk + 4, "COMM") && size >= 18 &&
               std::fread(format, 1, formatBytes, f) == formatBytes)
      {
        frameBytes = AiffFrameBytes(format, size, aifc);
        commFrames = Be32(format + 2);
        haveComm = true;
      }
      else if (std::equal(chunk, chunk + 4, wav ? "data" : "SSND"))
      {
        // An AIFF sound chunk starts with 8 bytes of offset and block size.
        const uint64_t skip = aiff ? 8 : 0;
        const uint64_t announced = size >= skip ? size - skip : 0;
        const uint64_t after = static_cast<uint64_t>(fileSize - pos - 8);
        const uint64_t present = std::min<uint64_t>(announced, after >= skip ? after - skip : 0);
        sizes.frameBytes = frameBytes;
        sizes.announced = frameBytes ? announced / frameBytes : announced;
        sizes.present = frameBytes ? present / frameBytes : present;
        if (haveComm && frameBytes) sizes.announced = std::max(sizes.announced, commFrames);
        found = !(wav && (size == 0 || size == 0xFFFFFFFFu));
        break;
      }
      pos += 8 + static_cast<long>(size) + (size & 1);
    }
  }
  std::fclose(f);
  return found;
}
} // namespace

bool ReadAudio(const std::string& path, Audio& audio, std::string& error, std::string* warning)
{
  // Opened without blocking and checked to be a regular file first: a FIFO or device is refused, never waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    error = "cannot read " + path + ": " +
            (fd < 0 ? std::strerror(errno) : S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    if (fd >= 0)
      close(fd);
    return false;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file)
  {
    error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 || info.frames > (int64_t{1} << 31))
  {
    sf_close(file);
    error = "unsupported audio file " + path;
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  DataSizes sizes;
  if (warning && AudioDataSizes(path, sizes) && sizes.present < sizes.announced)
  {
    const char* unit = sizes.frameBytes ? " frames" : " bytes";
    *warning = path + " is cut short: its header announces " + std::to_string(sizes.announced) + unit +
               " of audio, the file holds " + std::to_string(sizes.present) + "; only the " + std::to_string(got) +
               " frames that are there are used";
  }
  else if (warning && got < info.frames)
    *warning = path + " could not be read whole: " + std::to_string(got) + " of " + std::to_string(info.frames) +
               " frames are used";
  audio.sampleRate = info.samplerate;
  audio.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < info.channels; ++c)
      audio.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
        interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
  return true;
}

bool WriteAudio(const std::string& path, const Audio& audio, std::string& error, std::string* warning)
{
  SF_INFO info{};
  info.samplerate = audio.sampleRate;
  info.channels = static_cast<int>(audio.channels.size());
  const bool flac = EndsWith(path, ".flac");
  if (EndsWith(path, ".aif") || EndsWith(path, ".aiff"))
    info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  else if (flac)
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  else
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const size_t frames = audio.Frames();
  std::vector<float> interleaved(frames * audio.channels.size());
  float peak = 0.0f;
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < audio.channels.size(); ++c)
    {
      interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
      peak = std::max(peak, std::fabs(audio.channels[c][i]));
    }
  // FLAC holds integer samples: nothing above full scale fits, so such samples are clipped and the user told.
  const bool clip = flac && peak > 1.0f;
  if (clip && warning)
  {
    char text[64];
    std::snprintf(text, sizeof(text), "%+.2f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
    *warning = path + ": the peak of " + text + " is above full scale, which FLAC cannot hold; it is clipped to 0 dBFS";
  }
  // Written under a temporary name and renamed: a write that fails (a full disk) leaves no file that looks whole.
  os::AtomicFileWriter out(path.c_str());
  if (!out.IsOpen())
  {
    error = out.Error();
    return false;
  }
  SNDFILE* file = sf_open_fd(out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (!file)
  {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (clip) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  const std::string reason = sf_strerror(file);
  const bool whole = written == static_cast<sf_count_t>(frames);
  if (sf_close(file) != 0 || !whole) out.Fail(whole ? "the file could not be finished" : reason);
  if (!out.Commit())
  {
    error = out.Error();
    return false;
  }
  return true;
}
