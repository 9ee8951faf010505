// A window built at run time from its form resource (RCDATA named after the
// form class), whose messages reach the object's own methods.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/handles_win32.h"
#include "ui/controls.h"

namespace tavrin::ui {

class TForm : public TObject {
 public:
  // resourceName: the RCDATA resource with the design, e.g. "TMAINFORM".
  explicit TForm(std::string resourceName);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // Builds the window and its controls from the design, then runs the
  // form's creation handler. A failure in it is passed to the caller.
  void Create();
  HWND Handle() const { return FHandle; }
  bool Visible() const { return FHandle && IsWindowVisible(FHandle); }
  void Show();
  void Hide();
  // Above the other windows, with the keyboard.
  void BringToFront();
  // Shows the form with the main form disabled until ModalResult is set
  // (a button, or the caption's close button).
  void ShowModal();
  int ModalResult = 0;
  // Alt+letter: clicks the visible, enabled button whose caption marks
  // that letter with "&". True when one was pressed.
  bool HandleMnemonic(char letter);
  // The form's own keyboard handling of a message before it is dispatched:
  // Alt+letter (unless the focused control takes the key itself), Tab and
  // Shift+Tab in the design's order, Ctrl+Tab and Ctrl+Shift+Tab between
  // pages. True when the message was handled (dispatched or consumed).
  bool PreTranslate(MSG& msg);
  // After a click: picture buttons that take no focus give it back.
  void AfterDispatch(const MSG& msg);
  // A control the user must look at (a refused field): the page holding it
  // in front, the focus in it.
  void ShowControl(TControl* control);
  // The controls Tab visits now, in the design's order.
  std::vector<HWND> FocusCycle() const;
  // Labels marked autosize take the size of their text.
  void AutoSizeLabels();
  // The design is in pixels at 96 DPI: the window's DPI scales geometry and
  // font, at creation and whenever it changes (WM_DPICHANGED, which moves
  // the window to the suggested place).
  UINT Dpi() const { return FDpi; }
  void ScaleTo(UINT dpi, const RECT* suggested = nullptr);
  int Scaled(int designed) const;
  // Runs the close handler; when it lets the form go, the window is
  // destroyed and, for the main form, the application ends.
  void Close();

  template <class T>
  T* Find(const std::string& name) const {
    auto it = FComponents.find(name);
    return it == FComponents.end() ? nullptr : dynamic_cast<T*>(it->second);
  }
  TControl* Control(const std::string& name) const { return Find<TControl>(name); }
  HFONT Font() const { return FFont.Get(); }

  // Close handler result: free the form, or keep it.
  enum class TCloseAction { caNone, caHide, caFree };

 protected:
  // Binds a handler name used by the design to code.
  void RegisterEvent(const std::string& name, TNotifyEvent handler);
  // A message for the form's own named method; true when handled.
  virtual bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual void DoCreate() {}
  // Before the window is built from the design (its language chosen).
  virtual void BeforeBuild() {}
  // Controls of kinds the UI layer does not know; nullptr when unknown.
  virtual std::unique_ptr<TControl> MakeCustomControl(const TComponentDesc&, const wchar_t*& cls,
                                                      DWORD& style) {
    (void)cls;
    (void)style;
    return nullptr;
  }
  virtual void DoClose(TCloseAction& action) { action = TCloseAction::caFree; }
  virtual void DoActivate() {}
  // A key for the form itself before any control sees it (Enter or Delete
  // with a meaning in this window); true when used.
  virtual bool KeyPreview(const MSG&) { return false; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam);
  void Build(const std::vector<TComponentDesc>& design);
  TControl* MakeControl(const TComponentDesc& d);
  void Bind(TObject* target, const TComponentDesc& d);
  TNotifyEvent Event(const std::string& name) const;
  void MakeFont();
  // Places the window and every control by the design, at FDpi.
  void Layout();
  // The hotkey field of that window, if it is one.
  THotKey* HotKeyField(HWND window) const;

  std::string FResourceName;
  TComponentDesc FDesign;  // the form's own line
  UINT FDpi = 96;
  HWND FHandle = nullptr;
  win32::TGdiObject<HFONT> FFont;
  HICON FIcon = nullptr;
  bool FShownOnce = false;
  bool FActivated = false;
  bool FModal = false;
  int FNextId = 1000;
  std::vector<std::unique_ptr<TObject>> FOwned;
  std::map<std::string, TObject*> FComponents;
  std::map<int, TControl*> FById;
  std::map<std::string, TNotifyEvent> FEvents;
  std::string FFocusFirst;
  // The control that had the focus when a picture button was pressed, and
  // when the window last lost the activation.
  HWND FFocusBeforeClick = nullptr;
  HWND FFocusBeforeLeaving = nullptr;
};

// Forwards the notifications a container gets from its children to the
// form that owns it (group boxes, tab controls, pages).
void ForwardToForm(HWND container, HWND form);

// The resource's bytes (RCDATA), or throws.
std::string LoadResourceText(const char* name);

}  // namespace tavrin::ui
