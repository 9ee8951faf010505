// Tavrin.exe: one running copy, a hidden main form, the message loop.
#include <windows.h>

#include "shell/file_places.h"
#include "shell/main_form.h"
#include "shell/settings.h"
#include "ui/texts.h"
#include "ui/application.h"
#include "system/utf16.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using tavrin::ui::Application;
  // The settings' language from the start: a second start says so in it.
  Application().ChooseLanguage(
      tavrin::ReadLanguage(tavrin::SettingsFileToRead(Application().ExeName, tavrin::UserFolder())));
  // The handle stays open until the process ends, and the name with it.
  CreateMutexW(nullptr, FALSE, tavrin::WideOfUtf8(tavrin::texts::kMutexName).c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    Application().MessageBox(tavrin::texts::Texts().Refusal, tavrin::texts::Texts().StartError,
                             MB_OK | MB_ICONWARNING);
    return 0;
  }
  Application().Initialize();
  Application().Title = tavrin::texts::kTitle;
  tavrin::TMainForm form;
  Application().MainForm = &form;
  try {
    form.Create();
  } catch (...) {
    // A start that failed halfway is reported, then the program ends.
    Application().HandleException(std::current_exception());
    return 0;
  }
  Application().ShowMainForm = false;
  Application().Run();
  return 0;
}
