// The main form: the resident program's hidden window (clipboard watcher,
// tray icon, hotkeys, menu) and, while shown, the properties window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "about/about_box.h"
#include "shell/folder_watch.h"
#include "store/idlist.h"
#include "ui/clipboard.h"
#include "ui/form.h"

namespace tavrin {

using ui::TObject;

constexpr UINT WM_TRAYICON = WM_USER + 0x0400;  // 0x0800
// The start-up warning, shown once the program runs.
constexpr UINT WM_STARTWARNING = WM_APP + 1;
// Something changed in the store's folder.
constexpr UINT WM_STORECHANGED = WM_APP + 2;

// Adds, changes or removes the tray icon with one of the program's icons.
void SetTrayIcon(HWND window, DWORD operation, const char* iconName, const std::string& tip);

// The executable's path with its extension replaced (or appended).
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);

class TMainForm : public ui::TForm {
 public:
  TMainForm();
  ~TMainForm() override;

  // Start-up and lifecycle.
  void FormCreate(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void CloseBtnClick(TObject* sender);
  void P_SetupClick(TObject* sender);
  void ExitBtnClick(TObject* sender);
  // The end of the Windows session: everything saved, without a box.
  void WMEndSession(bool ending);

  // Clipboard watcher.
  void StartWatch();
  void StopWatch();
  void SetWatchMode(int mode);
  void StopClipClick(TObject* sender);
  // evenOurs: the program's own last result too (the one-shot hotkey).
  void ProcessClipboard(bool evenOurs = false);
  // A change of the clipboard, from the listener or the viewer chain: the
  // failure to report, if any.
  std::exception_ptr ClipboardChanged();
  // What the clipboard's text becomes: plain text of armour that opens
  // under the active keys, else armour of the text.
  ui::TClipboardResult TransformText(const std::string& utf8);
  void WMDrawClipboard();
  void WMChangeCBChain(WPARAM leaving, LPARAM next);

  // Tray icon, hotkeys and menu.
  void WMTrayIcon(WPARAM id, LPARAM mouse);
  void WMHotKey(WPARAM id);
  void HotKeyAction(int id);
  void RegisterHotKeyFor(int id, int shortcut);
  void UnregisterHotKeys();
  void BuildPassMenu();
  void PassMenuClick(TObject* sender);

  // The store, shared with other writers: each change saved as it is made,
  // merged into what is on disk; changes made elsewhere shown as they come.
  // False (and reported unless quiet) when the store could not be saved;
  // the change is kept and saved with the next.
  bool SaveStore(bool quiet = false);
  void WMStoreChanged();

  // Properties window and settings.
  void LoadSettings(const std::string& fileName);
  // False when the file could not be written (reported unless quiet).
  bool SaveSettings(bool quiet = false);
  void ImportBtnClick(TObject* sender);
  void AddBtnClick(TObject* sender);
  void DeleteBtnClick(TObject* sender);
  void NewPassClick(TObject* sender);
  void NameListClick(TObject* sender);
  void NickNameChange(TObject* sender);
  void FormActivate(TObject* sender);
  void PageControl1Change(TObject* sender);
  void AboutClick(TObject* sender);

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
  // The store in use: the store file, or a file beside it when the store
  // file was refused at start; empty when neither opens.
  std::string FStoreName;
  std::unique_ptr<TPasswdList> FList;
  // The store as last read or written: what FList's changes are made to.
  std::vector<TPasswdRec> FBase;
  bool FWatching = false;
  // Watching through the format listener rather than the viewer chain.
  bool FListening = false;
  // Whether to listen where Windows can; off, the viewer chain is used.
  bool UseFormatListener = true;
  bool FPrimed = false;
  bool FBusy = false;
  HWND FNextViewer = nullptr;

  TAboutDialog AboutDialog1;

  // Components of the design.
  ui::TMenuItem* SelPass = nullptr;
  ui::TMenuItem* StopClip = nullptr;
  ui::TPopupMenu* PopupMenu1 = nullptr;
  ui::TRadioGroup* WatchEnable = nullptr;
  ui::TComboBox* ActivePass = nullptr;
  ui::THotKey* OneShotKey = nullptr;
  ui::THotKey* ToggleKey = nullptr;
  ui::TPageControl* PageControl1 = nullptr;
  ui::TListBox* NameList = nullptr;
  ui::TEdit* NickName = nullptr;
  ui::TEdit* MasterKey = nullptr;
  ui::TEdit* SubKey = nullptr;
  ui::TButton* AddBtn = nullptr;
  ui::TButton* DeleteBtn = nullptr;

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
  // The active entry is the one whose name ActivePass shows selected.
  void SyncActive();
  // The entry names as the windows show them, and the entry shown so.
  void ShowNames(TStrings& items) const;
  int32_t IndexOfShown(const std::string& shown) const;
  // The tray icon as it stands, so that it can be put back.
  void ShowIcon(DWORD operation, const char* iconName, const char* tip);
  // Where settings and store are kept: FIniName and FDatName.
  void ChooseFileFolder();
  void LoadCipherKeys();
  // Loads the store file; one that does not decode or is cut short is
  // reported and kept, and a file beside it used instead.
  void LoadStore();
  // The entries of the store on disk become the list; the names shown, the
  // menu and the active entry follow, by name.
  void AdoptStore(const std::vector<TPasswdRec>& records, const std::vector<TPasswdRec>& base);
  void WMStartWarning();
  std::string OpenStoreDialog();

  // The sequence number of the last copy whose processing failed.
  DWORD FFailedSequence = 0;
  UINT FTaskbarCreated = 0;
  // The words of the last store save that failed.
  std::string FStoreFailure;
  std::string FStartWarning;
  TFolderWatch FStoreWatch;
  bool FIconShown = false;
  const char* FIconName = "ACTIVE";
  const char* FIconTip = nullptr;
};

}  // namespace tavrin
