/*
 * Builds and answers the editor's three popup menus: the plug-in menu, the analyser option menu
 * and the preset bar. Each control rebuilds its IPopupMenu when clicked and shows it through the
 * graphics context. Its OnPopupMenuSelection then reads the chosen position and compares the menu
 * pointer with the main menu or with the submenus it recorded while building. A selection becomes
 * a parameter change through SetParamFromMenu, a control action for the plug-in to carry out, or a
 * file dialog whose answer is stored before the action is sent. The preset bar also loads factory
 * and user presets itself and keeps its User submenu in step with the preset store's list while
 * the menu is open.
 */
#include "editor/MenusQZ.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/TextFit.h"
#include "platform/iplug/IParam.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"
#include "services/AboutBox.h"
#include "services/StateContainer.h"

void SetParamFromMenu(Korlin4& plug, int paramIdx, double plainValue)
{
  IParam* param = plug.GetParam(paramIdx);
  // An unknown index or an unchanged value sends nothing, either to the editor or to the host.
  if (!param || param->Value() == plainValue) return;
  // The value is stored once, by the editor path: the undo step then records the old value as its start (setting
  // it beforehand as well would make the step's start and end the same).
  plug.SendParameterValueFromDelegate(paramIdx, plainValue, false);
  // The UI path takes the value normalized to the parameter's 0..1 range, so ToNormalized converts
  // the plain value first.
  plug.SendParameterValueFromUI(paramIdx, param->ToNormalized(plainValue), true);
}

void PromptForFileThenSend(IControl& control, const std::string& folder, EFileAction action,
                           const std::string& extensions, int actionIdx,
                           const std::function<void(const std::string& fileName)>& storeName)
{
  IGraphics* ui = control.GetUI();
  // Without a graphics context no dialog can be shown, so the action is sent at once. It carries
  // whatever name storeName last stored, and both callers clear that name beforehand.
  if (!ui)
  {
    SendControlAction(control, actionIdx);
    return;
  }
  // The callback keeps a plain pointer to the control; the index check inside it is what stops a
  // late answer from reaching a control that has been removed.
  IControl* requester = &control;
  ui->PromptForFile("", folder, action, extensions.c_str(),
                    [ui, requester, actionIdx, storeName](const std::string& fileName, const std::string&)
                    {
                      if (ui->GetControlIdx(requester) < 0) return; // the control has left its editor
                      storeName(fileName);
                      // Sent also after a cancelled dialog: the action ignores an empty file name.
                      SendControlAction(*requester, actionIdx);
                    });
}

std::string PluginDataFolder(Korlin4& plug)
{
  return plug.mPluginDataPath.Get();
}

std::string ChangelogURL(const Korlin4& plug)
{
  WDL_String url;
  MakeChangelogURL(plug.mMakerWebHost.Get(), url);
  return url.Get();
}

// A file URI for an absolute path: every byte other than '/' and the unreserved characters is percent-encoded, so
// spaces (the manual's own name has one), '%' and '#' in folder names reach the opener unchanged.
static std::string FileURL(const std::string& path)
{
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path)
  {
    // The cast keeps bytes above 127 nonnegative, as isalnum needs, and gives the nibbles below
    // their range 0..15. For example, a space (0x20) becomes "%20" and a UTF-8 byte 0xC3 becomes
    // "%C3".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
      url += c;
    else
      url += {'%', kHex[u >> 4], kHex[u & 15]};
  }
  return url;
}

// Reads a parameter's plain value cut toward zero, so 1.7 reads as 1, and a missing parameter
// reads as 0. Toggles and list choices are compared through it.
static int TruncatedValue(Korlin4& plug, int paramIdx)
{
  const IParam* p = plug.GetParam(paramIdx);
  return p ? static_cast<int>(std::trunc(p->Value())) : 0;
}

// --- IBInfoMenuQZ ----------------------------------------------------------------------------------------------

IBInfoMenuQZ::IBInfoMenuQZ(Korlin4& plug, float x, float y, const IBitmap& bitmap)
    : IControl(FrameBounds(x, y, bitmap)), IBitmapBase(bitmap), mPlug(plug)
{
  AttachIControl(this);
}

void IBInfoMenuQZ::OnMouseDown(float, float, const IMouseMod&)
{
  // Marks the control for redraw without running an action function.
  SetDirty(false);
  // The menu is rebuilt at every click, so the Tooltips check mark and the extra scale submenu
  // show current values.
  CreatePluginMenu();
  if (mGraphics) mGraphics->CreatePopupMenu(*this, mMenu, mRECT, 0);
}

void IBInfoMenuQZ::CreatePluginMenu()
{
  // The submenu addresses of the last build are dropped with it, since selections are matched
  // against those addresses.
  mExtraMenus.clear();
  mMenu.Clear();
  // Separators take positions too, so each entry's position is taken from the item count rather
  // than assumed. For example, the title is 0, its separator 1 and About 2.
  auto add = [&](const char* text, int flags = IPopupMenu::Item::kNoFlags)
  {
    mMenu.AddItem(text, -1, flags);
    return mMenu.NItems() - 1;
  };
  // The title's position is not recorded, so choosing it matches no branch and does nothing.
  add(">> Plugin menu <<");
  mMenu.AddSeparator();
  mItemIdx[kItemAbout] = add("About ...");
  mMenu.AddSeparator();
  mItemIdx[kItemManual] = add("Open manual ...");
  mItemIdx[kItemChangelog] = add("Changelog ...");
  mItemIdx[kItemUpdate] = add("Check for update ...");
  mMenu.AddSeparator();
  mItemIdx[kItemDataFolder] = add("Open data folder ...");
  mMenu.AddSeparator();
  // The entry is checked only when the tooltip value truncates to exactly 1.
  mItemIdx[kItemTooltips] = add("Tooltips", TruncatedValue(mPlug, kToggleTooltips) == 1 ? IPopupMenu::Item::kChecked
                                                                                        : IPopupMenu::Item::kNoFlags);
  mMenu.AddSeparator();
  mItemIdx[kItemResetSize] = add("Reset GUI size");
  mMenu.AddSeparator();
  mItemIdx[kItemResetScale] = add("Reset GUI scale");
  mItemIdx[kItemMinScale] = add("Set min GUI scale");
  // The fixed-scale submenu appears only when the plug-in has that extra parameter. Its entries
  // are the parameter's display texts in order, so an entry's position is the value written back
  // when it is chosen.
  if (IParam* extra = mPlug.GetExtraParam(kFixedGUIScaleParam))
  {
    mMenu.AddSeparator();
    auto* sub = new IPopupMenu();
    for (int i = 0; i < extra->NDisplayTexts(); ++i)
      sub->AddItem(extra->GetDisplayTextAtIdx(i));
    mMenu.AddItem(extra->GetName(), sub);
    // Only the address is kept here, so that OnPopupMenuSelection can tell which submenu answered.
    mExtraMenus.push_back(sub);
  }
}

void IBInfoMenuQZ::OnPopupMenuSelection(IPopupMenu* menu, int)
{
  SetDirty(false);
  if (!menu) return;
  const int chosen = menu->GetChosenItemIdx();
  if (menu == &mMenu)
  {
    // The folder is read once for the two entries that need it. Both entries do nothing when it is
    // empty or when there is no graphics context.
    const std::string folder = PluginDataFolder(mPlug);
    if (chosen == mItemIdx[kItemAbout])
      SendControlAction(*this, kAboutAction);
    else if (chosen == mItemIdx[kItemUpdate])
      SendControlAction(*this, kCheckUpdateAction);
    else if (chosen == mItemIdx[kItemManual])
    {
      if (!folder.empty() && mGraphics) mGraphics->OpenURL(FileURL(folder + "/Korlin4 manual.pdf").c_str());
    }
    else if (chosen == mItemIdx[kItemChangelog])
    {
      if (mGraphics) mGraphics->OpenURL(ChangelogURL(mPlug).c_str());
    }
    else if (chosen == mItemIdx[kItemDataFolder])
    {
      if (!folder.empty() && mGraphics) mGraphics->OpenURL(FileURL(folder).c_str());
    }
    else if (chosen == mItemIdx[kItemTooltips])
      SetParamFromMenu(mPlug, kToggleTooltips, TruncatedValue(mPlug, kToggleTooltips) == 1 ? 0.0 : 1.0);
    else if (chosen == mItemIdx[kItemResetSize])
      SendControlAction(*this, kResetGUISizeAction);
    else if (chosen == mItemIdx[kItemResetScale])
      SendControlAction(*this, kResetGUIScaleAction);
    else if (chosen == mItemIdx[kItemMinScale])
      SendControlAction(*this, kSetMinGUIScaleAction);
    return;
  }
  // The submenu's position j in mExtraMenus is added to kFixedGUIScaleParam to find both the extra
  // parameter and the action to send. With the single submenu built above, j is 0.
  for (size_t j = 0; j < mExtraMenus.size(); ++j)
    if (menu == mExtraMenus[j])
    {
      if (IParam* extra = mPlug.GetExtraParam(kFixedGUIScaleParam + static_cast<int>(j)))
      {
        // The entry position is written straight to the extra parameter as its value, so choosing
        // the third entry sets 2. No undo or host path is involved.
        extra->Set(chosen);
        SendControlAction(*this, kFixedGUIScaleParam + static_cast<int>(j));
      }
      return;
    }
}

void IBInfoMenuQZ::Draw(IGraphics& g)
{
  // Frame 2 of the bitmap is drawn while the mouse is over the control, frame 1 otherwise.
  g.DrawBitmap(mBitmap, FrameRect(mRECT, mBitmap), GetMouseIsOver() ? 2 : 1, &mBlend);
}

// --- IBOptionMenuQZ --------------------------------------------------------------------------------------------

IBOptionMenuQZ::IBOptionMenuQZ(Korlin4& plug, float x, float y, const IBitmap& bitmap, IActionFunction actionFunc)
    : IControl(FrameBounds(x, y, bitmap), std::move(actionFunc)), IBitmapBase(bitmap), mPlug(plug)
{
  AttachIControl(this);
}

// CreateOptionMenu adds exactly one entry per item, a separator included, so the position returned
// here is also the item's menu position.
int IBOptionMenuQZ::AddItem(const char* text, int index, EKind kind)
{
  Item item;
  item.text = text ? text : "";
  item.index = index;
  item.kind = kind;
  mItems.push_back(std::move(item));
  return static_cast<int>(mItems.size()) - 1;
}

void IBOptionMenuQZ::SetItemFileDialog(int item, const char* folder, const char* extensions)
{
  // Out-of-range positions are ignored. Only the open-file and save-file items use the folder and
  // extensions.
  if (item < 0 || item >= static_cast<int>(mItems.size())) return;
  mItems[static_cast<size_t>(item)].folder = folder ? folder : "";
  mItems[static_cast<size_t>(item)].extensions = extensions ? extensions : "";
}

std::string IBOptionMenuQZ::GetItemFileName(int item) const
{
  if (item < 0 || item >= static_cast<int>(mItems.size())) return std::string();
  return mItems[static_cast<size_t>(item)].fileName;
}

void IBOptionMenuQZ::OnMouseDown(float, float, const IMouseMod&)
{
  SetDirty(false);
  CreateOptionMenu();
  if (mGraphics) mGraphics->CreatePopupMenu(*this, mMenu, mRECT, 0);
}

void IBOptionMenuQZ::CreateOptionMenu()
{
  mMenu.Clear();
  for (Item& item : mItems)
  {
    // Submenu pointers from the previous build are cleared first, so a selection can match only a
    // submenu of the current build.
    item.submenu = nullptr;
    // Only toggles and submenus with a nonnegative index look up a parameter. For action and file
    // items, index is an action number instead.
    const IParam* param = (item.kind == EKind::kToggle || item.kind == EKind::kSubmenu) && item.index >= 0
                              ? mPlug.GetParam(item.index)
                              : nullptr;
    if (item.kind == EKind::kToggle && item.index == -1)
      mMenu.AddSeparator();
    else if (item.kind == EKind::kToggle)
      mMenu.AddItem(param ? param->GetName() : "", -1,
                    TruncatedValue(mPlug, item.index) == 1 ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    else if (item.kind == EKind::kSubmenu)
    {
      auto* sub = new IPopupMenu();
      if (mMenu.GetFunction()) sub->SetFunction(mMenu.GetFunction());
      // The entry whose position equals the truncated current value is checked; for example, a
      // value of 2.0 checks the third entry.
      const int current = TruncatedValue(mPlug, item.index);
      for (int i = 0; param && i < param->NDisplayTexts(); ++i)
        sub->AddItem(param->GetDisplayTextAtIdx(i), -1,
                     i == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
      mMenu.AddItem(param ? param->GetName() : "", sub);
      item.submenu = sub;
    }
    else
      mMenu.AddItem(item.text.c_str());
  }
}

void IBOptionMenuQZ::OnPopupMenuSelection(IPopupMenu* menu, int)
{
  // SetDirty(true) also runs the action function given to the constructor, on every call,
  // including one with a null menu.
  SetDirty(true);
  if (!menu) return;
  const int chosen = menu->GetChosenItemIdx();
  if (menu == &mMenu)
  {
    // Positions match mItems one to one, so chosen indexes the item directly. Anything out of
    // range ends here.
    if (chosen < 0 || chosen >= static_cast<int>(mItems.size())) return;
    Item& item = mItems[static_cast<size_t>(chosen)];
    switch (item.kind)
    {
    case EKind::kToggle:
      // The check mark set at build time is read back as the current state: a checked toggle goes
      // to 0.0 and an unchecked one to 1.0.
      if (item.index >= 0) SetParamFromMenu(mPlug, item.index, mMenu.IsItemChecked(chosen) ? 0.0 : 1.0);
      break;
    case EKind::kAction:
      SendControlAction(*this, item.index);
      break;
    case EKind::kOpenFile:
    case EKind::kSaveFile:
      // The old name is cleared before the dialog, so an unanswered or cancelled dialog leaves an
      // empty name for the action.
      item.fileName.clear();
      PromptForFileThenSend(
          *this, item.folder, item.kind == EKind::kOpenFile ? EFileAction::Open : EFileAction::Save, item.extensions,
          item.index, [this, chosen](const std::string& name) { mItems[static_cast<size_t>(chosen)].fileName = name; });
      break;
    case EKind::kSubmenu:
      // Choosing a submenu's own entry does nothing; its entries are answered by the loop below.
      break;
    }
    return;
  }
  for (Item& item : mItems)
    if (item.submenu == menu)
    {
      // The entry position is the new plain value, written only when it differs from the truncated
      // current value.
      if (chosen != TruncatedValue(mPlug, item.index)) SetParamFromMenu(mPlug, item.index, static_cast<double>(chosen));
      return;
    }
}

void IBOptionMenuQZ::Draw(IGraphics& g)
{
  // Same hover framing as the plug-in menu: frame 2 while the mouse is over it, frame 1 otherwise.
  g.DrawBitmap(mBitmap, FrameRect(mRECT, mBitmap), GetMouseIsOver() ? 2 : 1, &mBlend);
}

// --- IBPresetMenuQZ --------------------------------------------------------------------------------------------

IBPresetMenuQZ::IBPresetMenuQZ(Korlin4& plug, const IRECT& bounds, const IRECT& menuRect, const IRECT& textRect,
                               const IText& text, float prevX, float prevY, const IBitmap& prevBitmap, float nextX,
                               float nextY, const IBitmap& nextBitmap)
    : IControl(bounds), mPlug(plug), mMenuRect(menuRect), mTextRect(textRect),
      mPrevRect(FrameBounds(prevX, prevY, prevBitmap)), mNextRect(FrameBounds(nextX, nextY, nextBitmap)),
      mPrevBitmap(prevBitmap), mNextBitmap(nextBitmap)
{
  mText = text;
  // Double clicks are taken as single clicks, so fast clicks on an arrow each step once.
  SetMouseDblAsSingleClick(true);
}

std::string IBPresetMenuQZ::ShortenTextMiddle(const std::string& text, int n)
{
  // Characters, not bytes: a name in Japanese or Arabic takes two or three bytes a character.
  std::vector<size_t> starts; // byte offset of each character
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  const auto count = static_cast<int>(starts.size());
  if (n <= 6 || count < n) return text;
  // For n = kNameLength = 20, head is 8 and tail is 7. A 30-character name keeps characters 0..7,
  // then " ... ", then its last 7: 8 + 5 + 7 = 20 characters.
  const auto head = static_cast<size_t>(n / 2 - 2), tail = static_cast<size_t>(n - n / 2 - 3);
  return text.substr(0, starts[head]) + " ... " + text.substr(starts[starts.size() - tail]);
}

std::string IBPresetMenuQZ::CurrentPresetName() const
{
  constexpr size_t kMaxNameLength = 255;
  // A host thread may load a state, and with it the name, while the bar draws.
  ScopedLock lock(mPlug.GetParamsLock());
  const char* name = mPlug.GetPresetName(mPlug.GetCurrentPresetIdx());
  // A null name gives an empty string; the copy is cut to its first 255 bytes.
  return std::string(name ? name : "").substr(0, kMaxNameLength);
}

void IBPresetMenuQZ::OnMouseDown(float x, float y, const IMouseMod&)
{
  // Areas are half-open (left <= x < right) and an empty area contains nothing.
  if (mMenuRect.Contains(x, y))
  {
    // The rescan action is sent first. The menu then shows whatever part of the list is ready, and
    // the update function adds the rest while the menu is open.
    SendControlAction(*this, kRescanUserPresetsAction);
    SetDirty(true);
    CreatePresetMenu();
    if (mGraphics) mGraphics->CreatePopupMenu(*this, mMenu, mRECT, 0);
    SetDirty(true);
  }
  else if (mPrevRect.Contains(x, y))
    StepFactoryPreset(-1);
  else if (mNextRect.Contains(x, y))
    StepFactoryPreset(+1);
}

void IBPresetMenuQZ::StepFactoryPreset(int delta)
{
  const int count = mPlug.mPresetStore.NFactoryPresets();
  const int idx = mFactoryIdx + delta;
  // Stepping past an end only clamps the index. With 5 presets and index 4, +1 gives 5, which is
  // clamped back to 4, and nothing loads. With no factory presets the index stays 0.
  if (idx < 0 || idx >= count)
    mFactoryIdx = std::clamp(idx, 0, std::max(count - 1, 0)); // the ends hold; nothing is loaded
  else
  {
    mFactoryIdx = idx;
    ApplyPreset(mPlug.mPresetStore.mFactoryPresets.Get(idx));
    // Only a real step loads a preset and clears the undo history.
    SendControlAction(*this, kClearUndoAction);
  }
  SetDirty(true);
}

void IBPresetMenuQZ::ApplyPreset(const IPreset* preset)
{
  if (!preset) return;
  PresetStore& store = mPlug.mPresetStore;
  // The record carries every parameter; a preset changes only those presets own (the view stays as it is).
  store.mFactoryPresetActive = true;
  // Only a nonnegative result leads to the slot copy and the host being told; a failed read
  // changes neither.
  if (UnserializeStateChunk(mPlug, nullptr, preset->mChunk, 0, true, store.mPresetParams) >= 0)
  {
    // Slot 0 is the same slot that "Reset to default" fills.
    PresetStore::CopyPresetToSlot(mPlug, preset, 0);
    mPlug.InformHostOfAllParamChanges();
  }
  store.mFactoryPresetActive = false;
}

void IBPresetMenuQZ::OnMouseOver(float x, float y, const IMouseMod&)
{
  // Each area is tested on its own; Draw uses the flags for the arrow frames and the name's
  // colour.
  mOverName = mMenuRect.Contains(x, y);
  mOverPrev = mPrevRect.Contains(x, y);
  mOverNext = mNextRect.Contains(x, y);
  SetDirty(false);
}

void IBPresetMenuQZ::OnMouseOut()
{
  mOverName = mOverPrev = mOverNext = false;
  SetDirty(false);
}

void IBPresetMenuQZ::CreatePresetMenu()
{
  mMenu.Clear();
  // The submenu pointers are cleared so that no selection matches a submenu of an earlier build.
  mFactoryMenu = mUserMenu = nullptr;
  auto add = [&](const char* text)
  {
    mMenu.AddItem(text);
    return mMenu.NItems() - 1;
  };
  add(">> Preset menu <<");
  mMenu.AddSeparator();
  mItemIdx[kItemLoad] = add("Load preset ...");
  mItemIdx[kItemReset] = add("Reset to default");
  mMenu.AddSeparator();
  mItemIdx[kItemSave] = add("Save preset ...");
  mItemIdx[kItemSaveDefault] = add("Save as default");
  const WDL_PtrList<IPreset>& factory = mPlug.mPresetStore.mFactoryPresets;
  if (factory.GetSize() > 0)
  {
    mMenu.AddSeparator();
    mFactoryMenu = new IPopupMenu();
    for (int i = 0; i < factory.GetSize(); ++i)
      mFactoryMenu->AddItem(factory.Get(i)->mName);
    mMenu.AddItem("Factory", mFactoryMenu);
  }
  // The list as it stands: a large folder may still be being read, and the menu shows what is ready. Kept, so that
  // the item chosen is the item shown; while the menu shows, it follows the list as the reading goes on.
  mMenuUserPresets.reset();
  // Forgetting the shown list and its files makes the next UpdateUserMenu rebuild the User submenu
  // from nothing.
  mUserMenuFiles.clear();
  UpdateUserMenu();
  // Called while the menu is open; it returns true only when the User submenu changed.
  mMenu.SetUpdateFunction([this](IPopupMenu&) { return UpdateUserMenu(); });
}

bool IBPresetMenuQZ::UpdateUserMenu()
{
  std::shared_ptr<const UserPresetList> list = mPlug.mPresetStore.mUserPresets.List();
  // The same list object means the submenu already shows it.
  if (list == mMenuUserPresets) return false;
  const bool any = !list->presets.empty() || !list->refused.empty() || list->pending > 0 || !list->folderError.empty();
  // With nothing to show and no submenu yet, the list is only remembered. The User submenu is
  // added once a later list has something in it.
  if (!mUserMenu && !any)
  {
    mMenuUserPresets = std::move(list);
    return false;
  }
  if (!mUserMenu)
  {
    mMenu.AddSeparator();
    mUserMenu = new IPopupMenu();
    mMenu.AddItem("User", mUserMenu);
  }
  // The Items of files shown before are kept: an open menu finds the highlighted one again by it.
  std::unordered_map<const UserPresetFile*, std::unique_ptr<IPopupMenu::Item>> kept;
  std::vector<std::unique_ptr<IPopupMenu::Item>> before = mUserMenu->TakeItems();
  // Old items are paired with their files by position in mUserMenuFiles. Entries without a file,
  // such as notes and separators, are built fresh.
  for (size_t i = 0; i < before.size() && i < mUserMenuFiles.size(); ++i)
    if (mUserMenuFiles[i]) kept.emplace(mUserMenuFiles[i], std::move(before[i]));
  std::vector<std::unique_ptr<IPopupMenu::Item>> items;
  mUserMenuFiles.clear();
  auto add = [&](const UserPresetFile* file, const std::string& text, int flags)
  {
    // An entry for a file reuses that file's old item, text included, when there is one; otherwise
    // a new item is made.
    const auto found = file ? kept.find(file) : kept.end();
    items.push_back(found != kept.end() ? std::move(found->second)
                                        : std::make_unique<IPopupMenu::Item>(text.c_str(), flags));
    mUserMenuFiles.push_back(file);
  };
  const int disabled = IPopupMenu::Item::kDisabled;
  // A folder that cannot be read is no folder without presets: the user is told why the list is empty.
  if (!list->folderError.empty()) add(nullptr, list->folderError, disabled);
  for (const auto& preset : list->presets)
    add(preset.get(), preset->presetName, IPopupMenu::Item::kNoFlags);
  // With 12 files pending, for example, this reads "Reading 12 more preset files ...".
  if (list->pending > 0) add(nullptr, "Reading " + std::to_string(list->pending) + " more preset files ...", disabled);
  // A file the user put there and does not find in the list says why.
  if (!list->refused.empty() && !list->presets.empty()) add(nullptr, "", IPopupMenu::Item::kSeparator);
  constexpr size_t kShownRefusals = 8;
  // At most 8 refusals are listed. With 11, the closing note says "... and 3 more files that are
  // not presets".
  for (size_t i = 0; i < list->refused.size() && i < kShownRefusals; ++i)
    add(list->refused[i].get(), list->refused[i]->fileName + ": " + list->refused[i]->refusal, disabled);
  if (list->refused.size() > kShownRefusals)
    add(nullptr,
        "... and " + std::to_string(list->refused.size() - kShownRefusals) + " more files that are not presets",
        disabled);
  mUserMenu->SetItems(std::move(items));
  mMenuUserPresets = std::move(list);
  return true;
}

void IBPresetMenuQZ::PromptAndSend(EFileAction action, int actionIdx)
{
  mFileName.clear();
  // Preset dialogs open in the data folder and offer files with the "qvs" extension.
  PromptForFileThenSend(*this, PluginDataFolder(mPlug), action, "qvs", actionIdx,
                        [this](const std::string& name) { mFileName = name; });
}

void IBPresetMenuQZ::OnPopupMenuSelection(IPopupMenu* menu, int)
{
  if (!menu) return;
  const int chosen = menu->GetChosenItemIdx();
  PresetStore& store = mPlug.mPresetStore;
  if (menu == &mMenu)
  {
    if (chosen == mItemIdx[kItemLoad])
      PromptAndSend(EFileAction::Open, kLoadPresetAction); // the action clears the history when a file loaded
    else if (chosen == mItemIdx[kItemReset])
    {
      // Every parameter back to "Init", the view settings too.
      PresetStore::CopyPresetToSlot(mPlug, &store.mInitPreset, 0);
      // Unlike ApplyPreset, this restores the whole slot through RestorePreset.
      mPlug.RestorePreset(0);
      mPlug.InformHostOfAllParamChanges();
      SendControlAction(*this, kClearUndoAction);
    }
    else if (chosen == mItemIdx[kItemSave])
      PromptAndSend(EFileAction::Save, kSavePresetAction);
    else if (chosen == mItemIdx[kItemSaveDefault])
      SendControlAction(*this, kSaveDefaultPresetAction);
  }
  else if (menu == mFactoryMenu && chosen >= 0)
  {
    // Choosing a factory preset also makes it the arrows' starting point.
    mFactoryIdx = chosen;
    ApplyPreset(store.mFactoryPresets.Get(chosen));
    SendControlAction(*this, kClearUndoAction);
  }
  else if (menu == mUserMenu && mMenuUserPresets && chosen >= 0 &&
           static_cast<size_t>(chosen) < mMenuUserPresets->presets.size())
  {
    // A user preset sends the arrows back to the first factory preset.
    mFactoryIdx = 0;
    IPreset record;
    // If no record can be made from the file, nothing is applied and the undo history is kept.
    if (UserPresetCache::MakeRecord(mPlug, *mMenuUserPresets->presets[static_cast<size_t>(chosen)], record))
    {
      ApplyPreset(&record);
      SendControlAction(*this, kClearUndoAction);
    }
  }
  // Runs whatever branch was taken, and it also runs any action function.
  SetDirty(true);
}

void IBPresetMenuQZ::Draw(IGraphics& g)
{
  g.DrawBitmap(mPrevBitmap, mPrevRect, mOverPrev ? 2 : 1, &mBlend);
  g.DrawBitmap(mNextBitmap, mNextRect, mOverNext ? 2 : 1, &mBlend);
  const std::string name = CurrentPresetName();
  IText text = mText;
  // While the name is hovered it is drawn in white, keeping the text colour's own alpha.
  if (mOverName) text.mFGColor = IColor(text.mFGColor.A, 255, 255, 255);
  DrawFittedText(g, text, ShortenTextMiddle(name, kNameLength).c_str(), mTextRect);
  // The tooltip carries the full name, before any shortening.
  SetTooltip(("Preset menu: " + name).c_str());
}
