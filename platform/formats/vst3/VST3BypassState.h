#pragma once
// The VST3 module's component state: the plug-in's host state, unchanged, then a part of the format's own that
// carries the host's bypass switch. The switch is no part of the plug-in's state (its presets, korlin4-host's state
// files, the VST2 chunk and the AAX state never hold it), but a VST3 host keeps it as a parameter of the controller
// and reads every parameter back right after it hands the controller a state, before a block has run (Ardour on
// reloading a session): the controller can answer only what the state told it.
//
// The part follows the plug-in's state directly and is taken only there: where the plug-in's own state ends, as the
// plug-in finds it from its state's header (IPluginBase::StateEnd), never by bytes that merely look like a part at
// the end. It is four little-endian 32-bit fields: the tag "HBYP", the size of the fields after it (8), the part's
// version (1) and the switch (0 off, 1 on). A state without it (written before the part existed, or the host state
// alone) leaves the switch as it is; so does a part of another version, which a later build may write: its size
// field says where it ends, and the plug-in's state before it loads.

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
  kOtherVersion, // a part of a version this build does not know: ignored, the plug-in's state loads
  kMalformed,    // the tag is there, but a field is not what it must be: the whole state is refused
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

// What follows the plug-in's state in a component state of size bytes, stateEnd being where the plug-in's state ends
// (-1: no state of the plug-in's begins the bytes). hostBytes gets the size of the host state: stateEnd when a part
// follows it, else size (other bytes after the state are the plug-in's to judge, as they were before the part
// existed).
inline BypassPart ReadBypassPart(const void* data, size_t size, int stateEnd, size_t& hostBytes)
{
  hostBytes = size;
  if (!data || stateEnd < 0 || static_cast<size_t>(stateEnd) + 12 > size) return BypassPart::kAbsent;
  const auto* part = static_cast<const unsigned char*>(data) + stateEnd;
  if (std::memcmp(part, kBypassPartTag, 4) != 0) return BypassPart::kAbsent;
  // Whatever the version, the fields hold the version and fill the rest of the state exactly.
  const int32_t fieldsSize = detail::GetInt32(part + 4);
  if (fieldsSize < 4 || static_cast<int64_t>(fieldsSize) + 8 != static_cast<int64_t>(size - stateEnd))
    return BypassPart::kMalformed;
  if (detail::GetInt32(part + 8) != kBypassPartVersion)
  {
    hostBytes = static_cast<size_t>(stateEnd);
    return BypassPart::kOtherVersion;
  }
  if (fieldsSize != kBypassPartSize) return BypassPart::kMalformed;
  const int32_t value = detail::GetInt32(part + 12);
  if (value != 0 && value != 1) return BypassPart::kMalformed;
  hostBytes = static_cast<size_t>(stateEnd);
  return value ? BypassPart::kOn : BypassPart::kOff;
}
} // namespace vst3state
