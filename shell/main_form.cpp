#include "main_form.h"

#include "crypt/builtin_keys.h"
#include "shell/entry_names.h"
#include "shell/file_dialogs.h"
#include "shell/file_places.h"
#include "shell/passphrase_forms.h"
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
  bind("LockClick", &TMainForm::LockClick);
  bind("ProtectClick", &TMainForm::ProtectClick);
  bind("OlderCopyClick", &TMainForm::OlderCopyClick);
  bind("AgeListClick", &TMainForm::AgeListClick);
  bind("MakeKeyPairClick", &TMainForm::MakeKeyPairClick);
  bind("ImportIdentityClick", &TMainForm::ImportIdentityClick);
  bind("AgePassphraseClick", &TMainForm::AgePassphraseClick);
  bind("CopyKeyClick", &TMainForm::CopyKeyClick);
  bind("RecipientsClick", &TMainForm::RecipientsClick);
  bind("RecipientChange", &TMainForm::RecipientChange);
  bind("AddRecipientClick", &TMainForm::AddRecipientClick);
  bind("RenameRecipientClick", &TMainForm::RenameRecipientClick);
  bind("RemoveRecipientClick", &TMainForm::RemoveRecipientClick);
  bind("RecipientsFileClick", &TMainForm::RecipientsFileClick);
  ChooseImportFile = [this] { return OpenStoreDialog(); };
  ChooseIdentityFile = [this] {
    return ChooseFileToOpen(Handle(), Find<ui::TComponent>("IdentityDialog1")->Desc.Text("filter", Application().Language));
  };
  ChooseRecipientsFile = [this] {
    return ChooseFileToOpen(Handle(), Find<ui::TComponent>("RecipientsDialog1")->Desc.Text("filter", Application().Language));
  };
  AskAgePassphrase = [] {
    TAgePassForm form;
    return form.Ask();
  };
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
  LockItem = Find<ui::TMenuItem>("LockItem");
  ProtectBtn = Find<ui::TButton>("ProtectBtn");
  OlderCopyBtn = Find<ui::TButton>("OlderCopyBtn");
  FProtectCaption = ProtectBtn->Text();
  CopyKeyItem = Find<ui::TMenuItem>("CopyKeyItem");
  AgeList = Find<ui::TListBox>("AgeList");
  AgeName = Find<ui::TEdit>("AgeName");
  PublicKey = Find<ui::TEdit>("PublicKey");
  CopyKey = Find<ui::TButton>("CopyKey");
  Recipients = Find<ui::TListBox>("Recipients");
  RecipientName = Find<ui::TEdit>("RecipientName");
  RecipientKey = Find<ui::TEdit>("RecipientKey");
  RecipientMessage = Control("RecipientMessage");
  AddRecipient = Find<ui::TButton>("AddRecipient");
  RenameRecipient = Find<ui::TButton>("RenameRecipient");
  RemoveRecipient = Find<ui::TButton>("RemoveRecipient");
  RecipientsFile = Find<ui::TButton>("RecipientsFile");
  FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  FTrayIcon.Attach(Handle());
  FWatch.Attach(Handle(), [this](const TSecretString& utf8, bool watching) { return TransformText(utf8, watching); });
  FWatch.Held = [this] { return FLocked; };
  FWatch.LeftAlone = [this](HWND owner) { return LeftAloneCopy(FLeftAlone, ProgramOfWindow(owner)); };
  FWatch.OnReplaced = [this](bool decrypted) { TellReplaced(decrypted); };
  FWatch.Slow = [this](const TSecretString& utf8, bool watching) -> TSlowWork::TWork {
    if (!SlowCopy()) return nullptr;
    return TransformWork(utf8, watching);
  };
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
      else if (wParam == TClipboardWatch::kSettleTimer) FWatch.OnSettleTimer();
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
    case WM_CLOSE:
      // The window's own close (Alt+F4, or asked from outside while it is
      // shown) is the Close button's, with its checks: the program goes on.
      // Hidden, a close asked from outside ends the program.
      if (!Visible()) return false;
      CloseBtnClick(this);
      return true;
    case WM_UNLOCKSTORE:
      WMUnlockStore();
      return true;
    case WM_SLOWWORKDONE:
      FWatch.OnSlowWorkDone(wParam);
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
    UseProtectedStore();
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
    ShowLockState();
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
  } catch (const EStoreLocked&) {
    // No slot opened it without a word: locked until its passphrase is
    // typed, and never written over meanwhile.
    StartLocked();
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

ui::THotKey* TMainForm::RepeatedHotkey() const {
  const uint16_t toggle = ToggleKey->HotKey(), oneShot = OneShotKey->HotKey(), undo = UndoKey->HotKey();
  if (oneShot != 0 && oneShot == toggle) return OneShotKey;
  if (undo != 0 && (undo == toggle || undo == oneShot)) return UndoKey;
  return nullptr;
}

bool TMainForm::SameHotkeys() const { return RepeatedHotkey() != nullptr; }

void TMainForm::CloseBtnClick(TObject*) {
  // One key cannot do two things: the window stays for the user to choose,
  // the field to mend in front.
  if (ui::THotKey* repeated = RepeatedHotkey(); repeated && Visible()) {
    ShowControl(repeated);
    throw std::runtime_error(texts::Texts().SameHotkeys);
  }
  const int clearSeconds = ClearSeconds();
  if (clearSeconds < 0) {
    if (Visible()) ShowControl(ClearDelay);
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
  KeepSettings();
}

void TMainForm::P_SetupClick(TObject*) { ShowProperties(); }

void TMainForm::ExitBtnClick(TObject*) {
  Teardown();
  Close();
}

// ---- Watch mode ----

void TMainForm::SetWatchMode(bool watching) {
  // While the active entry is to be chosen, watching waits for the choice.
  if (watching && FChoosing) {
    AskForActive();
    return;
  }
  FWatchMode = watching;
  StopClip->Caption = watching ? texts::Texts().Pause : texts::Texts().Resume;
  if (watching) FWatch.Start();
  else FWatch.Stop();
  ShowModeIcon();
}

void TMainForm::ShowModeIcon() {
  if (FLocked) {
    FTrayIcon.Show("SLEEP", texts::Texts().LockedTip);
    return;
  }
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

ui::TClipboardResult TMainForm::TransformText(const TSecretString& utf8, bool watching) {
  return TransformWork(utf8, watching)();
}

bool TMainForm::SlowCopy() const {
  if (FLocked || FChoosing) return false;
  // Only a passphrase entry's scrypt takes that long: X25519 and the older
  // armour are done at once.
  return HasActive() && FStore->List.Kind(FStore->List.FActive) == TEntryKind::AgePassphrase;
}

TSlowWork::TWork TMainForm::TransformWork(const TSecretString& utf8, bool watching) {
  if (FLocked) throw std::runtime_error(texts::Texts().StoreLocked);
  // Nothing sealed under a key the user did not choose.
  if (FChoosing) throw std::runtime_error(texts::Texts().ChooseEntry);
  // Everything the work needs, copied now: it may run on another thread.
  const texts::TTexts& words = texts::Texts();
  const bool passphrase = HasActive() && List().Kind(List().FActive) == TEntryKind::AgePassphrase;
  return [keys = List().Keys(), text = utf8, watching, passphrase, &words]() {
    // Bytes that are no text in their form go back as they are.
    TUtf8Copy copy(text, true);
    TTransformOptions options;
    options.Watching = watching;
    TTransformResult done = Transform(keys, copy, options);
    // The copy stays as it is, and the user knows why.
    switch (done.Refusal) {
      case TRefusal::None: break;
      case TRefusal::CutShort: throw std::runtime_error(words.ArmourCut);
      case TRefusal::NotText: throw std::runtime_error(words.CannotConvertClipboard);
      // Told as the memory at hand, as every text too large to hold.
      case TRefusal::TooLarge: throw std::length_error(done.Reason);
      case TRefusal::ZeroByte: throw std::runtime_error(done.Reason);
      case TRefusal::Unopened:
        switch (done.Unopened) {
          case TUnopened::OtherKeys: throw std::runtime_error(words.AgeNotForTheseKeys);
          case TUnopened::Passphrase:
            throw std::runtime_error(passphrase ? words.AgeWrongPassphrase : words.AgePassphraseArmour);
          case TUnopened::AboveCeiling: throw std::runtime_error(words.AgeWorkFactorTooHigh);
          default: throw std::runtime_error(std::string(words.AgeBroken) + "\r\n" + done.Reason);
        }
      case TRefusal::OtherKeys: throw std::runtime_error(words.OtherKeysArmour);
      // A public key handed out (the user's own, a friend's) stays as
      // copied without a word.
      case TRefusal::PublicKey: {
        ui::TClipboardResult unchanged;
        unchanged.Unchanged = true;
        return unchanged;
      }
    }
    ui::TClipboardResult result;
    result.Text = std::move(done.Text);
    result.Raw = copy.Raw;
    // Opened text is kept out of clipboard history.
    result.Private = result.Decrypted = done.Opened;
    return result;
  };
}

}  // namespace tavrin
