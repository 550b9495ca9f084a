#include "host/AudioFiles.h"

#include <cctype>
#include <sndfile.h>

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
} // namespace

bool ReadAudio(const std::string& path, Audio& audio, std::string& error)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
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
  audio.sampleRate = info.samplerate;
  audio.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < info.channels; ++c)
      audio.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
        interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
  return true;
}

bool WriteAudio(const std::string& path, const Audio& audio, std::string& error)
{
  SF_INFO info{};
  info.samplerate = audio.sampleRate;
  info.channels = static_cast<int>(audio.channels.size());
  if (EndsWith(path, ".aif") || EndsWith(path, ".aiff"))
    info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  else if (EndsWith(path, ".flac"))
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  else
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
  {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  const size_t frames = audio.Frames();
  std::vector<float> interleaved(frames * audio.channels.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < audio.channels.size(); ++c)
      interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
  const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  const bool ok = sf_close(file) == 0 && written == static_cast<sf_count_t>(frames);
  if (!ok)
    error = "could not write all of " + path;
  return ok;
}
