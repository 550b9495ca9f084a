#pragma once

#include <vector>

// A resizable array of plain values.
template <class T>
class WDL_TypedBuf
{
public:
  T* Get() { return mBuf.empty() ? nullptr : mBuf.data(); }
  const T* Get() const { return mBuf.empty() ? nullptr : mBuf.data(); }
  int GetSize() const { return static_cast<int>(mBuf.size()); }
  // Resizes to n elements (n < 0 counts as 0); new elements are value-initialised. Not real-time safe.
  T* Resize(int n, bool retainContents = true)
  {
    if (!retainContents)
      mBuf.clear();
    mBuf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Get();
  }
  T* Add(const T& value)
  {
    mBuf.push_back(value);
    return &mBuf.back();
  }

private:
  std::vector<T> mBuf;
};
