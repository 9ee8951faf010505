// The protected store in the program: opened at start by the Windows
// account without a word, or by its passphrase in a window of its own;
// locked and unlocked from the menu; protected from the password page;
// saved as a copy in the older format.
#include "main_form.h"

#include "shell/file_dialogs.h"
#include "shell/reports.h"
#include "store/cipher_settings.h"
#include "store/store_file.h"
#include "system/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"
#include "shell/passphrase_forms.h"

namespace tavrin {

using ui::Application;

void TMainForm::UseProtectedStore() {
  auto unlock = std::make_shared<TStoreUnlock>();
  // The program's store opens by the account or the passphrase typed here.
  unlock->Unlockers.Keyring = nullptr;
  FStore->List.FUnlock = std::move(unlock);
  if (!AskPassphrase)
    AskPassphrase = [this](const std::string& told, int waitSeconds) {
      TUnlockForm form;
      return form.Ask(told, waitSeconds);
    };
  if (!AskProtection)
    AskProtection = [](bool accountSlot) {
      TProtectForm form;
      return form.Ask(accountSlot);
    };
  if (!ChooseOlderCopyFile)
    ChooseOlderCopyFile = [this] {
      return ChooseFileToSave(Handle(), Find<ui::TComponent>("OpenDialog1")->Desc.Text("filter", Application().Language), L"dat");
    };
}

void TMainForm::StartLocked() {
  FLocked = true;
  // Asked once the program runs, as the start-up warning is.
  PostMessageW(Handle(), WM_UNLOCKSTORE, 0, 0);
}

void TMainForm::WMUnlockStore() { Unlock(); }

bool TMainForm::Unlock() {
  if (!FLocked) return true;
  if (FUnlocking) return false;  // the window is open already
  FUnlocking = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{FUnlocking};
  TStoreUnlock& unlock = *FStore->List.FUnlock;
  std::string told;
  // The account's slot first, without a word; then the passphrase.
  for (bool silent = true;; silent = false) {
    std::optional<TSecretString> passphrase;
    if (!silent) {
      passphrase = AskPassphrase(told, UnlockWaitSeconds(FWrongInARow));
      if (!passphrase) return false;
      unlock.Unlockers.AskPassphrase = [&passphrase](int) { return std::optional<TSecretString>(*passphrase); };
    }
    try {
      FStore->Load();
      unlock.Unlockers.AskPassphrase = nullptr;
    } catch (const EStoreLocked&) {
      unlock.Unlockers.AskPassphrase = nullptr;
      if (silent) continue;
      ++FWrongInARow;
      told = texts::Texts().PassphraseWrong;
      continue;
    } catch (const EStoreRefused& e) {
      unlock.Unlockers.AskPassphrase = nullptr;
      Application().MessageBox(RefusalReport(e), Application().Title, MB_OK | MB_ICONWARNING);
      return false;
    } catch (const EInOutError& e) {
      unlock.Unlockers.AskPassphrase = nullptr;
      throw FileError(texts::Texts().CannotReadStore, e);
    }
    FLocked = false;
    FWrongInARow = 0;
    List().FActive = List().IndexOfName(FActiveWhileLocked);
    ShowStore("", false);
    ShowLockState();
    return true;
  }
}

void TMainForm::LockClick(TObject*) {
  if (FLocked) {
    Unlock();
    return;
  }
  // What was changed is saved first: nothing waits behind the lock.
  if (!SaveStore()) return;
  FActiveWhileLocked = HasActive() ? List().GetName(List().FActive) : std::string();
  FWatch.Forget();
  FStore->Forget();
  FStore->List.FUnlock->Lock();
  FLocked = true;
  ShowStore("", false);
  ShowLockState();
}

void TMainForm::ShowLockState() {
  const TStoreUnlock* unlock = FStore ? FStore->List.FUnlock.get() : nullptr;
  const bool protectedStore = FLocked || (unlock && unlock->Open());
  LockItem->Visible = protectedStore;
  LockItem->Caption = FLocked ? texts::Texts().UnlockItem : texts::Texts().LockItem;
  ProtectBtn->SetEnabled(!protectedStore && !FStore->FileName.empty());
  ProtectBtn->SetText(protectedStore ? texts::Texts().StoreProtected : FProtectCaption);
  OlderCopyBtn->SetEnabled(protectedStore && !FLocked);
  ShowModeIcon();
}

void TMainForm::ProtectClick(TObject*) {
  if (FLocked || FStore->FileName.empty()) return;
  if (!SaveStore()) return;
  const std::optional<TNewSlots> slots = AskProtection(FStore->List.FUnlock->Unlockers.Account != nullptr);
  if (!slots) return;
  const std::string selected = SelectedName();
  const bool hadActive = HasActive();
  try {
    ProtectStore(FStore->FileName, StoreKey(), *slots, *FStore->List.FUnlock);
    FStore->Load();
  } catch (...) {
    ThrowStoreWriteFailure(FStore->FileName);
  }
  ShowStore(selected, hadActive);
  ShowLockState();
}

void TMainForm::OlderCopyClick(TObject*) {
  if (FLocked || !FStore->List.FUnlock->Open()) return;
  const std::string file = ChooseOlderCopyFile();
  if (file.empty()) return;
  if (Application().MessageBox(texts::Texts().OlderCopyWarning, Application().Title,
                               MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  size_t leftOut = 0;
  try {
    leftOut = ExportLegacy(FStore->FileName, file, StoreKey(), *FStore->List.FUnlock);
  } catch (const EStoreRefused& e) {
    throw std::runtime_error(RefusalReport(e));
  } catch (const EInOutError& e) {
    throw FileError(texts::Texts().CannotWriteStore, e);
  }
  // The older format holds no age entry: the user hears how many stayed out.
  if (leftOut != 0)
    Application().MessageBox(std::string(texts::Texts().OlderCopyLeftOut) + " " + std::to_string(leftOut),
                             Application().Title, MB_OK | MB_ICONINFORMATION);
}


}  // namespace tavrin
