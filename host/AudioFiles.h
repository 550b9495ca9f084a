#pragma once

#include <string>
#include <vector>

// Planar float audio.
struct Audio
{
  int sampleRate = 0;
  std::vector<std::vector<float>> channels;
  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Any format libsndfile reads. False with a message on failure. A WAV or AIFF file that holds less audio than its
// header announces is read as far as it goes, with a message in warning (when given).
bool ReadAudio(const std::string& path, Audio& audio, std::string& error, std::string* warning = nullptr);
// 32-bit float WAV, or AIFF / FLAC (24-bit) by extension, written under a temporary name and renamed over path, so
// that a failed write leaves path as it was. FLAC cannot hold samples above full scale: they are clipped, with a
// message in warning (when given).
bool WriteAudio(const std::string& path, const Audio& audio, std::string& error, std::string* warning = nullptr);
