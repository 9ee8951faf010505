// The properties window's age page: entries of the age kinds made (a key
// pair, fresh or from an identity file; a passphrase typed twice), a key
// pair's own public key copied to hand out, and its recipients added,
// renamed and removed, a typed key checked where it is typed.
#include "main_form.h"

#include <algorithm>

#include "shell/entry_names.h"
#include "shell/passphrase_forms.h"
#include "store/age_entries.h"
#include "system/platform.h"
#include "system/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

using ui::Application;

namespace {

// Identity and recipients files are small: a larger file is neither.
constexpr size_t kIdentityFileMost = 64 * 1024;
constexpr size_t kRecipientsFileMost = 256 * 1024;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A key with no blank space in it: a key pasted across two lines (as the
// page shows one) is the same key.
std::string KeyTyped(const std::string& text) {
  std::string key;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') key += c;
  return key;
}

// A key of 62 letters in two lines, every letter in sight at any scale.
std::string KeyInTwoLines(const std::string& key) {
  return key.size() < 40 ? key : key.substr(0, key.size() / 2) + "\r\n" + key.substr(key.size() / 2);
}

bool IsAgeKind(TEntryKind kind) { return kind == TEntryKind::AgeKeyPair || kind == TEntryKind::AgePassphrase; }

// A refusal in the user's words; the detail after them where it says
// what to mend in a key or a file.
std::string Worded(const EEntryRefused& e) {
  const texts::TTexts& t = texts::Texts();
  switch (e.Why) {
    case TEntryRefusal::BadName: return t.EntryNameBad;
    case TEntryRefusal::NameInUse: return t.NameExists;
    case TEntryRefusal::BadKey: return std::string(t.RecipientBad) + " " + e.what();
    case TEntryRefusal::KeyThere: return t.RecipientExists;
    case TEntryRefusal::TooMany: return t.RecipientsTooMany;
    case TEntryRefusal::BadRecipientName: return t.RecipientNameBad;
    case TEntryRefusal::BadIdentityFile: return std::string(t.IdentityFileBad) + "\r\n" + e.what();
    case TEntryRefusal::BadPassphrase: return t.AgePassphraseBad;
    case TEntryRefusal::NoSuchRecipient:
    case TEntryRefusal::NotAKeyPair: return t.ChooseRecipient;
  }
  return e.what();
}

}  // namespace

std::string TMainForm::KindMark(int32_t index) const {
  switch (FStore->List.Kind(index)) {
    case TEntryKind::AgeKeyPair: return std::string(" (") + texts::Texts().KindKeyPair + ")";
    case TEntryKind::AgePassphrase: return std::string(" (") + texts::Texts().KindPassphrase + ")";
    default: return {};
  }
}

std::string TMainForm::ShownEntry(int32_t index) const { return ShownText(FStore->List.GetName(index)) + KindMark(index); }

int32_t TMainForm::ShownAgeEntry() const {
  const int row = AgeList->ItemIndex();
  return row >= 0 && row < static_cast<int>(FAgeRows.size()) ? FAgeRows[static_cast<size_t>(row)] : -1;
}

bool TMainForm::ActiveKeyPair() const {
  return HasActive() && FStore->List.Kind(FStore->List.FActive) == TEntryKind::AgeKeyPair;
}

void TMainForm::ShowAgePage(const std::string& shownName) {
  FAgeRows.clear();
  AgeList->Items.BeginUpdate();
  AgeList->Items.Clear();
  for (int32_t i = 0; i < List().Count(); ++i) {
    if (!IsAgeKind(List().Kind(i))) continue;
    FAgeRows.push_back(i);
    AgeList->Items.Add(ShownEntry(i));
  }
  AgeList->Items.EndUpdate();
  // The entry shown before, else the active one, else the first key pair.
  int32_t shown = shownName.empty() ? -1 : List().IndexOfName(shownName);
  if (shown < 0 && HasActive() && IsAgeKind(List().Kind(List().FActive))) shown = List().FActive;
  const auto row = std::find(FAgeRows.begin(), FAgeRows.end(), shown);
  AgeList->SetItemIndex(row != FAgeRows.end() ? static_cast<int>(row - FAgeRows.begin()) : (FAgeRows.empty() ? -1 : 0));
  ShowKeyPair();
}

void TMainForm::ShowKeyPair() {
  const int32_t entry = ShownAgeEntry();
  const bool keyPair = entry >= 0 && List().Kind(entry) == TEntryKind::AgeKeyPair;
  PublicKey->SetText(keyPair ? KeyInTwoLines(List().PublicKey(entry)) : std::string());
  CopyKey->SetEnabled(keyPair);
  RecipientsFile->SetEnabled(keyPair);
  const int selected = Recipients->ItemIndex();
  Recipients->Items.BeginUpdate();
  Recipients->Items.Clear();
  if (keyPair)
    for (const TAgeRecipientEntry& r : List().Recipients(entry))
      Recipients->Items.Add((r.Name.empty() ? std::string() : r.Name + "  ") + r.Key);
  Recipients->Items.EndUpdate();
  Recipients->SetItemIndex(selected < Recipients->Items.Count() ? selected : Recipients->Items.Count() - 1);
  for (ui::TControl* c : {static_cast<ui::TControl*>(Recipients), static_cast<ui::TControl*>(RecipientName),
                          static_cast<ui::TControl*>(RecipientKey)})
    c->SetEnabled(keyPair);
  RecipientChange(this);
}

void TMainForm::AgeListClick(TObject*) {
  Recipients->SetItemIndex(-1);
  RecipientMessage->SetText("");
  ShowKeyPair();
}

std::string TMainForm::NewAgeName() {
  const std::string name = AgeName->Text();
  if (Trimmed(name).empty()) {
    ShowControl(AgeName);
    throw std::runtime_error(texts::Texts().AgeNameHint);
  }
  if (NameHasControls(name)) {
    ShowControl(AgeName);
    throw std::runtime_error(texts::Texts().NamesWithControls);
  }
  try {
    const std::string stored = StoredName(name);
    if (List().IndexOfName(stored) >= 0) throw std::runtime_error(std::string(texts::Texts().NameExists) + "\r\n" + name);
    return stored;
  } catch (const std::runtime_error&) {
    ShowControl(AgeName);
    throw;
  }
}

void TMainForm::AddAgeEntry(const std::function<int32_t(const std::string& name)>& add) {
  if (!Unlock()) return;
  const std::string name = NewAgeName();
  int32_t index = -1;
  try {
    index = add(name);
  } catch (const ENeedsProtection&) {
    throw std::runtime_error(texts::Texts().AgeNeedsProtection);
  } catch (const EEntryRefused& e) {
    throw std::runtime_error(Worded(e));
  }
  if (index < 0) return;  // cancelled
  List().Sort();
  AgeName->SetText("");
  ShowNames(NameList->Items);
  ShowActive();
  BuildPassMenu();
  ShowAgePage(name);
  SaveStore();
}

void TMainForm::MakeKeyPairClick(TObject*) {
  AddAgeEntry([this](const std::string& name) { return List().AddKeyPair(name); });
  AgeList->SetFocus();
}

void TMainForm::ImportIdentityClick(TObject*) {
  AddAgeEntry([this](const std::string& name) -> int32_t {
    const std::string file = ChooseIdentityFile();
    if (file.empty()) return -1;
    TSecretString text;
    try {
      std::vector<uint8_t> bytes = ReadStoreFile(file, false, kIdentityFileMost);
      text = TSecretString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      Wipe(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(texts::Texts().IdentityFileBad) + "\r\n" + file + "\r\n" + e.what());
    }
    try {
      return List().ImportKeyPair(name, text.View());
    } catch (const EEntryRefused& e) {
      if (e.Why != TEntryRefusal::BadIdentityFile) throw;
      throw std::runtime_error(Worded(e) + "\r\n" + file);
    }
  });
}

void TMainForm::AgePassphraseClick(TObject*) {
  // The name is checked before the passphrase is asked.
  if (!FLocked) NewAgeName();
  AddAgeEntry([this](const std::string& name) -> int32_t {
    const std::optional<TSecretString> passphrase = AskAgePassphrase();
    if (!passphrase) return -1;
    return List().AddPassphrase(name, passphrase->View());
  });
}

void TMainForm::CopyKeyClick(TObject*) {
  // From the page: the entry shown; from the menu: the active one.
  const int32_t entry = Visible() ? ShownAgeEntry() : (ActiveKeyPair() ? List().FActive : -1);
  if (entry < 0 || List().Kind(entry) != TEntryKind::AgeKeyPair) return;
  // Our own write: the watch leaves it as it is, and so do other watchers.
  ui::TClipboard(Handle()).Put(TSecretString(List().PublicKey(entry)));
  FTrayIcon.Show(FTrayIcon.IconName(), std::string(FWatchMode ? texts::Texts().WatchTip : texts::Texts().SleepTip) +
                                           "\n" + texts::Texts().PublicKeyCopied);
}

void TMainForm::RecipientsClick(TObject*) {
  const int32_t entry = ShownAgeEntry();
  const int r = Recipients->ItemIndex();
  if (entry >= 0 && r >= 0 && r < static_cast<int>(List().Recipients(entry).size())) {
    const TAgeRecipientEntry& recipient = List().Recipients(entry)[static_cast<size_t>(r)];
    RecipientName->SetText(recipient.Name);
    RecipientKey->SetText(recipient.Key);
  }
  RecipientChange(this);
}

std::string TMainForm::TypedKeyError() const {
  const std::string key = KeyTyped(RecipientKey->Text());
  if (key.empty()) return {};
  const std::optional<std::string> error = tavrin::RecipientKeyError(key);
  return error ? std::string(texts::Texts().RecipientBad) + " " + *error : std::string();
}

void TMainForm::RecipientChange(TObject*) {
  // Checked as it is typed: a bad key is told beside its field, and cannot
  // be added.
  const std::string error = TypedKeyError();
  RecipientMessage->SetText(error);
  const bool keyPair = ShownAgeEntry() >= 0 && List().Kind(ShownAgeEntry()) == TEntryKind::AgeKeyPair;
  AddRecipient->SetEnabled(keyPair && error.empty() && !KeyTyped(RecipientKey->Text()).empty());
  const bool chosen = keyPair && Recipients->ItemIndex() >= 0;
  RenameRecipient->SetEnabled(chosen);
  RemoveRecipient->SetEnabled(chosen);
}

void TMainForm::ChangeRecipients(const std::function<void(int32_t entry)>& change) {
  if (!Unlock()) return;
  const int32_t entry = ShownAgeEntry();
  if (entry < 0 || List().Kind(entry) != TEntryKind::AgeKeyPair) return;
  change(entry);
  RecipientMessage->SetText("");
  ShowKeyPair();
  // The keys a pending copy was given are no longer the entry's.
  FWatch.CancelSlow();
  SaveStore();
}

void TMainForm::AddRecipientClick(TObject*) {
  // A bad key stays in its field, told there, with the focus to mend it.
  const std::string name = Trimmed(RecipientName->Text()), key = KeyTyped(RecipientKey->Text());
  const std::string refused = key.empty() ? texts::Texts().RecipientKeyBlank : TypedKeyError();
  if (!refused.empty()) {
    RecipientMessage->SetText(refused);
    ShowControl(RecipientKey);
    return;
  }
  try {
    ChangeRecipients([&](int32_t entry) {
      List().AddRecipient(entry, name, key);
      Recipients->SetItemIndex(-1);
      RecipientName->SetText("");
      RecipientKey->SetText("");
    });
  } catch (const EEntryRefused& e) {
    // Told beside the fields, the one to mend in front.
    RecipientMessage->SetText(Worded(e));
    ShowControl(e.Why == TEntryRefusal::BadRecipientName ? RecipientName : RecipientKey);
    return;
  }
  RecipientName->SetFocus();
}

void TMainForm::RenameRecipientClick(TObject*) {
  const int r = Recipients->ItemIndex();
  if (r < 0) {
    RecipientMessage->SetText(texts::Texts().ChooseRecipient);
    return;
  }
  try {
    ChangeRecipients(
        [&](int32_t entry) { List().RenameRecipient(entry, static_cast<size_t>(r), Trimmed(RecipientName->Text())); });
  } catch (const EEntryRefused& e) {
    RecipientMessage->SetText(Worded(e));
    ShowControl(RecipientName);
  }
}

void TMainForm::RemoveRecipientClick(TObject*) {
  const int r = Recipients->ItemIndex();
  if (r < 0) {
    RecipientMessage->SetText(texts::Texts().ChooseRecipient);
    return;
  }
  ChangeRecipients([&](int32_t entry) {
    List().RemoveRecipient(entry, static_cast<size_t>(r));
    RecipientName->SetText("");
    RecipientKey->SetText("");
  });
  Recipients->SetItemIndex(std::min(r, Recipients->Items.Count() - 1));
  RecipientChange(this);
}

void TMainForm::RecipientsFileClick(TObject*) {
  if (ShownAgeEntry() < 0 || List().Kind(ShownAgeEntry()) != TEntryKind::AgeKeyPair) return;
  const std::string file = ChooseRecipientsFile();
  if (file.empty()) return;
  std::string text;
  try {
    const std::vector<uint8_t> bytes = ReadStoreFile(file, false, kRecipientsFileMost);
    text.assign(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(texts::Texts().RecipientsFileBad) + "\r\n" + file + "\r\n" + e.what());
  }
  size_t added = 0;
  try {
    ChangeRecipients([&](int32_t entry) { added = List().AddRecipientsOfFile(entry, text); });
  } catch (const EEntryRefused& e) {
    // Nothing added: the file's bad line is told.
    throw std::runtime_error(std::string(texts::Texts().RecipientsFileBad) + "\r\n" + file + "\r\n" + Worded(e));
  }
  RecipientMessage->SetText(std::string(texts::Texts().RecipientsAdded) + " " + std::to_string(added));
}

void TMainForm::DeleteAgeEntry() {
  if (FLocked) return;
  const int32_t entry = ShownAgeEntry();
  if (entry < 0) return;
  const bool hadActive = HasActive();
  List().Delete(entry);
  ShowNames(NameList->Items);
  ShowActive();
  BuildPassMenu();
  ShowAgePage("");
  SaveStore();
  TellIfActiveGone(hadActive);
}

}  // namespace tavrin
