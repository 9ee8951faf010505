#include "main_form.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "crypt/cipher_config.h"
#include "shell/texts.h"
#include "store/cipher_settings.h"
#include "store/platform.h"
#include "store/text_payload.h"
#include "store/utf16.h"
#include "ui/application.h"
#include "ui/clipboard.h"
#include "ui/wide.h"
#include "store/inifile.h"

namespace tavrin {

using ui::Application;

void SetTrayIcon(HWND window, DWORD operation, const char* iconName, const std::string& tip) {
  // The layout of Windows 2000 and later: a tip of 127 UTF-16 units.
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  // Drawn at the size the notification area shows at the window's DPI.
  const int size = ui::MetricForDpi(SM_CXSMICON, ui::WindowDpi(window));
  data.hIcon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), ui::Wide(iconName).c_str(), IMAGE_ICON, size, size, 0));
  const std::wstring wide = ui::Wide(tip);
  size_t n = wide.size() < 127 ? wide.size() : 127;
  if (n < wide.size() && n > 0 && IS_HIGH_SURROGATE(wide[n - 1])) --n;  // no half character
  std::memcpy(data.szTip, wide.data(), n * sizeof(wchar_t));
  data.szTip[n] = L'\0';
  Shell_NotifyIconW(operation, &data);
  if (data.hIcon) DestroyIcon(data.hIcon);  // the notification area keeps a copy
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const size_t dot = fileName.find_last_of('.');
  const size_t sep = fileName.find_last_of("\\/:");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return fileName + ext;
  return fileName.substr(0, dot) + ext;
}

namespace {

// Whether a file can be made in the folder (one that vanishes at once).
bool FolderWritable(const std::string& folder) {
  const std::wstring probe = WideOfUtf8(folder + "tavrin-" + std::to_string(GetCurrentProcessId()) + ".probe");
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// The user's own folder for the program's files (%APPDATA%\KettrinLite).
std::string UserFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return Utf8OfWide(path, wcslen(path)) + "\\KettrinLite\\";
}

}  // namespace

TMainForm::TMainForm() : TForm("TMAINFORM") {
  auto bind = [this](const char* name, void (TMainForm::*method)(TObject*)) {
    RegisterEvent(name, [this, method](TObject* sender) { (this->*method)(sender); });
  };
  bind("CloseBtnClick", &TMainForm::CloseBtnClick);
  bind("P_SetupClick", &TMainForm::P_SetupClick);
  bind("ExitBtnClick", &TMainForm::ExitBtnClick);
  bind("StopClipClick", &TMainForm::StopClipClick);
  bind("ImportBtnClick", &TMainForm::ImportBtnClick);
  bind("AddBtnClick", &TMainForm::AddBtnClick);
  bind("DeleteBtnClick", &TMainForm::DeleteBtnClick);
  bind("NewPassClick", &TMainForm::NewPassClick);
  bind("NameListClick", &TMainForm::NameListClick);
  bind("NickNameChange", &TMainForm::NickNameChange);
  bind("PageControl1Change", &TMainForm::PageControl1Change);
  bind("AboutClick", &TMainForm::AboutClick);
  ChooseImportFile = [this] { return OpenStoreDialog(); };
  CanWriteIn = FolderWritable;
}

TMainForm::~TMainForm() = default;

void TMainForm::DoCreate() {
  SelPass = Find<ui::TMenuItem>("SelPass");
  StopClip = Find<ui::TMenuItem>("StopClip");
  PopupMenu1 = Find<ui::TPopupMenu>("PopupMenu1");
  WatchEnable = Find<ui::TRadioGroup>("WatchEnable");
  ActivePass = Find<ui::TComboBox>("ActivePass");
  OneShotKey = Find<ui::THotKey>("OneShotKey");
  ToggleKey = Find<ui::THotKey>("ToggleKey");
  PageControl1 = Find<ui::TPageControl>("PageControl1");
  NameList = Find<ui::TListBox>("NameList");
  NickName = Find<ui::TEdit>("NickName");
  MasterKey = Find<ui::TEdit>("MasterKey");
  SubKey = Find<ui::TEdit>("SubKey");
  AddBtn = Find<ui::TButton>("AddBtn");
  DeleteBtn = Find<ui::TButton>("DeleteBtn");
  FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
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
      WMDrawClipboard();
      return true;
    case WM_CLIPBOARDUPDATE:
      if (const std::exception_ptr failure = ClipboardChanged()) std::rethrow_exception(failure);
      return true;
    case WM_CHANGECBCHAIN:
      WMChangeCBChain(wParam, lParam);
      return true;
    case WM_HOTKEY:
      WMHotKey(wParam);
      return true;
    case WM_TRAYICON:
      WMTrayIcon(wParam, lParam);
      return true;
    case WM_QUERYENDSESSION:
      result = TRUE;  // nothing to ask: everything is saved at the end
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
      if (msg == FTaskbarCreated && FTaskbarCreated != 0 && FIconShown) {
        ShowIcon(NIM_ADD, FIconName, FIconTip);
        return true;
      }
      return false;
  }
}

// ---- Start-up and lifecycle ----

namespace {

// What failed, the file, and the system's own words for why.
std::string FileReport(const char* what, const std::string& fileName, int code) {
  std::string text = std::string(what) + "\r\n" + fileName;
  wchar_t* reason = nullptr;
  if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&reason), 0,
                     nullptr) &&
      reason) {
    std::string r = ui::Narrow(reason, wcslen(reason));
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.pop_back();
    text += "\r\n" + r;
  }
  if (reason) LocalFree(reason);
  return text;
}

std::runtime_error FileError(const char* what, const EInOutError& e) {
  return std::runtime_error(FileReport(what, e.FileName, e.ErrorCode));
}

// A store file that is not opened, in the user's words.
std::string RefusalReport(const EStoreRefused& e) {
  return std::string(e.CutShort ? texts::Texts().StoreCut : texts::Texts().StoreRefused) + "\r\n" + e.FileName;
}

// Entry names and keys are Shift-JIS bytes in the store, whatever the
// system's code page; the windows show and take them as UTF-8.
std::string ShownText(const std::string& sjis) {
  std::string utf8;
  if (ConvertText(sjis, "CP932", "UTF-8", utf8)) return utf8;
  // Bytes that are no Shift-JIS text: replacement characters, shown only.
  const int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), wide.data(), n);
  return ui::Narrow(wide);
}

// A typed name or key as the store keeps it. One that Shift-JIS cannot hold
// is refused. A name longer than an entry holds is cut, between characters;
// a key is refused instead, since a shorter key is not the one typed.
std::string StoredText(const std::string& utf8, bool cut) {
  std::string sjis;
  if (!ConvertText(utf8, "UTF-8", "CP932", sjis))
    throw std::runtime_error(std::string(texts::Texts().NotShiftJis) + "\r\n" + utf8);
  const size_t room = sizeof(TShortString16::Chars);
  if (sjis.size() > room && !cut) throw std::runtime_error(std::string(texts::Texts().TooLong) + "\r\n" + utf8);
  size_t end = 0;
  while (end < sjis.size()) {
    const auto lead = static_cast<unsigned char>(sjis[end]);
    const size_t width = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    if (end + width > room) break;
    end += width;
  }
  return sjis.substr(0, end);
}

// The folder of a file's path, with its separator (a drive's root too).
std::string FolderOf(const std::string& fileName) {
  const size_t sep = fileName.find_last_of("\\/");
  return sep == std::string::npos ? "." : fileName.substr(0, sep + 1);
}


}  // namespace

void TMainForm::ChooseFileFolder() {
  const std::string exeFolder = FolderOf(Application().ExeName);
  const std::string name = Application().ExeName.substr(exeFolder.size());
  std::string folder = exeFolder;
  // Beside the executable when it may be written there (the program kept
  // on a stick, or in a folder of the user's); else the user's own folder,
  // started from the files found beside the executable.
  if (!CanWriteIn(exeFolder)) {
    const std::string user = UserFiles.empty() ? UserFolder() : UserFiles;
    if (!user.empty()) CreateDirectoryW(WideOfUtf8(user.substr(0, user.size() - 1)).c_str(), nullptr);
    if (!user.empty() && CanWriteIn(user)) {
      for (const char* ext : {".ini", ".dat"}) {
        const std::string file = ChangeFileExt(name, ext);
        // Never over the user's own.
        CopyFileW(WideOfUtf8(exeFolder + file).c_str(), WideOfUtf8(user + file).c_str(), TRUE);
      }
      folder = user;
    } else {
      FStartWarning = std::string(texts::Texts().FilesNowhere) + "\r\n" + exeFolder;
    }
  }
  FDatName = folder + ChangeFileExt(name, ".dat");
  FIniName = folder + ChangeFileExt(name, ".ini");
}

void TMainForm::LoadCipherKeys() {
  TIniFile ini(FIniName);
  SetDefaultKey(ini.ReadString("CIPHER", "DEFAULTKEY", ""));
  SetStoreKey(ini.ReadString("CIPHER", "STOREKEY", ""));
}

void TMainForm::BeforeBuild() {
  FStartWarning.clear();
  ChooseFileFolder();
  Application().ChooseLanguage(TIniFile(FIniName).ReadString("OPTION", "LANGUAGE", ""));
}

void TMainForm::FormCreate(TObject*) {
  FWatching = FPrimed = FBusy = false;
  try {
    LoadCipherKeys();  // the store key must be known before the list exists
    FList = std::make_unique<TPasswdList>();
    LoadStore();
    ShowNames(ActivePass->Items);
    // Without the watch, changes made elsewhere show at the next change here.
    if (!FStoreName.empty()) FStoreWatch.Start(FolderOf(FStoreName), Handle(), WM_STORECHANGED);
    LoadSettings(FIniName);
    StartWatch();
    ShowIcon(NIM_ADD, "ACTIVE", texts::Texts().WatchTip);
    BuildPassMenu();
    Hide();
    StopClip->Caption = texts::Texts().Pause;
    StopClip->Tag = 0;
    CloseBtnClick(this);
    SetWatchMode(WatchEnable->ItemIndex());
    // Shown once the program runs: a box inside start-up would let the user
    // act on a program that is not whole yet.
    if (!FStartWarning.empty()) PostMessageW(Handle(), WM_STARTWARNING, 0, 0);
  } catch (...) {
    // Nothing may stay behind: the program ends after the report.
    FStoreWatch.Stop();
    UnregisterHotKeys();
    if (FWatching) StopWatch();
    if (FIconShown) ShowIcon(NIM_DELETE, "ACTIVE", texts::Texts().WatchTip);
    throw;
  }
}

void TMainForm::LoadStore() {
  FStoreName = FDatName;
  try {
    FList->LoadFromFile(FDatName);
  } catch (const EStoreRefused& e) {
    // Never written over: changes go to a file beside it, which later runs
    // go on with until the store file is mended.
    FStoreName = FDatName + ".new";
    if (!FStartWarning.empty()) FStartWarning += "\r\n\r\n";
    FStartWarning += RefusalReport(e) + "\r\n\r\n";
    try {
      FList->LoadFromFile(FStoreName);
      FStartWarning += std::string(texts::Texts().StoreKeptAside) + "\r\n" + FStoreName;
    } catch (const EStoreRefused& aside) {
      FStartWarning += RefusalReport(aside) + "\r\n\r\n" + texts::Texts().StoreNowhere;
      FStoreName.clear();
    } catch (const EInOutError& aside) {
      FStartWarning += FileReport(texts::Texts().CannotReadStore, aside.FileName, aside.ErrorCode) + "\r\n\r\n" +
                       texts::Texts().StoreNowhere;
      FStoreName.clear();
    }
  } catch (const EInOutError& e) {
    throw FileError(texts::Texts().CannotReadStore, e);
  }
  FBase = FList->Records();
}

void TMainForm::WMStartWarning() {
  std::string text;
  text.swap(FStartWarning);
  if (!text.empty()) Application().MessageBox(text, Application().Title, MB_OK | MB_ICONWARNING);
}

void TMainForm::FormClose(TObject*, TCloseAction& action) {
  SaveSettings();
  // Nothing is lost silently, and nobody is kept in a program that cannot
  // save: try again, end without saving, or keep it running (the window and
  // the icon back).
  while (!SaveStore(true)) {
    const int answer = Application().MessageBox(FStoreFailure + "\r\n\r\n" + texts::Texts().RetryOrEnd,
                                                Application().Title, MB_YESNOCANCEL | MB_ICONERROR);
    if (answer == IDYES) continue;
    if (answer == IDNO) break;
    ShowIcon(NIM_ADD, StopClip->Caption == texts::Texts().Pause ? "ACTIVE" : "SLEEP",
             StopClip->Caption == texts::Texts().Pause ? texts::Texts().WatchTip : texts::Texts().SleepTip);
    Show();
    action = TCloseAction::caNone;
    return;
  }
  // Closed from outside too (a message to close): nothing stays behind.
  UnregisterHotKeys();
  if (FWatching) StopWatch();
  if (FIconShown) ShowIcon(NIM_DELETE, FIconName, FIconTip);
  FStoreWatch.Stop();
  FList.reset();
  action = TCloseAction::caFree;
}

void TMainForm::WMEndSession(bool ending) {
  if (!ending || !FList) return;
  // Windows ends the process soon after this returns: no box may wait.
  FStoreWatch.Stop();
  SaveSettings(true);
  SaveStore(true);
  UnregisterHotKeys();
  if (FWatching) StopWatch();
  if (FIconShown) ShowIcon(NIM_DELETE, FIconName, FIconTip);
}

void TMainForm::CloseBtnClick(TObject*) {
  // Back into the chain only when the menu says watch mode is on.
  if (StopClip->Caption == texts::Texts().Pause) StartWatch();
  RegisterHotKeyFor(0, OneShotKey->HotKey());
  RegisterHotKeyFor(1, ToggleKey->HotKey());
  SyncActive();
  BuildPassMenu();
  Hide();
}

void TMainForm::P_SetupClick(TObject*) {
  UnregisterHotKeys();
  Show();
}

void TMainForm::ExitBtnClick(TObject*) {
  UnregisterHotKeys();
  if (FWatching) StopWatch();
  ShowIcon(NIM_DELETE, "ACTIVE", texts::Texts().WatchTip);
  Close();
}

// ---- Clipboard watcher ----

namespace {

// The clipboard format listener of Windows Vista and later, looked up so
// that the program still starts where it is missing.
using TListenerCall = BOOL(WINAPI*)(HWND);
TListenerCall ListenerCall(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<TListenerCall>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace

void TMainForm::StartWatch() {
  if (FWatching) return;
  // A listener hears every change and owes nobody anything; the viewer
  // chain, where Windows has no listener, must be passed on and repaired.
  static const TListenerCall addListener = ListenerCall("AddClipboardFormatListener");
  if (UseFormatListener && addListener && addListener(Handle())) {
    FListening = FWatching = FPrimed = true;
    return;
  }
  // The join's own notification goes to nobody: the others saw no change.
  FNextViewer = nullptr;
  SetLastError(0);
  HWND next = SetClipboardViewer(Handle());
  const DWORD error = GetLastError();
  FNextViewer = next;
  FWatching = true;
  if (!next && error != 0) Application().ShowMessage(texts::Texts().JoinFailed);
}

void TMainForm::StopWatch() {
  static const TListenerCall removeListener = ListenerCall("RemoveClipboardFormatListener");
  if (FWatching && FListening) {
    if (removeListener) removeListener(Handle());
  } else if (FWatching) {
    ChangeClipboardChain(Handle(), FNextViewer);
  }
  FWatching = FListening = FPrimed = false;
}

void TMainForm::SetWatchMode(int mode) {
  if (mode == 0) {
    StopClip->Caption = texts::Texts().Pause;
    StopClip->Tag = 1;
    StartWatch();
    ShowIcon(NIM_MODIFY, "ACTIVE", texts::Texts().WatchTip);
  } else if (mode == 1) {
    StopClip->Caption = texts::Texts().Resume;
    StopClip->Tag = 0;
    StopWatch();
    ShowIcon(NIM_MODIFY, "SLEEP", texts::Texts().SleepTip);
  }
}

void TMainForm::StopClipClick(TObject*) { SetWatchMode(StopClip->Tag); }

namespace {

// Sets a flag for as long as it lives.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

// Turns one read in a row is at most how often newer copies can overtake
// the program before it gives up the race.
constexpr int kMaxTurns = 20;

}  // namespace

ui::TClipboardResult TMainForm::TransformText(const std::string& utf8) {
  const TPayload payload = PayloadOfText(utf8);
  ui::TClipboardResult result;
  if (FList->IsEncrypted(payload.Bytes)) {
    const TPayload plain = FList->DecryptPayload(payload.Bytes);
    // Bytes that are no text in their form go back as they are.
    result.Raw = !TextOfPayload(plain, result.Text);
    if (result.Raw) result.Text = plain.Bytes;
    result.Private = true;  // kept out of clipboard history
  } else {
    result.Text = FList->EncryptPayload(payload);
  }
  return result;
}

void TMainForm::ProcessClipboard(bool evenOurs) {
  if (!FList) return;  // closing
  TFlagScope busy(FBusy);
  ui::TClipboard clipboard(Handle());
  // A later copy always wins: a result is written only over the content it
  // was made from; when another copy came meanwhile, that one is processed.
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    ui::TClipboardText text;
    if (!clipboard.ReadText(text, evenOurs && turn == 0)) return;
    // Our own result, however late its notice comes; after a write, no
    // newer copy came.
    if (text.Ours) return;
    // An empty text is left alone: armour of it would never open.
    if (text.Utf8.empty()) return;
    if (!clipboard.WriteIfUnchanged(TransformText(text.Utf8), text)) continue;
  }
}

std::exception_ptr TMainForm::ClipboardChanged() {
  if (FBusy) return nullptr;  // our own write's notice, or one during it
  if (!FPrimed) {
    FPrimed = true;
    return nullptr;
  }
  try {
    ProcessClipboard(false);
  } catch (...) {
    // A copy that could not be processed is reported once, however often
    // its notice comes.
    const DWORD sequence = GetClipboardSequenceNumber();
    if (sequence == FFailedSequence) return nullptr;
    FFailedSequence = sequence;
    return std::current_exception();
  }
  return nullptr;
}

void TMainForm::WMDrawClipboard() {
  const std::exception_ptr failure = ClipboardChanged();
  if (FNextViewer && FNextViewer != Handle()) SendMessageW(FNextViewer, WM_DRAWCLIPBOARD, 0, 0);
  if (failure) std::rethrow_exception(failure);
}

void TMainForm::WMChangeCBChain(WPARAM leaving, LPARAM next) {
  if (reinterpret_cast<HWND>(leaving) == FNextViewer)
    FNextViewer = reinterpret_cast<HWND>(next);
  else if (FNextViewer)
    SendMessageW(FNextViewer, WM_CHANGECBCHAIN, leaving, next);
}

// ---- Tray icon, hotkeys and menu ----

void TMainForm::ShowIcon(DWORD operation, const char* iconName, const char* tip) {
  SetTrayIcon(Handle(), operation, iconName, tip);
  if (operation == NIM_DELETE) {
    FIconShown = false;
    return;
  }
  FIconShown = true;
  FIconName = iconName;
  FIconTip = tip;
}

void TMainForm::WMTrayIcon(WPARAM, LPARAM mouse) {
  if (Visible()) return;
  POINT at;
  GetCursorPos(&at);
  if (mouse == WM_LBUTTONDOWN) {
    StopWatch();
    Show();
  } else if (mouse == WM_RBUTTONDOWN) {
    PopupMenu1->Popup(Handle(), at.x, at.y);
  }
}

void TMainForm::WMHotKey(WPARAM id) { HotKeyAction(static_cast<int>(id)); }

void TMainForm::HotKeyAction(int id) {
  if (id == 0) {
    if (StopClip->Tag != 0) return;
    ShowIcon(NIM_MODIFY, "ACTIVE", texts::Texts().WatchTip);
    try {
      // Asked for: our own last result too (armour made back into text).
      ProcessClipboard(true);
    } catch (...) {
      ShowIcon(NIM_MODIFY, "SLEEP", texts::Texts().SleepTip);
      throw;
    }
    ShowIcon(NIM_MODIFY, "SLEEP", texts::Texts().SleepTip);
  } else if (id == 1) {
    SetWatchMode(StopClip->Tag);
  }
}

void TMainForm::RegisterHotKeyFor(int id, int shortcut) {
  const UINT key = static_cast<UINT>(shortcut) & 0x1FFF;
  UINT modifiers = 0;
  if (shortcut & 0x8000) modifiers |= MOD_ALT;
  if (shortcut & 0x4000) modifiers |= MOD_CONTROL;
  if (shortcut & 0x2000) modifiers |= MOD_SHIFT;
  // A changed hotkey must not act beside the old one.
  UnregisterHotKey(Handle(), id);
  RegisterHotKey(Handle(), id, modifiers, key);
}

void TMainForm::UnregisterHotKeys() {
  UnregisterHotKey(Handle(), 0);
  UnregisterHotKey(Handle(), 1);
}

void TMainForm::BuildPassMenu() {
  SelPass->Clear();
  const std::string active = ActivePass->SelectedText();
  for (int32_t i = 0; i < FList->Count(); ++i) {
    auto item = std::make_unique<ui::TMenuItem>();
    item->Caption = ShownText(FList->GetName(i));
    item->Tag = i;
    item->Checked = item->Caption == active;
    item->RadioItem = true;
    item->GroupIndex = 10;
    item->OnClick = [this](TObject* sender) { PassMenuClick(sender); };
    SelPass->Add(std::move(item));
  }
  SelPass->Enabled = SelPass->Count() > 0;
}

void TMainForm::PassMenuClick(TObject* sender) {
  auto* item = static_cast<ui::TMenuItem*>(sender);
  item->SetChecked(true);
  // Select the clicked name itself: the drop-down list may be stale.
  int index = ActivePass->Items.IndexOf(item->Caption);
  if (index < 0) {
    ShowNames(ActivePass->Items);
    index = ActivePass->Items.IndexOf(item->Caption);
  }
  ActivePass->SetItemIndex(index);
  SyncActive();
}

void TMainForm::SyncActive() {
  FList->FActive = ActivePass->ItemIndex() < 0 ? -1 : IndexOfShown(ActivePass->SelectedText());
}

void TMainForm::ShowNames(TStrings& items) const {
  TStringList names;
  FList->ToStrings(names);
  items.BeginUpdate();
  items.Clear();
  for (const std::string& name : names.Items) items.Add(ShownText(name));
  items.EndUpdate();
}

int32_t TMainForm::IndexOfShown(const std::string& shown) const {
  for (int32_t i = 0; i < FList->Count(); ++i)
    if (ShownText(FList->GetName(i)) == shown) return i;
  return -1;
}

// ---- The store ----

bool TMainForm::SaveStore(bool quiet) {
  const std::vector<TPasswdRec> ours = FList->Records();
  if (ours == FBase) return true;
  int backupError = 0;
  try {
    if (FStoreName.empty()) throw std::runtime_error(texts::Texts().StoreNowhere);
    TPasswdList stored;
    try {
      backupError = stored.UpdateFile(FStoreName, [&](TPasswdList& now) { now.Merge(FBase, ours); });
    } catch (const EStoreRefused& e) {
      throw std::runtime_error(RefusalReport(e));
    } catch (const EInOutError& e) {
      throw FileError(texts::Texts().CannotWriteStore, e);
    }
    const std::vector<TPasswdRec> saved = stored.Records();
    // Changes of another writer came with it: they show at once.
    if (saved == ours) FBase = saved;
    else AdoptStore(saved, saved);
  } catch (...) {
    FStoreFailure = Application().FailureText(std::current_exception());
    if (!quiet) Application().ShowException(std::runtime_error(FStoreFailure));
    return false;
  }
  if (backupError != 0 && !quiet)
    Application().MessageBox(FileReport(texts::Texts().BackupFailed, FStoreName + ".bak", backupError),
                             texts::Texts().Warning, MB_OK | MB_ICONEXCLAMATION);
  return true;
}

void TMainForm::WMStoreChanged() {
  FStoreWatch.Handled();
  if (!FList || FStoreName.empty()) return;
  TPasswdList stored;
  try {
    TStoreLock lock(FStoreName);
    stored.LoadFromFile(FStoreName);
  } catch (const std::exception&) {
    return;  // a store that does not open now is reported when it is saved
  }
  const std::vector<TPasswdRec> now = stored.Records();
  if (now == FBase) return;  // our own save, or a change of another file
  // Changes not saved yet stay on top of what came.
  const std::vector<TPasswdRec> ours = FList->Records();
  if (ours != FBase) stored.Merge(FBase, ours);
  AdoptStore(stored.Records(), now);
}

void TMainForm::AdoptStore(const std::vector<TPasswdRec>& records, const std::vector<TPasswdRec>& base) {
  const std::string active = ActivePass->ItemIndex() >= 0 ? ActivePass->SelectedText() : std::string();
  const int shown = NameList->ItemIndex();
  const std::string selected = shown >= 0 ? FList->GetName(shown) : std::string();
  FBase = base;
  FList->Assign(records);
  ShowNames(ActivePass->Items);
  ActivePass->SetItemIndex(active.empty() ? -1 : IndexOfShown(active));
  ShowNames(NameList->Items);
  NameList->SetItemIndex(selected.empty() ? -1 : FList->IndexOfName(selected));
  DeleteBtn->SetEnabled(NameList->ItemIndex() >= 0);
  SyncActive();
  BuildPassMenu();
}

// ---- Settings ----

void TMainForm::LoadSettings(const std::string& fileName) {
  TIniFile ini(fileName);
  const std::string passId = ini.ReadString("OPTION", "PASSID", "");
  ToggleKey->SetHotKey(static_cast<uint16_t>(ini.ReadInteger("OPTION", "TOGGLE", 0) & 0xE0FF));
  OneShotKey->SetHotKey(static_cast<uint16_t>(ini.ReadInteger("OPTION", "ONECE", 0) & 0xE0FF));
  int mode = ini.ReadInteger("OPTION", "CLIPVIEW", 1);
  mode = mode < -1 ? -1 : mode > 1 ? 1 : mode;
  WatchEnable->SetItemIndex(mode);
  ActivePass->SetItemIndex(FList->IndexOfName(passId));
  SyncActive();
}

bool TMainForm::SaveSettings(bool quiet) {
  try {
    TIniFile ini(FIniName);
    ini.WriteInteger("OPTION", "TOGGLE", ToggleKey->HotKey());
    ini.WriteInteger("OPTION", "ONECE", OneShotKey->HotKey());
    ini.WriteInteger("OPTION", "CLIPVIEW", WatchEnable->ItemIndex());
    // The name's own bytes, the same on every Windows.
    const int32_t active = ActivePass->ItemIndex() < 0 ? -1 : IndexOfShown(ActivePass->SelectedText());
    ini.WriteString("OPTION", "PASSID", active < 0 ? std::string() : FList->GetName(active));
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

// ---- Properties window ----

std::string TMainForm::OpenStoreDialog() {
  // "description|pattern" as the design has it, with the zero separators
  // Windows wants.
  std::wstring filter = ui::Wide(Find<ui::TComponent>("OpenDialog1")->Desc.Text("filter", Application().Language));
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
    FList->LoadFromFile(fileName);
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
  FList->Put(rec);
  FList->Sort();
  ShowNames(NameList->Items);
  SyncActive();
  SaveStore();
}

void TMainForm::DeleteBtnClick(TObject*) {
  FList->Delete(NameList->ItemIndex());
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
  if (index < 0 || index >= FList->Count()) return;
  NickName->SetText(ShownText(FList->GetName(index)));
  MasterKey->SetText(ShownText(FList->GetMasterKey(index)));
  SubKey->SetText(ShownText(FList->GetSubKey(index)));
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
