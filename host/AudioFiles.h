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

// Any format libsndfile reads. False with a message on failure.
bool ReadAudio(const std::string& path, Audio& audio, std::string& error);
// 32-bit float WAV, or AIFF / FLAC (24-bit) by extension.
bool WriteAudio(const std::string& path, const Audio& audio, std::string& error);
