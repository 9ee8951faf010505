// The main form's hotkeys and the tray icon's menu.
#include "main_form.h"

#include <unordered_map>

#include "shell/entry_names.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

void TMainForm::WMTrayIcon(WPARAM, LPARAM mouse) {
  if (mouse == WM_LBUTTONDOWN) {
    ShowProperties();
  } else if (mouse == WM_RBUTTONDOWN) {
    // The menu only while nothing else is open: the open one comes forward.
    if (Visible() || ui::Application().ModalForm) {
      ShowProperties();
      return;
    }
    POINT at;
    GetCursorPos(&at);
    PopupMenu1->Popup(Handle(), at.x, at.y);
  }
}

void TMainForm::WMHotKey(WPARAM id) { HotKeyAction(static_cast<int>(id)); }

void TMainForm::HotKeyAction(int id) {
  if (id == 0) {
    if (FWatchMode) return;
    FTrayIcon.Show("ACTIVE", texts::Texts().WatchTip);
    try {
      // Asked for: our own last result too (armour made back into text).
      FWatch.ProcessNow(true);
    } catch (...) {
      ShowModeIcon();
      throw;
    }
    ShowModeIcon();
  } else if (id == 1) {
    SetWatchMode(!FWatchMode);
  }
}

void TMainForm::RegisterHotKeyFor(int id, int shortcut) {
  const UINT key = static_cast<UINT>(shortcut) & 0x1FFF;
  UINT modifiers = 0;
  if (shortcut & 0x8000) modifiers |= MOD_ALT;
  if (shortcut & 0x4000) modifiers |= MOD_CONTROL;
  if (shortcut & 0x2000) modifiers |= MOD_SHIFT;
  // A changed hotkey must not act beside the old one.
  UnregisterHotKey(Handle(), id);
  RegisterHotKey(Handle(), id, modifiers, key);
}

void TMainForm::UnregisterHotKeys() {
  UnregisterHotKey(Handle(), 0);
  UnregisterHotKey(Handle(), 1);
}

void TMainForm::BuildPassMenu() {
  // An entry's item keeps its id when made again, so that a pick in a menu
  // opened before another writer's change still finds it.
  std::unordered_map<std::string, UINT> ids;
  for (const auto& item : SelPass->Items) ids[item->Name] = item->Id;
  SelPass->Clear();
  for (int32_t i = 0; i < List().Count(); ++i) {
    auto item = std::make_unique<ui::TMenuItem>();
    item->Name = List().GetName(i);
    if (const auto kept = ids.find(item->Name); kept != ids.end()) item->Id = kept->second;
    item->Caption = ui::LiteralCaption(ShownText(item->Name));
    item->Tag = i;
    item->Checked = i == List().FActive;
    item->RadioItem = true;
    item->GroupIndex = 10;
    item->OnClick = [this](TObject* sender) { PassMenuClick(sender); };
    SelPass->Add(std::move(item));
  }
  SelPass->Enabled = SelPass->Count() > 0;
}

void TMainForm::PassMenuClick(TObject* sender) {
  auto* item = static_cast<ui::TMenuItem*>(sender);
  // The entry by its stored name: two names may show alike.
  const int32_t index = List().IndexOfName(item->Name);
  if (index < 0) return;
  item->SetChecked(true);
  SetActive(index);
}

}  // namespace tavrin
