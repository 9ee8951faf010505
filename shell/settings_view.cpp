// The settings as the main form shows them, and the settings file read and
// written.
#include "shell/main_form.h"

#include "crypt/builtin_keys.h"
#include "shell/entry_names.h"
#include "shell/file_places.h"
#include "shell/owner_program.h"
#include "shell/reports.h"
#include "shell/settings.h"
#include "store/inifile.h"
#include "text/armour_in_text.h"
#include "system/utf16.h"
#include "system/platform.h"
#include "text/text_cipher.h"
#include "text/transform.h"
#include "text/text_payload.h"
#include "ui/application.h"
#include "system/late_bound.h"
#include "ui/texts.h"

namespace tavrin {

using ui::Application;

int TMainForm::ClearSeconds() const {
  if (!ClearCheck->Checked()) return 0;
  const std::string text = ClearDelay->Text();
  int seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || seconds > kClearMax) return -1;
    seconds = seconds * 10 + (c - '0');
  }
  return !text.empty() && seconds >= kClearMin && seconds <= kClearMax ? seconds : -1;
}

void TMainForm::ShowClearDelay(int seconds) {
  ClearCheck->SetChecked(seconds > 0);
  // Off, the field offers a delay to start from.
  ClearDelay->SetText(std::to_string(seconds > 0 ? seconds : 30));
  ClearDelay->SetEnabled(seconds > 0);
}

void TMainForm::ClearCheckClick(TObject*) { ClearDelay->SetEnabled(ClearCheck->Checked()); }

void TMainForm::ShowProperties() {
  // A box the user must answer first stays in front of everything.
  if (ui::TForm* box = Application().ModalForm) {
    box->BringToFront();
    return;
  }
  if (Visible()) {
    BringToFront();
    return;
  }
  // Nothing copied meanwhile is touched: a key pasted into a field stays
  // a key. The hotkeys are being set.
  FWatch.Stop();
  UnregisterHotKeys();
  Show();
}

void TMainForm::LoadSettings(const std::string& fileName) {
  const TSettings settings = ReadSettings(fileName);
  ToggleKey->SetHotKey(settings.Toggle);
  OneShotKey->SetHotKey(settings.OneShot);
  UndoKey->SetHotKey(settings.Undo);
  WatchEnable->SetItemIndex(settings.WatchAtStart ? 0 : 1);
  SetActive(List().IndexOfName(settings.PassId));
  // The settings name an entry the store lacks: said now, not found out
  // later from armour that opens nowhere.
  // Locked, the store's entries are not known yet.
  if (!settings.PassId.empty() && !HasActive() && !FLocked) {
    if (!FStartWarning.empty()) FStartWarning += "\r\n\r\n";
    FStartWarning += std::string(texts::Texts().ActiveNamedMissing) + "\r\n" + ShownText(settings.PassId);
  }
  FActiveWhileLocked = settings.PassId;  // a locked store shows it once opened
  // From a file edited by hand: the toggle keeps the key.
  if (SameHotkeys()) {
    if (!FStartWarning.empty()) FStartWarning += "\r\n\r\n";
    FStartWarning += texts::Texts().SameHotkeys;
  }
  // A delay out of its range clears nothing, and the user is told.
  const bool clearValid = settings.ClearAfter >= kClearMin && settings.ClearAfter <= kClearMax;
  if (settings.ClearAfter != 0 && !clearValid) {
    if (!FStartWarning.empty()) FStartWarning += "\r\n\r\n";
    FStartWarning += texts::Texts().ClearDelayRange;
  }
  ShowClearDelay(clearValid ? settings.ClearAfter : 0);
  FWatch.ClearAfter = clearValid ? static_cast<UINT>(settings.ClearAfter) * 1000 : 0;
  FLeftAlone = settings.LeftAlone;
  TellMode->SetItemIndex(settings.Tell == 1 || settings.Tell == 2 ? settings.Tell : 0);
  ShowPrograms();
  // What the program shows now is what it keeps: a value it mended as it
  // read it is written with the next change, not at start.
  FSavedSettings = CurrentSettings();
  FSettingsKnown = true;
}

TSettings TMainForm::CurrentSettings() const {
  TSettings settings;
  settings.Toggle = ToggleKey->HotKey();
  settings.OneShot = OneShotKey->HotKey();
  settings.Undo = UndoKey->HotKey();
  settings.WatchAtStart = WatchEnable->ItemIndex() == 0;
  // The delay in use: one the window refused is not kept.
  settings.ClearAfter = static_cast<int>(FWatch.ClearAfter / 1000);
  settings.LeftAlone = FLeftAlone;
  settings.Tell = TellMode->ItemIndex() > 0 ? TellMode->ItemIndex() : 0;
  // The name's own bytes, the same on every Windows.
  settings.PassId = FLocked                ? FActiveWhileLocked
                    : HasActive()            ? FStore->List.GetName(FStore->List.FActive)
                                             : std::string();
  return settings;
}

void TMainForm::KeepSettings() {
  if (!FSettingsKnown || CurrentSettings() == FSavedSettings) return;
  const bool told = FSettingsFailed;
  FSettingsFailed = !SaveSettings(told);
}

bool TMainForm::SaveSettings(bool quiet) {
  try {
    const TSettings settings = CurrentSettings();
    WriteSettings(FIniName, settings);
    FSavedSettings = settings;
  } catch (const EIniFileError& e) {
    if (!quiet)
      Application().MessageBox(FileReport(texts::Texts().WriteFailed, e.FileName, e.ErrorCode),
                               texts::Texts().Warning, MB_OK | MB_ICONEXCLAMATION);
    return false;
  } catch (...) {
    if (!quiet) throw;
    return false;
  }
  return true;
}

}  // namespace tavrin
