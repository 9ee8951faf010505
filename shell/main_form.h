// The main form: the resident program's hidden window (clipboard watch,
// tray icon, hotkeys, menu) and, while shown, the properties window. Its
// methods live by job: start-up, lifecycle and the store here
// (main_form.cpp), hotkeys and the tray menu (tray_menu.cpp), the
// properties window's pages (properties_pages.cpp).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "about/about_box.h"
#include "shell/clipboard_watch.h"
#include "shell/folder_watch.h"
#include "shell/settings.h"
#include "shell/tray_icon.h"
#include "store/store_session.h"
#include "system/secret.h"
#include "store/protected_store.h"
#include "ui/clipboard.h"
#include "ui/form.h"

namespace tavrin {

using ui::TObject;

// The start-up warning, shown once the program runs.
constexpr UINT WM_STARTWARNING = WM_APP + 1;
// Something changed in the store's folder.
constexpr UINT WM_STORECHANGED = WM_APP + 2;
// The protected store opened by no silent slot at start: its passphrase is
// asked once the program runs.
constexpr UINT WM_UNLOCKSTORE = WM_APP + 3;

class TMainForm : public ui::TForm {
 public:
  TMainForm();
  ~TMainForm() override;

  // Start-up and lifecycle.
  void FormCreate(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void CloseBtnClick(TObject* sender);
  void P_SetupClick(TObject* sender);
  // The properties window, watching paused while it is shown; when it or
  // a box is shown already, that comes to the front.
  void ShowProperties();
  void ExitBtnClick(TObject* sender);
  // The end of the Windows session, or an installer closing the program:
  // everything saved, without a box, and the program ends. Asked first,
  // the answer is no only while a change cannot be saved.
  // critical: Windows ends the session whatever the answer.
  bool QueryEndSession(bool critical = false);
  void WMEndSession(bool ending);

  // Watch mode: the user's choice, which the menu's caption and the icon
  // follow. The watch itself is also off while the properties window is
  // shown.
  void SetWatchMode(bool watching);
  bool WatchMode() const { return FWatchMode; }
  void StopClipClick(TObject* sender);
  // The last replacement undone, or decrypted text cleared, while the
  // clipboard still holds the result (else the items are disabled).
  void UndoClick(TObject* sender);
  void ClearClipClick(TObject* sender);
  void ClearCheckClick(TObject* sender);
  // Starting with Windows turned on or off, from the menu or the page;
  // never over the user's own choice in Task Manager or Settings.
  void StartWinClick(TObject* sender);
  void ShowStartState();
  // What the clipboard's text becomes: plain text of armour that opens
  // under the active keys, else armour of the text; watching, armour under
  // other keys stays as copied (only the one-shot seals it again).
  ui::TClipboardResult TransformText(const TSecretString& utf8, bool watching = false);
  // The same as work that needs nothing of the window's (the keys copied
  // now), to run on another thread when it is slow.
  TSlowWork::TWork TransformWork(const TSecretString& utf8, bool watching);
  TClipboardWatch& Watch() { return FWatch; }

  // Tray icon, hotkeys and menu.
  // The icon's message: select (click, Enter) opens the window, the
  // context menu (right click, the menu key) the menu.
  void WMTrayIcon(WPARAM wParam, LPARAM lParam);
  void WMHotKey(WPARAM id);
  // The menu's items as they can act now: the clipboard's, starting with
  // Windows.
  void ShowMenuState();
  void HotKeyAction(int id);
  // False when another program holds the combination.
  bool RegisterHotKeyFor(int id, int shortcut);
  // The hotkeys as the fields show them; the words for the combinations
  // another program holds (each told once), or empty.
  std::string RegisterHotkeys();
  void UnregisterHotKeys();
  // Two hotkeys set to one combination; the later field that repeats an
  // earlier one's, or none.
  bool SameHotkeys() const;
  ui::THotKey* RepeatedHotkey() const;
  void BuildPassMenu();
  void PassMenuClick(TObject* sender);
  const TTrayIcon& TrayIcon() const { return FTrayIcon; }
  TTrayIcon& TrayIcon() { return FTrayIcon; }
  // After a replacement: what was done and under which entry, never the
  // text, in the tip or a balloon as the user chose.
  void TellReplaced(bool decrypted);
  const std::string& LastWord() const { return FLastWord; }

  // The store, shared with other writers: each change saved as it is made,
  // merged into what is on disk; changes made elsewhere shown as they come.
  // False (and reported unless quiet) when the store could not be saved;
  // the change is kept and saved with the next.
  bool SaveStore(bool quiet = false);
  void WMStoreChanged();
  // The entries as the program has them (closing: not to be called).
  TPasswdList& List() { return FStore->List; }

  // The protected store (shell/store_lock.cpp). Locked: no slot has opened
  // it yet (its passphrase not typed, or Lock chosen); then nothing is
  // sealed or opened, copies stay as copied, and the icon and the menu say
  // so. Unlock asks for the passphrase until it opens the store or the
  // user cancels; true when open.
  bool Locked() const { return FLocked; }
  bool Unlock();
  void LockClick(TObject* sender);
  // The password page: protect a store of the older format; save a copy in
  // the older format.
  void ProtectClick(TObject* sender);
  void OlderCopyClick(TObject* sender);
  // The windows' parts, which tests answer in their place: the passphrase
  // typed (nothing: Cancel), told what the window says and how long it
  // waits first; the slots chosen to protect the store with; the file of
  // the copy in the older format (empty: cancelled).
  std::function<std::optional<TSecretString>(const std::string& told, int waitSeconds)> AskPassphrase;
  std::function<std::optional<TNewSlots>(bool accountSlot)> AskProtection;
  std::function<std::string()> ChooseOlderCopyFile;

  // Properties window and settings.
  void LoadSettings(const std::string& fileName);
  // False when the file could not be written (reported unless quiet).
  bool SaveSettings(bool quiet = false);
  // A setting changed: saved at once, as the store is, so that a program
  // killed loses nothing set before; a file that cannot be written is told
  // once, until a save succeeds again.
  void KeepSettings();
  void ImportBtnClick(TObject* sender);
  void AddBtnClick(TObject* sender);
  void DeleteBtnClick(TObject* sender);
  void NewPassClick(TObject* sender);
  void NameListClick(TObject* sender);
  void NickNameChange(TObject* sender);
  void FormActivate(TObject* sender);
  void PageControl1Change(TObject* sender);
  void AboutClick(TObject* sender);
  // The user chose another active entry on the properties page.
  void ActivePassChange(TObject* sender);
  // The programs whose copies are left alone: a name added (refused when
  // blank or no file name), the selected one removed.
  void AddProgramClick(TObject* sender);
  void DeleteProgramClick(TObject* sender);
  void ProgramListClick(TObject* sender);
  void ProgramNameChange(TObject* sender);
  const std::vector<std::string>& LeftAlone() const { return FLeftAlone; }

  // The age page (shell/age_page.cpp): entries of the age kinds made, a
  // key pair's public key copied (from the menu too: the active one's), its
  // recipients added (a typed key checked as it is typed), renamed,
  // removed.
  void AgeListClick(TObject* sender);
  void MakeKeyPairClick(TObject* sender);
  void ImportIdentityClick(TObject* sender);
  void AgePassphraseClick(TObject* sender);
  void CopyKeyClick(TObject* sender);
  void RecipientsClick(TObject* sender);
  void RecipientChange(TObject* sender);
  void AddRecipientClick(TObject* sender);
  void RenameRecipientClick(TObject* sender);
  void RemoveRecipientClick(TObject* sender);
  void RecipientsFileClick(TObject* sender);
  // The windows' parts, which tests answer in their place: the identity
  // file and the recipients file chosen (empty: cancelled); the passphrase
  // typed twice (nothing:
  // Cancel).
  std::function<std::string()> ChooseIdentityFile;
  std::function<std::string()> ChooseRecipientsFile;
  std::function<std::optional<TSecretString>()> AskAgePassphrase;
  // Whether the active entry is a key pair (the menu offers its key).
  bool ActiveKeyPair() const;

  // Loads a store file chosen for import (the dialog's part is apart, so
  // that tests can choose without it).
  void ImportFile(const std::string& fileName);
  // The import dialog: the chosen file, or empty when cancelled.
  std::function<std::string()> ChooseImportFile;
  // Whether files can be written in a folder (tests choose), and the
  // user's own folder for them (empty: %APPDATA%\KettrinLite\).
  std::function<bool(const std::string&)> CanWriteIn;
  std::string UserFiles;

  std::string FIniName;
  std::string FDatName;

  TAboutDialog AboutDialog1;

  // Components of the design.
  ui::TMenuItem* SelPass = nullptr;
  ui::TMenuItem* StopClip = nullptr;
  ui::TMenuItem* Undo1 = nullptr;
  ui::TMenuItem* ClearClip = nullptr;
  ui::TMenuItem* StartWin = nullptr;
  ui::TCheckBox* StartCheck = nullptr;
  ui::TRadioGroup* TellMode = nullptr;
  ui::TPopupMenu* PopupMenu1 = nullptr;
  ui::TRadioGroup* WatchEnable = nullptr;
  ui::TComboBox* ActivePass = nullptr;
  ui::THotKey* OneShotKey = nullptr;
  ui::THotKey* ToggleKey = nullptr;
  ui::THotKey* UndoKey = nullptr;
  ui::TCheckBox* ClearCheck = nullptr;
  ui::TEdit* ClearDelay = nullptr;
  ui::TEdit* ProgramName = nullptr;
  ui::TButton* AddProgram = nullptr;
  ui::TListBox* ProgramList = nullptr;
  ui::TButton* DeleteProgram = nullptr;
  ui::TPageControl* PageControl1 = nullptr;
  ui::TListBox* NameList = nullptr;
  ui::TEdit* NickName = nullptr;
  ui::TEdit* MasterKey = nullptr;
  ui::TEdit* SubKey = nullptr;
  ui::TButton* AddBtn = nullptr;
  ui::TButton* DeleteBtn = nullptr;
  ui::TMenuItem* LockItem = nullptr;
  ui::TButton* ProtectBtn = nullptr;
  ui::TButton* OlderCopyBtn = nullptr;
  ui::TMenuItem* CopyKeyItem = nullptr;
  ui::TListBox* AgeList = nullptr;
  ui::TEdit* AgeName = nullptr;
  ui::TEdit* PublicKey = nullptr;
  ui::TButton* CopyKey = nullptr;
  ui::TListBox* Recipients = nullptr;
  ui::TEdit* RecipientName = nullptr;
  ui::TEdit* RecipientKey = nullptr;
  ui::TControl* RecipientMessage = nullptr;
  ui::TButton* AddRecipient = nullptr;
  ui::TButton* RenameRecipient = nullptr;
  ui::TButton* RemoveRecipient = nullptr;
  ui::TButton* RecipientsFile = nullptr;

 protected:
  bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void DoCreate() override;
  void DoClose(TCloseAction& action) override;
  void DoActivate() override;
  // Enter in the entry fields adds, Delete in the list deletes: the
  // picture buttons' work without the mouse.
  bool KeyPreview(const MSG& msg) override;
  // Where the files are, and the language (the setting LANGUAGE, else the
  // system's), known before the window is built.
  void BeforeBuild() override;

 private:
  // The active entry is the list's (FActive), kept by identity through
  // every change; ActivePass and the menu show it.
  bool HasActive() const;
  void SetActive(int32_t index);
  void ShowActive();
  // The active entry went with a change: the user is asked (AskForActive).
  void TellIfActiveGone(bool hadActive);
  // The active entry went: watching pauses and nothing is sealed until the
  // user chooses, in the box (the default key) or in the menu (an entry).
  void AskForActive();
  // The user chose the active entry: watching goes on where it was.
  void ActiveChosen();
  // The entry names as the windows show them, each with its kind.
  void ShowNames(TStrings& items) const;
  std::string ShownEntry(int32_t index) const;
  std::string KindMark(int32_t index) const;
  // The age page's list of entries of the age kinds (shownName, stored
  // bytes, stays shown), and the key pair shown there.
  void ShowAgePage(const std::string& shownName);
  void ShowKeyPair();
  int32_t ShownAgeEntry() const;
  std::vector<int32_t> FAgeRows;  // the list's index of each row
  // The name typed for a new age entry, as stored; refused (told, the
  // field in front) when blank, not Shift-JIS, too long or in use.
  std::string NewAgeName();
  // A new age entry made by add (-1: cancelled), shown and saved.
  void AddAgeEntry(const std::function<int32_t(const std::string& name)>& add);
  void ChangeRecipients(const std::function<void(int32_t entry)>& change);
  // What is wrong with the typed key, in the user's words; empty when
  // nothing is (or nothing is typed).
  std::string TypedKeyError() const;
  void DeleteAgeEntry();
  // Whether a copy's transform may take long (scrypt): made off the
  // window's thread then.
  bool SlowCopy() const;
  // Loads the store file; one that does not decode or is cut short is
  // reported and kept, and a file beside it used instead.
  void LoadStore();
  // The list changed under the windows (another writer's change came):
  // the names shown and the menu follow; the selected name stays selected.
  void ShowStore(const std::string& selectedName, bool hadActive);
  std::string SelectedName() const;
  // Everything that reaches outside the process let go: hotkeys, the
  // watch, the icon, the folder watch.
  void Teardown();
  void StartStoreWatch();
  // The icon of the watch mode: watching or asleep.
  void ShowModeIcon();
  void WMStartWarning();
  // The seconds the clearing fields ask for: 0 off, -1 none allowed.
  int ClearSeconds() const;
  void ShowClearDelay(int seconds);
  std::string OpenStoreDialog();

  // The protected store's state (shell/store_lock.cpp): made ready before
  // the store is read; after a load that found it locked; shown in the
  // menu, the icon and the password page.
  void UseProtectedStore();
  void StartLocked();
  void ShowLockState();
  void WMUnlockStore();
  bool FLocked = false;
  int FWrongInARow = 0;
  bool FUnlocking = false;
  // The active entry's name while locked, kept for the settings and for
  // after the unlock.
  std::string FActiveWhileLocked;
  std::string FProtectCaption;

  std::unique_ptr<TStoreSession> FStore;
  TClipboardWatch FWatch;
  TTrayIcon FTrayIcon;
  bool FWatchMode = false;
  // The active entry went and the user has not chosen yet; whether watching
  // was on when it went.
  bool FChoosing = false;
  // A save or reload waits for the store's lock (the window answering).
  bool FWaitingForStore = false;
  bool FWatchingBeforeChoice = false;
  // The session ends: closing saves nothing more and asks nothing.
  bool FEnding = false;
  UINT FTaskbarCreated = 0;
  // The words of the last store save that failed.
  std::string FStoreFailure;
  std::string FStartWarning;
  TFolderWatch FStoreWatch;
  std::vector<int> FToldHotkeys;
  // File names of the programs whose copies are left alone.
  std::vector<std::string> FLeftAlone;
  // The settings as last read or written, once read; whether the last
  // save failed (told once).
  TSettings FSavedSettings;
  bool FSettingsKnown = false;
  bool FSettingsFailed = false;
  TSettings CurrentSettings() const;
  // What the last replacement did, for the tip; empty when not told.
  std::string FLastWord;
  // The captions of the design, for when the program did not move.
  std::string FStartWinCaption;
  std::string FStartCheckCaption;
  void ShowPrograms();
};

// A hotkey combination as the user reads it ("Ctrl+Alt+Z").
std::string HotkeyName(int shortcut);

}  // namespace tavrin
