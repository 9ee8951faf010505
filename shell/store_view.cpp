// What the main form shows of the store, and its changes kept in step with
// the file.
#include "shell/main_form.h"

#include <memory>
#include <thread>

#include "system/handles_win32.h"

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

namespace {

// Set for as long as it lives.
class TFlag {
 public:
  explicit TFlag(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlag() { FFlag = false; }
  TFlag(const TFlag&) = delete;
  TFlag& operator=(const TFlag&) = delete;

 private:
  bool& FFlag;
};

// The store's lock, waited for on a thread of its own while the window's
// thread goes on answering its messages (the clipboard, the menu, the
// icon) until the lock comes or the wait ends. Throws as TStoreLock does.
std::unique_ptr<TStoreLock> TakeLockAnswering(const std::string& store) {
  try {
    return std::make_unique<TStoreLock>(store, 0);  // free: at once
  } catch (const EStoreBusy&) {
  }
  std::unique_ptr<TStoreLock> lock;
  std::exception_ptr failed;
  const win32::TKernelObject done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) throw std::bad_alloc();
  std::thread waiter([&] {
    try {
      lock = std::make_unique<TStoreLock>(store);
    } catch (...) {
      failed = std::current_exception();
    }
    SetEvent(done.Get());
  });
  HANDLE wait = done.Get();
  while (MsgWaitForMultipleObjects(1, &wait, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    Application().ProcessMessages();
  waiter.join();
  if (failed) std::rethrow_exception(failed);
  return lock;
}

}  // namespace

std::string TMainForm::SelectedName() const {
  const int shown = NameList->ItemIndex();
  return shown >= 0 ? FStore->List.GetName(shown) : std::string();
}

bool TMainForm::HasActive() const { return FStore->List.FActive >= 0 && FStore->List.FActive < FStore->List.Count(); }

bool TMainForm::SaveStore(bool quiet) {
  if (!FStore->Unsaved()) return true;
  // A change made while a save waits for the lock goes with that save.
  if (FWaitingForStore) return true;
  int backupError = 0;
  try {
    if (FStore->FileName.empty()) throw std::runtime_error(texts::Texts().StoreNowhere);
    const std::string selected = SelectedName();
    const bool hadActive = HasActive();
    TSaveResult saved;
    try {
      std::unique_ptr<TStoreLock> lock;
      {
        const TFlag waiting(FWaitingForStore);
        lock = TakeLockAnswering(FStore->FileName);
      }
      if (!FStore) return true;  // closed meanwhile
      saved = FStore->Save(TLockUse::HeldByCaller());
    } catch (...) {
      ThrowStoreWriteFailure(FStore->FileName);
    }
    backupError = saved.BackupError;
    // Changes of another writer came with it: they show at once.
    if (saved.OthersChanges) ShowStore(selected, hadActive && !quiet);
  } catch (...) {
    FStoreFailure = Application().FailureText(std::current_exception());
    if (!quiet) Application().ShowException(std::runtime_error(FStoreFailure));
    return false;
  }
  if (backupError != 0 && !quiet)
    Application().MessageBox(FileReport(texts::Texts().BackupFailed, FStore->FileName + ".bak", backupError),
                             texts::Texts().Warning, MB_OK | MB_ICONEXCLAMATION);
  return true;
}

void TMainForm::WMStoreChanged() {
  FStoreWatch.Handled();
  // A save waiting for the lock brings the other writer's change with it;
  // locked, nothing is read until the store is opened again.
  if (!FStore || FStore->FileName.empty() || FWaitingForStore || FLocked) return;
  std::unique_ptr<TStoreLock> lock;
  try {
    const TFlag waiting(FWaitingForStore);
    lock = TakeLockAnswering(FStore->FileName);
  } catch (const EInOutError&) {
    return;  // reported when the store is saved
  }
  if (!FStore || FLocked) return;
  const std::string selected = SelectedName();
  const bool hadActive = HasActive();
  // Our own save, or a change of another file, changes nothing; a store
  // that does not open now is reported when it is saved.
  if (FStore->Reload(TLockUse::HeldByCaller())) {
    lock.reset();
    ShowStore(selected, hadActive);
  }
}

void TMainForm::ShowStore(const std::string& selectedName, bool hadActive) {
  ShowActive();
  ShowNames(NameList->Items);
  NameList->SetItemIndex(selectedName.empty() ? -1 : List().IndexOfName(selectedName));
  DeleteBtn->SetEnabled(NameList->ItemIndex() >= 0);
  const int32_t ageShown = ShownAgeEntry();
  ShowAgePage(ageShown >= 0 && ageShown < List().Count() ? List().GetName(ageShown) : std::string());
  BuildPassMenu();
  // A slow copy's keys are the list's as it was.
  FWatch.CancelSlow();
  TellIfActiveGone(hadActive);
}

void TMainForm::TellIfActiveGone(bool hadActive) {
  if (!hadActive || HasActive()) return;
  AskForActive();
}

void TMainForm::AskForActive() {
  // Failing closed: the default key, which every copy holds, is the user's
  // choice, never the program's.
  if (!FChoosing) {
    FChoosing = true;
    FWatchingBeforeChoice = FWatchMode;
    if (FWatchMode) SetWatchMode(false);
  }
  if (Application().MessageBox(texts::Texts().ActiveGone, Application().Title, MB_OKCANCEL | MB_ICONWARNING) == IDOK &&
      FChoosing)
    ActiveChosen();
}

void TMainForm::ActiveChosen() {
  if (!FChoosing) return;
  FChoosing = false;
  if (FWatchingBeforeChoice) SetWatchMode(true);
  KeepSettings();
}

void TMainForm::ShowActive() {
  ShowNames(ActivePass->Items);
  ActivePass->SetItemIndex(HasActive() ? List().FActive : -1);
}

void TMainForm::SetActive(int32_t index) {
  List().FActive = index;
  ShowActive();
  BuildPassMenu();
  if (HasActive()) ActiveChosen();
  KeepSettings();
}

void TMainForm::ActivePassChange(TObject*) {
  List().FActive = ActivePass->ItemIndex();
  BuildPassMenu();
  if (HasActive()) ActiveChosen();
}

void TMainForm::ShowNames(TStrings& items) const {
  items.BeginUpdate();
  items.Clear();
  for (int32_t i = 0; i < FStore->List.Count(); ++i) items.Add(ShownEntry(i));
  items.EndUpdate();
}

}  // namespace tavrin
