// The properties window's pages: the entries (add, delete, import, edit)
// and the page change.
#include "main_form.h"

#include <commdlg.h>

#include "shell/entry_names.h"
#include "shell/reports.h"
#include "store/platform.h"
#include "store/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

using ui::Application;

std::string TMainForm::OpenStoreDialog() {
  // "description|pattern" as the design has it, with the zero separators
  // Windows wants.
  std::wstring filter = WideOfUtf8(Find<ui::TComponent>("OpenDialog1")->Desc.Text("filter", Application().Language));
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter += L'\0';
  std::wstring file(32768, L'\0');  // a long path too
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Handle();
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
  if (!GetOpenFileNameW(&ofn)) return {};
  return Utf8OfWide(file.c_str(), wcslen(file.c_str()));
}

void TMainForm::ImportBtnClick(TObject*) {
  const std::string file = ChooseImportFile();
  if (!file.empty()) ImportFile(file);
}

void TMainForm::ImportFile(const std::string& fileName) {
  // An import that fails changes nothing: list, active entry and keys.
  if (!FileExists(fileName))
    throw std::runtime_error(std::string(texts::Texts().NoSuchFile) + "\r\n" + fileName);
  try {
    List().LoadFromFile(fileName);
  } catch (const EStoreRefused& e) {
    throw std::runtime_error(RefusalReport(e));
  } catch (const EInOutError& e) {
    throw FileError(texts::Texts().CannotReadStore, e);
  }
  ShowNames(ActivePass->Items);
  ShowNames(NameList->Items);
  ActivePass->SetItemIndex(0);
  SyncActive();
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
  return false;
}

void TMainForm::AddBtnClick(TObject*) {
  TPasswdRec rec{};
  rec.Name.Set(StoredText(NickName->Text(), true));
  rec.MasterKey.Set(StoredText(MasterKey->Text(), false));
  rec.SubKey.Set(StoredText(SubKey->Text(), false));
  List().Put(rec);
  List().Sort();
  ShowNames(NameList->Items);
  SyncActive();
  SaveStore();
}

void TMainForm::DeleteBtnClick(TObject*) {
  List().Delete(NameList->ItemIndex());
  ShowNames(NameList->Items);
  DeleteBtn->SetEnabled(NameList->ItemIndex() >= 0);
  SyncActive();
  SaveStore();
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
  MasterKey->SetText(ShownText(List().GetMasterKey(index)));
  SubKey->SetText(ShownText(List().GetSubKey(index)));
}

void TMainForm::NickNameChange(TObject*) {
  AddBtn->SetEnabled(!NickName->Text().empty() && !MasterKey->Text().empty());
}

void TMainForm::FormActivate(TObject*) {
  ShowNames(NameList->Items);
  NameListClick(this);
  NickNameChange(this);
  PageControl1->SetActivePageIndex(0);
}

void TMainForm::PageControl1Change(TObject*) {
  if (PageControl1->ActivePageIndex() != 0) return;
  int index = ActivePass->ItemIndex();
  ShowNames(ActivePass->Items);
  if (NameList->ItemIndex() >= 0) index = NameList->ItemIndex();
  ActivePass->SetItemIndex(index < ActivePass->Items.Count() ? index : -1);
  SyncActive();
}

void TMainForm::AboutClick(TObject*) { AboutDialog1.Execute(); }

}  // namespace tavrin
