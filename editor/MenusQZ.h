#pragma once
// The three menu buttons of the editor: the plug-in menu, the analyser option menu and the preset bar.
// UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/BitmapControlsQZ.h"
#include "platform/igraphics/IPopupMenu.h"
#include "platform/iplug/IPreset.h"

class Korlin4;
struct UserPresetFile;
struct UserPresetList;

// Sets a parameter from a menu to a plain value: only when it differs, the editor's controls and the host are
// told and OnParamChange runs with source kUI.
void SetParamFromMenu(Korlin4& plug, int paramIdx, double plainValue);
// Shows the file dialog for control and, once it is answered, stores the chosen file name ("" when cancelled) with
// storeName and sends actionIdx, as the menus did after a modal dialog. The editor draws on meanwhile; an answer
// that arrives after the control's editor has gone is dropped.
void PromptForFileThenSend(IControl& control, const std::string& folder, EFileAction action,
                           const std::string& extensions, int actionIdx,
                           const std::function<void(const std::string& fileName)>& storeName);
// The plug-in's data folder ("" when there is none).
std::string PluginDataFolder(Korlin4& plug);
// The changelog address the plug-in menu opens, on the plug-in's maker web host.
std::string ChangelogURL(const Korlin4& plug);

// The plug-in menu: about, manual, changelog, version check, data folder, tooltips, GUI size and scale.
class IBInfoMenuQZ : public IControl, public IBitmapBase
{
public:
  IBInfoMenuQZ(Korlin4& plug, float x, float y, const IBitmap& bitmap);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override;
  void Draw(IGraphics& g) override;
  // Builds the menu afresh (also used by tests).
  void CreatePluginMenu();
  IPopupMenu& GetMenu() { return mMenu; }

  enum EItem
  {
    kItemAbout,
    kItemManual,
    kItemChangelog,
    kItemUpdate,
    kItemDataFolder,
    kItemTooltips,
    kItemResetSize,
    kItemResetScale,
    kItemMinScale,
    kNumItems
  };

private:
  Korlin4& mPlug;
  IPopupMenu mMenu;
  int mItemIdx[kNumItems] = {};
  std::vector<IPopupMenu*> mExtraMenus;
};

// The analyser option menu: toggles, value submenus, actions and file actions, rebuilt at each click.
class IBOptionMenuQZ : public IControl, public IBitmapBase
{
public:
  enum class EKind
  {
    kToggle = 0,
    kSubmenu = 1,
    kAction = 2,
    kOpenFile = 3,
    kSaveFile = 4,
  };
  IBOptionMenuQZ(Korlin4& plug, float x, float y, const IBitmap& bitmap, IActionFunction actionFunc);
  // Appends an item (a toggle with index -1 is a separator); returns its position.
  int AddItem(const char* text, int index, EKind kind);
  void SetItemFileDialog(int item, const char* folder, const char* extensions);
  // The file chosen in the item's last dialog ("" when none or cancelled).
  std::string GetItemFileName(int item) const;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float, float, const IMouseMod&) override { SetDirty(false); }
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override;
  void Draw(IGraphics& g) override;
  void CreateOptionMenu();
  IPopupMenu& GetMenu() { return mMenu; }

private:
  struct Item
  {
    std::string text;
    int index = -1;
    EKind kind = EKind::kToggle;
    IPopupMenu* submenu = nullptr;
    std::string folder, extensions, fileName;
  };
  Korlin4& mPlug;
  IPopupMenu mMenu;
  std::vector<Item> mItems;
};

// The preset bar: the current preset's name (a click rescans the user presets and opens the preset menu) and the
// previous/next arrows, which step through the factory presets and stop at both ends. Every preset loaded from
// here is followed by the clear-undo action; saving is not.
class IBPresetMenuQZ : public IControl
{
public:
  IBPresetMenuQZ(Korlin4& plug, const IRECT& bounds, const IRECT& menuRect, const IRECT& textRect, const IText& text,
                 float prevX, float prevY, const IBitmap& prevBitmap, float nextX, float nextY,
                 const IBitmap& nextBitmap);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float, float, const IMouseMod&) override { SetDirty(true); }
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override { SetDirty(false); }
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override;
  void Draw(IGraphics& g) override;
  // Builds the menu afresh from the preset store's lists (also used by tests). While it shows, its user list follows
  // the store's as the store reads the folder.
  void CreatePresetMenu();
  IPopupMenu& GetMenu() { return mMenu; }
  // The file chosen in the last load or save dialog ("" when none or cancelled).
  const std::string& GetFileName() const { return mFileName; }
  // The factory preset the arrows step from.
  int GetFactoryIdx() const { return mFactoryIdx; }

  // Names of n or more characters (n > 6) become their first n / 2 - 2 characters, " ... " and their last
  // n - n / 2 - 3: n characters in all. Shorter names, and any name for n <= 6, stay whole.
  static std::string ShortenTextMiddle(const std::string& text, int n);
  static constexpr int kNameLength = 20;

private:
  enum EItem
  {
    kItemLoad,
    kItemReset,
    kItemSave,
    kItemSaveDefault,
    kNumItems
  };
  // Applies a factory or user preset (only the parameters presets carry) and tells the host.
  void ApplyPreset(const IPreset* preset);
  void StepFactoryPreset(int delta);
  void PromptAndSend(EFileAction action, int actionIdx);
  std::string CurrentPresetName() const;
  // Brings the "User" submenu (made when missing) up to the store's user list; false when it already shows it.
  bool UpdateUserMenu();

  Korlin4& mPlug;
  IRECT mMenuRect, mTextRect, mPrevRect, mNextRect;
  IBitmap mPrevBitmap, mNextBitmap;
  IPopupMenu mMenu;
  IPopupMenu* mFactoryMenu = nullptr;
  IPopupMenu* mUserMenu = nullptr;
  std::shared_ptr<const UserPresetList> mMenuUserPresets; // the user list mUserMenu shows
  std::vector<const UserPresetFile*> mUserMenuFiles;      // the file each item of mUserMenu shows (null: none)
  int mItemIdx[kNumItems] = {-1, -1, -1, -1};
  int mFactoryIdx = 0;
  std::string mFileName;
  bool mOverName = false, mOverPrev = false, mOverNext = false;
};
