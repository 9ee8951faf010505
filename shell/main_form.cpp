#include "main_form.h"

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

TMainForm::TMainForm() : TForm("TMAINFORM") {
  auto bind = [this](const char* name, void (TMainForm::*method)(TObject*)) {
    RegisterEvent(name, [this, method](TObject* sender) { (this->*method)(sender); });
  };
  bind("CloseBtnClick", &TMainForm::CloseBtnClick);
  bind("P_SetupClick", &TMainForm::P_SetupClick);
  bind("ExitBtnClick", &TMainForm::ExitBtnClick);
  bind("StopClipClick", &TMainForm::StopClipClick);
  bind("UndoClick", &TMainForm::UndoClick);
  bind("ClearClipClick", &TMainForm::ClearClipClick);
  bind("ClearCheckClick", &TMainForm::ClearCheckClick);
  bind("StartWinClick", &TMainForm::StartWinClick);
  bind("AddProgramClick", &TMainForm::AddProgramClick);
  bind("DeleteProgramClick", &TMainForm::DeleteProgramClick);
  bind("ProgramListClick", &TMainForm::ProgramListClick);
  bind("ProgramNameChange", &TMainForm::ProgramNameChange);
  bind("ImportBtnClick", &TMainForm::ImportBtnClick);
  bind("AddBtnClick", &TMainForm::AddBtnClick);
  bind("DeleteBtnClick", &TMainForm::DeleteBtnClick);
  bind("NewPassClick", &TMainForm::NewPassClick);
  bind("NameListClick", &TMainForm::NameListClick);
  bind("NickNameChange", &TMainForm::NickNameChange);
  bind("PageControl1Change", &TMainForm::PageControl1Change);
  bind("AboutClick", &TMainForm::AboutClick);
  bind("ActivePassChange", &TMainForm::ActivePassChange);
  ChooseImportFile = [this] { return OpenStoreDialog(); };
  CanWriteIn = FolderWritable;
}

TMainForm::~TMainForm() = default;

void TMainForm::DoCreate() {
  SelPass = Find<ui::TMenuItem>("SelPass");
  StopClip = Find<ui::TMenuItem>("StopClip");
  Undo1 = Find<ui::TMenuItem>("Undo1");
  ClearClip = Find<ui::TMenuItem>("ClearClip");
  StartWin = Find<ui::TMenuItem>("StartWin");
  StartCheck = Find<ui::TCheckBox>("StartCheck");
  TellMode = Find<ui::TRadioGroup>("TellMode");
  FStartWinCaption = StartWin->Caption;
  FStartCheckCaption = StartCheck->Text();
  PopupMenu1 = Find<ui::TPopupMenu>("PopupMenu1");
  WatchEnable = Find<ui::TRadioGroup>("WatchEnable");
  ActivePass = Find<ui::TComboBox>("ActivePass");
  OneShotKey = Find<ui::THotKey>("OneShotKey");
  ToggleKey = Find<ui::THotKey>("ToggleKey");
  UndoKey = Find<ui::THotKey>("UndoKey");
  ClearCheck = Find<ui::TCheckBox>("ClearCheck");
  ClearDelay = Find<ui::TEdit>("ClearDelay");
  ProgramName = Find<ui::TEdit>("ProgramName");
  AddProgram = Find<ui::TButton>("AddProgram");
  ProgramList = Find<ui::TListBox>("ProgramList");
  DeleteProgram = Find<ui::TButton>("DeleteProgram");
  PageControl1 = Find<ui::TPageControl>("PageControl1");
  NameList = Find<ui::TListBox>("NameList");
  NickName = Find<ui::TEdit>("NickName");
  MasterKey = Find<ui::TEdit>("MasterKey");
  SubKey = Find<ui::TEdit>("SubKey");
  AddBtn = Find<ui::TButton>("AddBtn");
  DeleteBtn = Find<ui::TButton>("DeleteBtn");
  FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  FTrayIcon.Attach(Handle());
  FWatch.Attach(Handle(), [this](const std::string& utf8) { return TransformText(utf8); });
  FWatch.LeftAlone = [this](HWND owner) { return ListedProgram(FLeftAlone, ProgramOfWindow(owner)); };
  FWatch.OnReplaced = [this](bool decrypted) { TellReplaced(decrypted); };
  const ui::TComponentDesc& about = Find<ui::TComponent>("AboutDialog1")->Desc;
  AboutDialog1.Position = static_cast<TScreenPosition>(about.Int("position"));
  AboutDialog1.Caption = about.Has("caption") ? about.Text("caption", Application().Language) : AboutDialog1.Caption;
  FormCreate(this);
}

void TMainForm::DoClose(TCloseAction& action) { FormClose(this, action); }

void TMainForm::DoActivate() { FormActivate(this); }

bool TMainForm::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_DRAWCLIPBOARD:
      FWatch.OnDrawClipboard();
      return true;
    case WM_CLIPBOARDUPDATE:
      FWatch.OnClipboardUpdate();
      return true;
    case WM_CHANGECBCHAIN:
      FWatch.OnChangeCBChain(wParam, lParam);
      return true;
    case WM_TIMER:
      if (wParam == TClipboardWatch::kRetryTimer) FWatch.OnRetryTimer();
      else if (wParam == TClipboardWatch::kClearTimer) FWatch.OnClearTimer();
      else if (wParam == TTrayIcon::kRetryTimer) FTrayIcon.OnRetryTimer();
      else return false;
      return true;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      // The notification area's scale may have changed with it.
      FTrayIcon.Refresh();
      return false;
    case WM_HOTKEY:
      WMHotKey(wParam);
      return true;
    case WM_TRAYICON:
      WMTrayIcon(wParam, lParam);
      return true;
    case WM_QUERYENDSESSION:
      result = QueryEndSession((static_cast<DWORD>(lParam) & ENDSESSION_CRITICAL) != 0) ? TRUE : FALSE;
      return true;
    case WM_ENDSESSION:
      WMEndSession(wParam != 0);
      return true;
    case WM_STARTWARNING:
      WMStartWarning();
      return true;
    case WM_STORECHANGED:
      WMStoreChanged();
      return true;
    default:
      // Explorer restarted: the icon has to be added again.
      if (msg == FTaskbarCreated && FTaskbarCreated != 0) {
        FTrayIcon.Restore();
        return true;
      }
      return false;
  }
}

// ---- Start-up and lifecycle ----

void TMainForm::BeforeBuild() {
  const TFilePlaces places =
      ChooseFilePlaces(Application().ExeName, CanWriteIn, UserFiles.empty() ? UserFolder() : UserFiles);
  FIniName = places.IniName;
  FDatName = places.DatName;
  FStartWarning = places.Warning;
  Application().ChooseLanguage(ReadLanguage(FIniName));
}

void TMainForm::FormCreate(TObject*) {
  try {
    UseCipherKeys(FIniName);  // the store key must be known before the store is read
    FStore = std::make_unique<TStoreSession>(FDatName);
    LoadStore();
    StartStoreWatch();
    // An installer that closes the program brings it back after (never
    // after a crash or a hang).
    using TRegisterRestart = HRESULT(WINAPI*)(PCWSTR, DWORD);
    if (const auto registerRestart = ui::LateBound<TRegisterRestart>(L"kernel32.dll", "RegisterApplicationRestart"))
      registerRestart(L"", 1 | 2);  // RESTART_NO_CRASH | RESTART_NO_HANG
    LoadSettings(FIniName);
    BuildPassMenu();
    Hide();
    CloseBtnClick(this);
    SetWatchMode(WatchEnable->ItemIndex() == 0);
    // Shown once the program runs: a box inside start-up would let the user
    // act on a program that is not whole yet.
    if (!FStartWarning.empty()) PostMessageW(Handle(), WM_STARTWARNING, 0, 0);
  } catch (...) {
    // Nothing may stay behind: the program ends after the report.
    Teardown();
    throw;
  }
}

void TMainForm::LoadStore() {
  try {
    FStore->Load();
  } catch (const EStoreRefused& e) {
    // Never written over: changes go to a file beside it, which later runs
    // go on with until the store file is mended.
    FStore->FileName = FDatName + ".new";
    if (!FStartWarning.empty()) FStartWarning += "\r\n\r\n";
    FStartWarning += RefusalReport(e) + "\r\n\r\n";
    try {
      FStore->Load();
      FStartWarning += std::string(texts::Texts().StoreKeptAside) + "\r\n" + FStore->FileName;
    } catch (const EStoreRefused& aside) {
      FStartWarning += RefusalReport(aside) + "\r\n\r\n" + texts::Texts().StoreNowhere;
      FStore->FileName.clear();
    } catch (const EInOutError& aside) {
      FStartWarning += FileReport(texts::Texts().CannotReadStore, aside.FileName, aside.ErrorCode) + "\r\n\r\n" +
                       texts::Texts().StoreNowhere;
      FStore->FileName.clear();
    }
  } catch (const EInOutError& e) {
    throw FileError(texts::Texts().CannotReadStore, e);
  }
}

void TMainForm::WMStartWarning() {
  std::string text;
  text.swap(FStartWarning);
  if (!text.empty()) Application().MessageBox(text, Application().Title, MB_OK | MB_ICONWARNING);
}

void TMainForm::StartStoreWatch() {
  // Without it, changes made elsewhere show at the next change here.
  if (!FStore->FileName.empty()) FStoreWatch.Start(FolderOf(FStore->FileName), Handle(), WM_STORECHANGED);
}

void TMainForm::Teardown() {
  UnregisterHotKeys();
  FWatch.Stop();
  FTrayIcon.Remove();
  FStoreWatch.Stop();
}

void TMainForm::FormClose(TObject*, TCloseAction& action) {
  if (!FEnding) SaveSettings();
  // Nothing is lost silently, and nobody is kept in a program that cannot
  // save: try again, end without saving, or keep it running (the window and
  // the icon back). At the session's end everything was saved already.
  while (!FEnding && !SaveStore(true)) {
    const int answer = Application().MessageBox(FStoreFailure + "\r\n\r\n" + texts::Texts().RetryOrEnd,
                                                Application().Title, MB_YESNOCANCEL | MB_ICONERROR);
    if (answer == IDYES) continue;
    if (answer == IDNO) break;
    ShowModeIcon();
    StartStoreWatch();
    Show();
    action = TCloseAction::caNone;
    return;
  }
  // Closed from outside too (a message to close): nothing stays behind,
  // decrypted text waiting to be cleared neither.
  FWatch.ClearWaiting();
  Teardown();
  FWatch.Attach(Handle(), nullptr);
  FStore.reset();
  action = TCloseAction::caFree;
}

namespace {

using TBlockReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
using TBlockReasonDestroy = BOOL(WINAPI*)(HWND);

}  // namespace

bool TMainForm::QueryEndSession(bool critical) {
  if (!FStore || !FStore->Unsaved()) return true;
  // Windows shows why the session waits while the save runs, no box.
  static const auto create = ui::LateBound<TBlockReasonCreate>(L"user32.dll", "ShutdownBlockReasonCreate");
  static const auto destroy = ui::LateBound<TBlockReasonDestroy>(L"user32.dll", "ShutdownBlockReasonDestroy");
  if (create) create(Handle(), WideOfUtf8(texts::Texts().SavingStore).c_str());
  if (SaveStore(true)) {
    if (destroy) destroy(Handle());
    return true;
  }
  // A change that cannot be saved: the session is asked to wait, and
  // Windows shows the reason beside the program. Not when nothing could
  // ever keep it (said at start), nor when Windows must end now.
  if (critical || FStore->FileName.empty()) {
    if (destroy) destroy(Handle());
    return true;
  }
  if (create) create(Handle(), WideOfUtf8(texts::Texts().StoreUnsaved).c_str());
  return false;
}

void TMainForm::WMEndSession(bool ending) {
  if (!ending || !FStore) return;
  // Windows ends the process soon after this returns: no box may wait. The
  // store first (its lock may wait), then the settings in one write; then
  // the program ends as its exit does, whether the session ends or an
  // installer closes it (the icon gone, the single-instance mutex freed).
  FStoreWatch.Stop();
  SaveStore(true);
  SaveSettings(true);
  FEnding = true;
  Close();
}

bool TMainForm::SameHotkeys() const {
  const uint16_t toggle = ToggleKey->HotKey(), oneShot = OneShotKey->HotKey(), undo = UndoKey->HotKey();
  return (oneShot != 0 && (oneShot == toggle || oneShot == undo)) || (undo != 0 && undo == toggle);
}

void TMainForm::CloseBtnClick(TObject*) {
  // One key cannot do two things: the window stays for the user to choose.
  if (SameHotkeys() && Visible()) throw std::runtime_error(texts::Texts().SameHotkeys);
  const int clearSeconds = ClearSeconds();
  if (clearSeconds < 0) {
    ClearDelay->SetFocus();
    throw std::runtime_error(texts::Texts().ClearDelayRange);
  }
  FWatch.ClearAfter = static_cast<UINT>(clearSeconds) * 1000;
  if (FWatchMode) FWatch.Start();
  const std::string taken = RegisterHotkeys();
  if (!taken.empty()) {
    // At start told once the program runs; from the window, at once.
    if (!Visible()) {
      if (!FStartWarning.empty()) FStartWarning += "\r\n\r\n";
      FStartWarning += taken;
    } else {
      Application().MessageBox(taken, Application().Title, MB_OK | MB_ICONWARNING);
    }
  }
  BuildPassMenu();
  Hide();
}

void TMainForm::P_SetupClick(TObject*) { ShowProperties(); }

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

void TMainForm::ExitBtnClick(TObject*) {
  Teardown();
  Close();
}

// ---- Watch mode ----

void TMainForm::SetWatchMode(bool watching) {
  FWatchMode = watching;
  StopClip->Caption = watching ? texts::Texts().Pause : texts::Texts().Resume;
  if (watching) FWatch.Start();
  else FWatch.Stop();
  ShowModeIcon();
}

void TMainForm::ShowModeIcon() {
  std::string tip = FWatchMode ? texts::Texts().WatchTip : texts::Texts().SleepTip;
  // The last replacement's word stays in the tip while the user wants it.
  if (TellMode && TellMode->ItemIndex() == 1 && !FLastWord.empty()) tip += "\n" + FLastWord;
  FTrayIcon.Show(FWatchMode ? "ACTIVE" : "SLEEP", tip);
}

void TMainForm::TellReplaced(bool decrypted) {
  const int mode = TellMode->ItemIndex();
  if (mode != 1 && mode != 2) return;
  // The entry's name, never the text.
  const std::string entry = HasActive() ? ShownText(List().GetName(List().FActive)) : texts::Texts().DefaultKeyName;
  FLastWord = std::string(decrypted ? texts::Texts().Decrypted : texts::Texts().Encrypted) + " (" + entry + ")";
  if (mode == 2) {
    FTrayIcon.Balloon(Application().Title, FLastWord);
    return;
  }
  const std::string tip = FWatchMode ? texts::Texts().WatchTip : texts::Texts().SleepTip;
  FTrayIcon.Show(FTrayIcon.IconName(), tip + "\n" + FLastWord);
}

void TMainForm::StopClipClick(TObject*) { SetWatchMode(!FWatchMode); }

void TMainForm::UndoClick(TObject*) {
  // Nothing to undo (another copy came): a beep, as for any key that has
  // nothing to do.
  if (!FWatch.Undo()) MessageBeep(MB_ICONWARNING);
}

void TMainForm::ClearClipClick(TObject*) {
  if (!FWatch.Clear()) MessageBeep(MB_ICONWARNING);
}

ui::TClipboardResult TMainForm::TransformText(const std::string& utf8) {
  TTextCipher cipher = List().Cipher();
  // Bytes that are no text in their form go back as they are.
  TUtf8Copy copy(utf8, true);
  TTransformResult done = Transform(cipher, copy);
  // The copy stays as it is, and the user knows why.
  switch (done.Refusal) {
    case TRefusal::None: break;
    case TRefusal::CutShort: throw std::runtime_error(texts::Texts().ArmourCut);
    case TRefusal::NotText: throw std::runtime_error(texts::Texts().CannotConvertClipboard);
    // Told as the memory at hand, as every text too large to hold.
    case TRefusal::TooLarge: throw std::length_error(done.Reason);
    case TRefusal::ZeroByte: throw std::runtime_error(done.Reason);
  }
  ui::TClipboardResult result;
  result.Text = std::move(done.Text);
  result.Raw = copy.Raw;
  // Opened text is kept out of clipboard history.
  result.Private = result.Decrypted = done.Opened;
  return result;
}

// ---- The store ----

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
  if (!FStore || FStore->FileName.empty()) return;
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

// ---- Settings ----

void TMainForm::LoadSettings(const std::string& fileName) {
  const TSettings settings = ReadSettings(fileName);
  ToggleKey->SetHotKey(settings.Toggle);
  OneShotKey->SetHotKey(settings.OneShot);
  UndoKey->SetHotKey(settings.Undo);
  WatchEnable->SetItemIndex(settings.WatchAtStart ? 0 : 1);
  SetActive(List().IndexOfName(settings.PassId));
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
}

bool TMainForm::SaveSettings(bool quiet) {
  try {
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
    settings.PassId = HasActive() ? List().GetName(List().FActive) : std::string();
    WriteSettings(FIniName, settings);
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
