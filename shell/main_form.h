// The main form: the resident program's hidden window (clipboard watcher,
// tray icon, hotkeys, menu) and, while shown, the properties window.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "about/about_box.h"
#include "store/idlist.h"
#include "ui/clipboard.h"
#include "ui/form.h"

namespace tavrin {

using ui::TObject;

constexpr UINT WM_TRAYICON = WM_USER + 0x0400;  // 0x0800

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

  // Clipboard watcher.
  void StartWatch();
  void StopWatch();
  void SetWatchMode(int mode);
  void StopClipClick(TObject* sender);
  void ProcessClipboard();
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

  // Properties window and settings.
  void LoadSettings(const std::string& fileName);
  void SaveSettings();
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

  std::string FIniName;
  std::string FDatName;
  // Where the store is saved at exit: the store file, or a file beside it
  // when the store file was refused at start.
  std::string FSaveName;
  std::unique_ptr<TPasswdList> FList;
  bool FWatching = false;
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

 private:
  // The active entry is the one whose name ActivePass shows selected.
  void SyncActive();
  // The tray icon as it stands, so that it can be put back.
  void ShowIcon(DWORD operation, const char* iconName, const char* tip);
  void LoadCipherKeys();
  // Loads the store file; one that does not decode is reported and kept.
  void LoadStore();
  std::string OpenStoreDialog();

  // The clipboard's sequence number right after our own write: a
  // notification of that same content is ours, even when it comes late.
  DWORD FOwnSequence = 0;
  // The sequence number of the last copy whose processing failed.
  DWORD FFailedSequence = 0;
  UINT FTaskbarCreated = 0;
  bool FIconShown = false;
  const char* FIconName = "ACTIVE";
  const char* FIconTip = nullptr;
};

}  // namespace tavrin
