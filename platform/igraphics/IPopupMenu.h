#pragma once
// A popup menu: items with flags, each item may own a submenu. The chosen index is set on the (sub)menu that
// holds the chosen item; -1 means nothing was chosen. A menu whose items come from a list that is still being
// filled can change them while it shows (SetUpdateFunction). UI thread only.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class IPopupMenu
{
public:
  using IPopupFunction = std::function<void(IPopupMenu* menu)>;
  // Changes the items of a menu that shows, and of its submenus; true when it changed any.
  using IPopupUpdateFunction = std::function<bool(IPopupMenu& menu)>;

  class Item
  {
  public:
    enum Flags
    {
      kNoFlags = 0,
      kDisabled = 1 << 0,
      kTitle = 1 << 1,
      kChecked = 1 << 2,
      kSeparator = 1 << 3,
    };

    Item(const char* text, int flags = kNoFlags, int tag = -1) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}
    // Takes ownership of submenu.
    Item(const char* text, IPopupMenu* submenu) : mText(text ? text : ""), mSubmenu(submenu) {}

    const char* GetText() const { return mText.c_str(); }
    void SetText(const char* text) { mText = text ? text : ""; }
    int GetFlags() const { return mFlags; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    bool GetChecked() const { return (mFlags & kChecked) != 0; }
    bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
    bool GetIsChoosable() const { return GetEnabled() && !GetIsSeparator() && !GetIsTitle() && !mSubmenu; }
    int GetTag() const { return mTag; }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
    void SetEnabled(bool on) { SetFlag(kDisabled, !on); }
    void SetChecked(bool on) { SetFlag(kChecked, on); }
    void SetTitle(bool on) { SetFlag(kTitle, on); }
    void SetSubmenu(IPopupMenu* submenu) { mSubmenu.reset(submenu); }

  private:
    void SetFlag(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    std::string mText;
    int mFlags = kNoFlags;
    int mTag = -1;
    std::unique_ptr<IPopupMenu> mSubmenu;
  };

  explicit IPopupMenu(const char* rootTitle = "", int prefix = 0, bool multicheck = false,
                      std::initializer_list<const char*> items = {});
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // index -1 appends. Each returns the added item.
  Item* AddItem(Item* item, int index = -1);
  Item* AddItem(const char* text, int index = -1, int itemFlags = Item::kNoFlags);
  Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1); // the item owns submenu
  Item* AddSeparator(int index = -1);

  void RemoveItem(int index);
  // Removes every item; resetEverything also the prefix, multi-check and update function.
  void Clear(bool resetEverything = true);
  // The items taken out, the menu left empty, and put back: an update function rebuilds a menu with them, keeping
  // the Item of every entry that stays (the editor finds the highlighted item and the owners of open submenus again
  // by their Items, and keeps them where they are on the screen).
  std::vector<std::unique_ptr<Item>> TakeItems();
  void SetItems(std::vector<std::unique_ptr<Item>> items);

  int NItems() const { return static_cast<int>(mItems.size()); }
  Item* GetItem(int index) const;
  const char* GetItemText(int index) const;
  Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

  void SetChosenItemIdx(int index) { mChosenItemIdx = index; }
  int GetChosenItemIdx() const { return mChosenItemIdx; }

  void CheckItem(int index, bool state);
  void CheckItemAlone(int index);
  bool IsItemChecked(int index) const;
  void SetItemEnabled(int index, bool state);

  // Item text numbering: 0 none, 1 "1: ", 2 "0: ".
  void SetPrefix(int count) { mPrefix = count; }
  int GetPrefix() const { return mPrefix; }
  void SetMultiCheck(bool multicheck) { mCanMultiCheck = multicheck; }
  bool GetMultiCheck() const { return mCanMultiCheck; }
  void SetRootTitle(const char* title) { mRootTitle = title ? title : ""; }
  const char* GetRootTitle() const { return mRootTitle.c_str(); }
  // Text as shown, with the prefix applied.
  std::string GetDisplayText(int index) const;

  // Completion function, passed on to submenus that have none.
  void SetFunction(IPopupFunction func) { mPopupFunc = std::move(func); }
  IPopupFunction GetFunction() const { return mPopupFunc; }
  void ExecFunction();

  // The root menu's update function: while the menu shows, the editor runs it at every tick of its timer (before
  // anything else of the tick) and, when it returns true, lays the open levels out again around the items the
  // person was at. It may change items of the root and of any submenu, but a submenu that shows stays the same
  // IPopupMenu as long as its item stays. Kept until Clear.
  void SetUpdateFunction(IPopupUpdateFunction func) { mUpdateFunc = std::move(func); }
  bool HasUpdateFunction() const { return static_cast<bool>(mUpdateFunc); }
  // Runs the update function; false when there is none or it changed nothing.
  bool Update() { return mUpdateFunc && mUpdateFunc(*this); }

private:
  std::vector<std::unique_ptr<Item>> mItems;
  int mPrefix = 0;
  bool mCanMultiCheck = false;
  int mChosenItemIdx = -1;
  std::string mRootTitle;
  IPopupFunction mPopupFunc;
  IPopupUpdateFunction mUpdateFunc;
};
