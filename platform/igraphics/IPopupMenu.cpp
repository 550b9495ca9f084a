/*
 * Stores a menu's items as owned pointers and looks them up by index; an index out of range finds
 * no item, so checks and enabling do nothing and text comes back empty. A submenu added through
 * AddItem gets this menu's completion function if it has none. Taking, setting or clearing the
 * items resets the chosen index.
 */
#include "platform/igraphics/IPopupMenu.h"

IPopupMenu::IPopupMenu(const char* rootTitle, int prefix, bool multicheck, std::initializer_list<const char*> items)
    : mPrefix(prefix), mCanMultiCheck(multicheck), mRootTitle(rootTitle ? rootTitle : "")
{
  for (const char* text : items)
    AddItem(text);
}

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index)
{
  // Owned before the index check, so the menu holds the item on both paths; the returned pointer
  // stays owned by the menu.
  std::unique_ptr<Item> owned(item);
  // Any out-of-range index appends, including -1 and NItems().
  if (index < 0 || index >= NItems())
  {
    mItems.push_back(std::move(owned));
    return mItems.back().get();
  }
  return mItems.insert(mItems.begin() + index, std::move(owned))->get();
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int itemFlags)
{
  return AddItem(new Item(text, itemFlags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index)
{
  // Copied only when the item is added, so a function set on this menu later never reaches
  // submenus added before it.
  if (submenu && !submenu->mPopupFunc) submenu->mPopupFunc = mPopupFunc;
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index)
{
  return AddItem(new Item("", Item::kSeparator), index);
}

void IPopupMenu::RemoveItem(int index)
{
  if (index >= 0 && index < NItems()) mItems.erase(mItems.begin() + index);
}

void IPopupMenu::Clear(bool resetEverything)
{
  if (resetEverything)
  {
    mPrefix = 0;
    mCanMultiCheck = false;
    mUpdateFunc = nullptr;
  }
  mChosenItemIdx = -1;
  mItems.clear();
}

std::vector<std::unique_ptr<IPopupMenu::Item>> IPopupMenu::TakeItems()
{
  std::vector<std::unique_ptr<Item>> items;
  items.swap(mItems);
  // The returned items carry no chosen index; it would no longer name the same item.
  mChosenItemIdx = -1;
  return items;
}

void IPopupMenu::SetItems(std::vector<std::unique_ptr<Item>> items)
{
  mItems = std::move(items);
  mChosenItemIdx = -1;
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) const
{
  if (index < 0 || index >= NItems()) return nullptr;
  return mItems[static_cast<size_t>(index)].get();
}

const char* IPopupMenu::GetItemText(int index) const
{
  const Item* item = GetItem(index);
  return item ? item->GetText() : "";
}

void IPopupMenu::CheckItem(int index, bool state)
{
  if (Item* item = GetItem(index)) item->SetChecked(state);
}

void IPopupMenu::CheckItemAlone(int index)
{
  for (int i = 0; i < NItems(); ++i)
    CheckItem(i, i == index);
}

bool IPopupMenu::IsItemChecked(int index) const
{
  const Item* item = GetItem(index);
  return item && item->GetChecked();
}

void IPopupMenu::SetItemEnabled(int index, bool state)
{
  if (Item* item = GetItem(index)) item->SetEnabled(state);
}

std::string IPopupMenu::GetDisplayText(int index) const
{
  const Item* item = GetItem(index);
  if (!item) return {};
  if (mPrefix == 0 || item->GetIsSeparator()) return item->GetText();
  // With prefix 1, index 0 shows "1: text"; any other nonzero prefix shows "0: text". Separators
  // stay unnumbered but still count toward later items' numbers.
  return std::to_string(mPrefix == 1 ? index + 1 : index) + ": " + item->GetText();
}

void IPopupMenu::ExecFunction()
{
  if (mPopupFunc) mPopupFunc(this);
}
