// The main form's hotkeys and the tray icon's menu.
#include "main_form.h"

#include <algorithm>
#include <unordered_map>

#include "shell/entry_names.h"
#include "shell/run_at_start.h"
#include "system/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

void TMainForm::WMTrayIcon(WPARAM wParam, LPARAM lParam) {
  const TTrayIcon::TEvent event = FTrayIcon.Decode(wParam, lParam);
  if (event.Act == TTrayIcon::TAct::Open) {
    ShowProperties();
  } else if (event.Act == TTrayIcon::TAct::Menu) {
    // The menu only while nothing else is open: the open one comes forward.
    if (Visible() || ui::Application().ModalForm) {
      ShowProperties();
      return;
    }
    ShowMenuState();
    PopupMenu1->Popup(Handle(), event.At.x, event.At.y);
  }
}

void TMainForm::WMHotKey(WPARAM id) { HotKeyAction(static_cast<int>(id)); }

void TMainForm::HotKeyAction(int id) {
  if (id == 0) {
    // In watch mode too: the way to process a copy the watch left alone.
    // Locked: the hotkey asks for the passphrase first.
    if (!Unlock()) return;
    if (FChoosing) {
      AskForActive();
      return;
    }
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
  } else if (id == 2) {
    UndoClick(this);
  }
}

void TMainForm::ShowMenuState() {
  ShowLockState();
  Undo1->Enabled = FWatch.CanUndo();
  ClearClip->Enabled = FWatch.CanClear();
  CopyKeyItem->Visible = !FLocked && ActiveKeyPair();
  ShowStartState();
}

void TMainForm::StartWinClick(TObject*) {
  const TRunAtStart run(ui::Application().ExeName);
  switch (run.State()) {
    case TStartState::OffByUser:
      // The user's choice there stands: the program says where to change it.
      ui::Application().MessageBox(texts::Texts().StartOffByUser, ui::Application().Title, MB_OK | MB_ICONINFORMATION);
      break;
    case TStartState::On:
      run.TurnOff();
      break;
    default:  // off, or at its old place: this path from now on
      run.TurnOn();
      break;
  }
  ShowStartState();
}

void TMainForm::ShowStartState() {
  const TStartState state = TRunAtStart(ui::Application().ExeName).State();
  const bool moved = state == TStartState::Moved;
  StartWin->Checked = state == TStartState::On;
  StartWin->Caption = moved ? texts::Texts().StartMoved : FStartWinCaption;
  StartCheck->SetChecked(state == TStartState::On);
  StartCheck->SetText(moved ? texts::Texts().StartMoved : FStartCheckCaption);
}

bool TMainForm::RegisterHotKeyFor(int id, int shortcut) {
  const UINT key = static_cast<UINT>(shortcut) & 0x1FFF;
  UINT modifiers = 0;
  if (shortcut & 0x8000) modifiers |= MOD_ALT;
  if (shortcut & 0x4000) modifiers |= MOD_CONTROL;
  if (shortcut & 0x2000) modifiers |= MOD_SHIFT;
  // A changed hotkey must not act beside the old one.
  UnregisterHotKey(Handle(), id);
  if ((shortcut & 0xFF) == 0) return true;  // none set
  return RegisterHotKey(Handle(), id, modifiers, key) != 0;
}

std::string HotkeyName(int shortcut) {
  std::string name;
  if (shortcut & 0x4000) name += "Ctrl+";
  if (shortcut & 0x2000) name += "Shift+";
  if (shortcut & 0x8000) name += "Alt+";
  const UINT key = static_cast<UINT>(shortcut) & 0xFF;
  wchar_t text[64] = {};
  const LONG scan = static_cast<LONG>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  if (scan != 0 && GetKeyNameTextW(scan, text, 64) > 0) return name + Utf8OfWide(text, wcslen(text));
  return name + "0x" + "0123456789ABCDEF"[key >> 4] + "0123456789ABCDEF"[key & 15];
}

std::string TMainForm::RegisterHotkeys() {
  // One key cannot do two things: the toggle keeps it, the undo gives way
  // to the one-shot.
  const int toggle = ToggleKey->HotKey();
  const int oneShot = OneShotKey->HotKey() == toggle ? 0 : OneShotKey->HotKey();
  const int undo = UndoKey->HotKey() == toggle || UndoKey->HotKey() == oneShot ? 0 : UndoKey->HotKey();
  std::string taken;
  for (const auto& [id, shortcut] : {std::pair{0, oneShot}, std::pair{1, toggle}, std::pair{2, undo}}) {
    if (RegisterHotKeyFor(id, shortcut)) continue;
    // Told once for each combination, not at every close of the window.
    if (std::find(FToldHotkeys.begin(), FToldHotkeys.end(), shortcut) != FToldHotkeys.end()) continue;
    FToldHotkeys.push_back(shortcut);
    taken += "\r\n" + HotkeyName(shortcut);
  }
  return taken.empty() ? taken : texts::Texts().HotkeyTaken + taken;
}

void TMainForm::UnregisterHotKeys() {
  UnregisterHotKey(Handle(), 0);
  UnregisterHotKey(Handle(), 1);
  UnregisterHotKey(Handle(), 2);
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
    if (const auto kept = ids.find(item->Name); kept != ids.end()) item->TakeId(kept->second);
    item->Caption = ui::LiteralCaption(ShownEntry(i));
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
