#pragma once
// Fingerprint of the values a picture depends on (64-bit FNV-1a over their bytes): two pictures whose values
// differ get different fingerprints but for a rare collision, so a kept picture or a record of drawing calls is
// compared by it rather than by the values themselves.
// Any thread; real-time safe (no allocation).

#include "platform/igraphics/IGraphicsStructs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class Fingerprint
{
public:
  Fingerprint() = default;
  // Goes on from a fingerprint made before.
  explicit Fingerprint(uint64_t from) : mHash(from) {}

  template <class T> Fingerprint& operator<<(const T& v)
  {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>);
    return Bytes(&v, sizeof v);
  }
  Fingerprint& operator<<(const IColor& c) { return *this << c.A << c.R << c.G << c.B; }
  Fingerprint& operator<<(const IRECT& r) { return *this << r.L << r.T << r.R << r.B; }
  Fingerprint& operator<<(const IText& t)
  {
    *this << t.mSize << t.mFGColor << t.mAlign << t.mVAlign << t.mAngle;
    return Bytes(t.mFont.data(), t.mFont.size());
  }
  Fingerprint& Bytes(const void* data, size_t n)
  {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i)
      mHash = (mHash ^ p[i]) * kPrime;
    return *this;
  }
  // The words of an array of floats, as their bits, a word at a time (long arrays cost a quarter of Bytes).
  Fingerprint& Words(const float* v, int n)
  {
    for (int i = 0; v && i < n; ++i)
    {
      uint32_t w;
      std::memcpy(&w, v + i, sizeof w);
      mHash = (mHash ^ w) * kPrime;
    }
    return *this;
  }
  uint64_t Get() const { return mHash; }

private:
  static constexpr uint64_t kOffset = 14695981039346656037ull;
  static constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t mHash = kOffset;
};
