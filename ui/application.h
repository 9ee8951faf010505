// The application object: title, hidden owner window, the message loop and
// the default error report. One per process, like the program's own.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace tavrin::ui {

class TForm;

class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();
  // The hidden window that owns the forms and the message boxes.
  HWND Handle();
  // The executable's full path, in UTF-8; tests point it elsewhere.
  std::string ExeName;
  std::string Title;
  // The language the program speaks: "ja" (its own) or "en".
  std::string Language = "ja";
  // The language of the user's Windows: Japanese when the user's UI
  // language or the code page for non-Unicode programs is; tests choose.
  std::function<std::string()> SystemLanguage;
  // "ja" or "en" as asked for (a setting), else the system's.
  void ChooseLanguage(const std::string& asked);
  bool ShowMainForm = true;
  TForm* MainForm = nullptr;
  // The modal form open now (the about box), or nullptr.
  TForm* ModalForm = nullptr;
  // The window a box belongs to: the modal form, else the main form while
  // it is shown, else the hidden owner. A box owned by it stands above it.
  HWND BoxOwner();
  bool Terminated = false;

  // Runs until Terminate, handling one message at a time.
  void Run();
  // Handles the messages waiting now, then returns (for tests).
  void ProcessMessages();
  // One message through the main form's keyboard handling and the dialog
  // keys, then to its window.
  void Deliver(MSG& msg);
  void Terminate();

  int MessageBox(const std::string& text, const std::string& caption, UINT flags);
  // A box captioned with the title, one OK button.
  void ShowMessage(const std::string& text);
  // The default error report: the failure's text as it stands (each text
  // ends as its language ends a sentence), the title as caption, error icon.
  // Failures that carry no words of the program's own (no memory, an
  // internal fault) are told in the user's words below.
  void ShowException(const std::exception& e);
  // The words HandleException shows for a failure.
  std::string FailureText(std::exception_ptr e) const;
  std::string OutOfMemoryText;
  std::string InternalErrorText;
  void HandleException(std::exception_ptr e);

 private:
  HWND FHandle = nullptr;
};

// The process's application object.
TApplication& Application();

// This program's own file, in UTF-8.
std::string ExecutablePath();

}  // namespace tavrin::ui
