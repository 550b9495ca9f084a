#pragma once

#include <vector>

// A list of pointers that may own its elements (Delete and Empty delete them on request).
template <class T>
class WDL_PtrList
{
public:
  WDL_PtrList() = default;
  WDL_PtrList(const WDL_PtrList&) = delete;
  WDL_PtrList& operator=(const WDL_PtrList&) = delete;

  int GetSize() const { return static_cast<int>(mList.size()); }
  // Null when index is out of range.
  T* Get(int index) const { return index >= 0 && index < GetSize() ? mList[static_cast<size_t>(index)] : nullptr; }
  T* const* GetList() const { return mList.data(); }
  T* Add(T* item)
  {
    mList.push_back(item);
    return item;
  }
  T* Insert(int index, T* item)
  {
    index = index < 0 ? 0 : (index > GetSize() ? GetSize() : index);
    mList.insert(mList.begin() + index, item);
    return item;
  }
  // Index of item, or -1.
  int Find(const T* item) const
  {
    for (int i = 0; i < GetSize(); ++i)
      if (mList[static_cast<size_t>(i)] == item)
        return i;
    return -1;
  }
  void Delete(int index, bool wantDelete = false)
  {
    if (index < 0 || index >= GetSize())
      return;
    T* item = mList[static_cast<size_t>(index)];
    mList.erase(mList.begin() + index);
    if (wantDelete)
      delete item;
  }
  void Empty(bool wantDelete = false)
  {
    if (wantDelete)
      for (T* item : mList)
        delete item;
    mList.clear();
  }

private:
  std::vector<T*> mList;
};

// A list that owns its elements: its destructor deletes them. As a member it frees what a constructor added even
// when a later step of that constructor throws, which a destructor body of the owner could not.
template <class T>
class WDL_PtrList_DeleteOnDestroy : public WDL_PtrList<T>
{
public:
  WDL_PtrList_DeleteOnDestroy() = default;
  ~WDL_PtrList_DeleteOnDestroy() { this->Empty(true); }
};
