// What the main form shows of the store, and its changes kept in step with
// the file.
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

std::string TMainForm::SelectedName() const {
  const int shown = NameList->ItemIndex();
  return shown >= 0 ? FStore->List.GetName(shown) : std::string();
}

bool TMainForm::HasActive() const { return FStore->List.FActive >= 0 && FStore->List.FActive < FStore->List.Count(); }

bool TMainForm::SaveStore(bool quiet) {
  if (!FStore->Unsaved()) return true;
  int backupError = 0;
  try {
    if (FStore->FileName.empty()) throw std::runtime_error(texts::Texts().StoreNowhere);
    const std::string selected = SelectedName();
    const bool hadActive = HasActive();
    TSaveResult saved;
    try {
      saved = FStore->Save();
    } catch (const EStoreRefused& e) {
      throw std::runtime_error(RefusalReport(e));
    } catch (const EStoreBusy&) {
      throw std::runtime_error(std::string(texts::Texts().StoreBusy) + "\r\n" + FStore->FileName);
    } catch (const EInOutError& e) {
      throw FileError(texts::Texts().CannotWriteStore, e);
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
  // Locked: nothing is read until the store is opened again.
  if (!FStore || FStore->FileName.empty() || FLocked) return;
  const std::string selected = SelectedName();
  const bool hadActive = HasActive();
  // Our own save, or a change of another file, changes nothing; a store
  // that does not open now is reported when it is saved.
  if (FStore->Reload()) ShowStore(selected, hadActive);
}

void TMainForm::ShowStore(const std::string& selectedName, bool hadActive) {
  ShowActive();
  ShowNames(NameList->Items);
  NameList->SetItemIndex(selectedName.empty() ? -1 : List().IndexOfName(selectedName));
  DeleteBtn->SetEnabled(NameList->ItemIndex() >= 0);
  BuildPassMenu();
  TellIfActiveGone(hadActive);
}

void TMainForm::TellIfActiveGone(bool hadActive) {
  if (!hadActive || HasActive()) return;
  Application().MessageBox(texts::Texts().ActiveGone, Application().Title, MB_OK | MB_ICONWARNING);
}

void TMainForm::ShowActive() {
  ShowNames(ActivePass->Items);
  ActivePass->SetItemIndex(HasActive() ? List().FActive : -1);
}

void TMainForm::SetActive(int32_t index) {
  List().FActive = index;
  ShowActive();
  BuildPassMenu();
}

void TMainForm::ActivePassChange(TObject*) {
  List().FActive = ActivePass->ItemIndex();
  BuildPassMenu();
}

void TMainForm::ShowNames(TStrings& items) const {
  TStringList names;
  FStore->List.ToStrings(names);
  items.BeginUpdate();
  items.Clear();
  for (const std::string& name : names.Items) items.Add(ShownText(name));
  items.EndUpdate();
}

}  // namespace tavrin
