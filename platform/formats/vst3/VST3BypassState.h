#pragma once
// The VST3 module's component state: the plug-in's host state, unchanged, then a part of the format's own that
// carries the host's bypass switch. The switch is no part of the plug-in's state (its presets, korlin4-host's state
// files, the VST2 chunk and the AAX state never hold it), but a VST3 host keeps it as a parameter of the controller
// and reads every parameter back right after it hands the controller a state, before a block has run (Ardour on
// reloading a session): the controller can answer only what the state told it.
//
// The part is the state's last 16 bytes, four little-endian 32-bit fields: the tag "HBYP", the size of the fields
// after it (8), the part's version (1) and the switch (0 off, 1 on). A state without it (written before the part
// existed, or the host state alone) leaves the switch as it is. The plug-in's own state never ends in these bytes:
// it ends in reference levels (amplitudes, which would have to be subnormal numbers of exactly these bits) or in the
// XML text of a preset record (which holds no zero byte).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vst3state
{
constexpr size_t kBypassPartBytes = 16;
constexpr char kBypassPartTag[4] = {'H', 'B', 'Y', 'P'};
constexpr int32_t kBypassPartSize = 8;
constexpr int32_t kBypassPartVersion = 1;

enum class BypassPart
{
  kAbsent,
  kOff,
  kOn,
  kMalformed, // the tag is there, but a field is not what it must be: the whole state is refused
};

namespace detail
{
inline void PutInt32(std::vector<char>& bytes, int32_t value)
{
  const uint32_t v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline int32_t GetInt32(const unsigned char* p)
{
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
} // namespace detail

// Appends the part with the switch to a host state.
inline void AppendBypassPart(std::vector<char>& bytes, bool bypassed)
{
  bytes.insert(bytes.end(), kBypassPartTag, kBypassPartTag + 4);
  detail::PutInt32(bytes, kBypassPartSize);
  detail::PutInt32(bytes, kBypassPartVersion);
  detail::PutInt32(bytes, bypassed ? 1 : 0);
}

// What the end of a component state of size bytes holds. hostBytes gets the size of the host state before the part:
// size less the part, or size when the part is absent (or malformed).
inline BypassPart ReadBypassPart(const void* data, size_t size, size_t& hostBytes)
{
  hostBytes = size;
  if (!data || size < kBypassPartBytes) return BypassPart::kAbsent;
  const auto* part = static_cast<const unsigned char*>(data) + size - kBypassPartBytes;
  if (std::memcmp(part, kBypassPartTag, 4) != 0) return BypassPart::kAbsent;
  const int32_t value = detail::GetInt32(part + 12);
  if (detail::GetInt32(part + 4) != kBypassPartSize || detail::GetInt32(part + 8) != kBypassPartVersion ||
      (value != 0 && value != 1))
    return BypassPart::kMalformed;
  hostBytes = size - kBypassPartBytes;
  return value ? BypassPart::kOn : BypassPart::kOff;
}
} // namespace vst3state
