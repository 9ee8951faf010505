// The properties window's pages: the entries (add, delete, import, edit)
// and the page change.
#include "main_form.h"

#include <algorithm>

#include "shell/entry_names.h"
#include "shell/file_dialogs.h"
#include "shell/owner_program.h"
#include "shell/reports.h"
#include "store/store_file.h"
#include "system/platform.h"
#include "system/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

using ui::Application;

namespace {

// Nothing but spaces (ASCII or ideographic) and tabs: no name to show.
bool IsBlank(const std::string& utf8) {
  // Steps by whole characters: the ideographic space is three bytes in UTF-8, the others one. An
  // empty string never enters the loop and counts as blank.
  for (size_t i = 0; i < utf8.size();) {
    if (utf8[i] == ' ' || utf8[i] == '\t') {
      ++i;
    } else if (utf8.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string TMainForm::OpenStoreDialog() {
  return ChooseFileToOpen(Handle(), Find<ui::TComponent>("OpenDialog1")->Desc.Text("filter", Application().Language));
}

void TMainForm::ImportBtnClick(TObject*) {
  if (!Unlock()) return;
  const std::string file = ChooseImportFile();
  if (!file.empty()) ImportFile(file);
}

void TMainForm::ImportFile(const std::string& fileName) {
  // An import that fails changes nothing: list, active entry and keys.
  if (!FileExists(fileName))
    throw std::runtime_error(std::string(texts::Texts().NoSuchFile) + "\r\n" + fileName);
  std::vector<TPasswdRec> records;
  try {
    // Only read: no lock, nothing written beside it, a read-only file too.
    records = ReadStore(fileName, List().FStoreKey, true).value_or(std::vector<TPasswdRec>{});
  } catch (const EStoreRefused& e) {
    throw std::runtime_error(RefusalReport(e));
  } catch (const EStoreLocked& e) {
    throw std::runtime_error(e.what());  // a protected file: import reads the older format
  } catch (const EInOutError& e) {
    throw FileError(texts::Texts().CannotReadStore, e);
  }
  // A name with a control character is refused, and told: it would break
  // the settings file's line that names the active entry.
  const size_t before = records.size();
  std::erase_if(records, [](const TPasswdRec& r) { return NameHasControls(r.Name.View()); });
  if (records.size() != before)
    Application().MessageBox(std::string(texts::Texts().NamesWithControls) + "\r\n" + fileName + ": " +
                                 std::to_string(before - records.size()),
                             Application().Title, MB_OK | MB_ICONWARNING);
  // The file's entries join those here; for a name in both, the user says
  // once whose keys stay.
  bool replace = false;
  for (const TPasswdRec& r : records) {
    const int32_t here = List().IndexOfName(r.Name.Get());
    if (here < 0 || List().Items(here) == r) continue;
    const int answer =
        Application().MessageBox(texts::Texts().ImportExisting, Application().Title, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    replace = answer == IDYES;
    break;
  }
  for (const TPasswdRec& r : records) {
    const int32_t here = List().IndexOfName(r.Name.Get());
    // An age entry here keeps its name: the older file's keys never replace it.
    if (here >= 0 && List().Kind(here) != TEntryKind::Keys) continue;
    if (replace || here < 0) List().Put(r);
  }
  List().Sort();
  ShowNames(NameList->Items);
  ShowActive();
  BuildPassMenu();
  SaveStore();
}

bool TMainForm::KeyPreview(const MSG& msg) {
  if (msg.wParam == VK_RETURN &&
      (msg.hwnd == NickName->Handle || msg.hwnd == MasterKey->Handle || msg.hwnd == SubKey->Handle)) {
    if (AddBtn->Enabled()) AddBtnClick(AddBtn);
    return true;
  }
  if (msg.wParam == VK_DELETE && msg.hwnd == NameList->Handle) {
    if (DeleteBtn->Enabled()) DeleteBtnClick(DeleteBtn);
    return true;
  }
  if (msg.wParam == VK_RETURN && (msg.hwnd == RecipientName->Handle || msg.hwnd == RecipientKey->Handle)) {
    AddRecipientClick(AddRecipient);
    return true;
  }
  if (msg.wParam == VK_RETURN && msg.hwnd == AgeName->Handle) {
    MakeKeyPairClick(this);
    return true;
  }
  if (msg.wParam == VK_DELETE && msg.hwnd == Recipients->Handle) {
    if (RemoveRecipient->Enabled()) RemoveRecipientClick(RemoveRecipient);
    return true;
  }
  if (msg.wParam == VK_DELETE && msg.hwnd == AgeList->Handle) {
    DeleteAgeEntry();
    return true;
  }
  if (msg.wParam == VK_RETURN && msg.hwnd == ProgramName->Handle) {
    AddProgramClick(AddProgram);
    return true;
  }
  if (msg.wParam == VK_DELETE && msg.hwnd == ProgramList->Handle) {
    if (DeleteProgram->Enabled()) DeleteProgramClick(DeleteProgram);
    return true;
  }
  return false;
}

void TMainForm::AddBtnClick(TObject*) {
  if (!Unlock()) return;
  const std::string name = NickName->Text();
  if (IsBlank(name)) {
    ShowControl(NickName);
    throw std::runtime_error(texts::Texts().NameBlank);
  }
  if (NameHasControls(name)) {
    ShowControl(NickName);
    throw std::runtime_error(texts::Texts().NamesWithControls);
  }
  TPasswdRec rec{};
  // A refused field is shown, with the focus, to be mended.
  const auto stored = [this](ui::TEdit* field, const std::function<std::string(const std::string&)>& store) {
    try {
      return store(field->Text());
    } catch (const std::runtime_error&) {
      ShowControl(field);
      throw;
    }
  };
  rec.Name.Set(stored(NickName, StoredName));
  rec.MasterKey.Set(stored(MasterKey, [this](const std::string& key) { return StoredKey(key, Control("Label3")->Text()); }));
  rec.SubKey.Set(stored(SubKey, [this](const std::string& key) { return StoredKey(key, Control("Label2")->Text()); }));
  const int32_t existing = List().IndexOfName(rec.Name.Get());
  // An age entry's keys are never replaced by these.
  if (existing >= 0 && List().Kind(existing) != TEntryKind::Keys) {
    ShowControl(NickName);
    throw std::runtime_error(std::string(texts::Texts().NameTakenByAge) + "\r\n" + name);
  }
  if (existing >= 0 && List().Items(existing) != rec &&
      Application().MessageBox(std::string(texts::Texts().NameExists) + "\r\n" + name, Application().Title,
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  List().Put(rec);
  List().Sort();
  ShowNames(NameList->Items);
  ShowActive();
  BuildPassMenu();
  SaveStore();
}

void TMainForm::DeleteBtnClick(TObject*) {
  if (FLocked) return;
  const bool hadActive = HasActive();
  List().Delete(NameList->ItemIndex());
  ShowNames(NameList->Items);
  DeleteBtn->SetEnabled(NameList->ItemIndex() >= 0);
  ShowActive();
  BuildPassMenu();
  SaveStore();
  TellIfActiveGone(hadActive);
}

void TMainForm::NewPassClick(TObject*) {
  NickName->SetText("");
  MasterKey->SetText("");
  SubKey->SetText("");
  NickName->SetFocus();
}

void TMainForm::NameListClick(TObject*) {
  const int index = NameList->ItemIndex();
  DeleteBtn->SetEnabled(index >= 0);
  // A stale name past the end of the list reads nothing.
  if (index < 0 || index >= List().Count()) return;
  NickName->SetText(ShownText(List().GetName(index)));
  // An age entry's keys are on the age page.
  const bool keys = List().Kind(index) == TEntryKind::Keys;
  MasterKey->SetText(keys ? ShownText(List().GetMasterKey(index)) : std::string());
  SubKey->SetText(keys ? ShownText(List().GetSubKey(index)) : std::string());
}

void TMainForm::NickNameChange(TObject*) {
  // SubKey may stay empty. A name of spaces enables the button too; AddBtnClick refuses it with a
  // message.
  AddBtn->SetEnabled(!NickName->Text().empty() && !MasterKey->Text().empty());
}

void TMainForm::FormActivate(TObject*) {
  ShowStartState();
  ShowNames(NameList->Items);
  NameListClick(this);
  NickNameChange(this);
  ShowAgePage("");
  PageControl1->SetActivePageIndex(0);
}

void TMainForm::PageControl1Change(TObject*) {
  // The age page shows the entries as they are now (added or deleted on
  // the password page meanwhile).
  if (PageControl1->ActivePageIndex() == 3) {
    const int32_t shown = ShownAgeEntry();
    ShowAgePage(shown >= 0 && shown < List().Count() ? List().GetName(shown) : std::string());
  }
  if (PageControl1->ActivePageIndex() != 0) return;
  // The name clicked in the list becomes the active entry; else it stays.
  const int clicked = NameList->ItemIndex();
  SetActive(clicked >= 0 && clicked < List().Count() ? clicked : List().FActive);
}

void TMainForm::ShowPrograms() {
  ProgramList->Items.BeginUpdate();
  ProgramList->Items.Clear();
  // Rows are added in the order of FLeftAlone, so a row number is also the index that
  // DeleteProgramClick erases.
  for (const std::string& name : FLeftAlone) ProgramList->Items.Add(name);
  ProgramList->Items.EndUpdate();
  DeleteProgram->SetEnabled(ProgramList->ItemIndex() >= 0);
}

void TMainForm::AddProgramClick(TObject*) {
  std::string name = ProgramName->Text();
  // Trims spaces and tabs at both ends: for " a.exe " first is 1 and last is 5, and substr(1, 5)
  // gives "a.exe". A name of nothing else becomes empty, which ProgramNameError reports as blank.
  const size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  // The typed name stays in its field to be mended.
  if (const std::string error = ProgramNameError(name); !error.empty()) throw std::runtime_error(error);
  // The check ignores letter case, so "code.exe" is not added beside "Code.exe"; the field is
  // cleared all the same.
  if (!ListedProgram(FLeftAlone, name)) FLeftAlone.push_back(name);
  ProgramName->SetText("");
  ShowPrograms();
}

void TMainForm::DeleteProgramClick(TObject*) {
  const int index = ProgramList->ItemIndex();
  if (index < 0 || index >= static_cast<int>(FLeftAlone.size())) return;
  FLeftAlone.erase(FLeftAlone.begin() + index);
  ShowPrograms();
  // Selects the row that moved up into the gap, so Delete can be pressed repeatedly. Deleting row
  // 2 of rows 0 to 2 gives min(2, 1), the new last row; deleting the only row gives -1, no
  // selection.
  ProgramList->SetItemIndex(std::min(index, static_cast<int>(FLeftAlone.size()) - 1));
  // ShowPrograms set the button before the selection was put back, so it is set once more.
  DeleteProgram->SetEnabled(ProgramList->ItemIndex() >= 0);
}

void TMainForm::ProgramListClick(TObject*) { DeleteProgram->SetEnabled(ProgramList->ItemIndex() >= 0); }

void TMainForm::ProgramNameChange(TObject*) { AddProgram->SetEnabled(!ProgramName->Text().empty()); }

void TMainForm::AboutClick(TObject*) {
  // One about box: asked for again, the open one comes forward.
  if (ui::TForm* box = Application().ModalForm) {
    box->BringToFront();
    return;
  }
  AboutDialog1.Execute();
}

}  // namespace tavrin
