#include "application.h"

#include <commctrl.h>

#include <new>
#include <stdexcept>

#include "form.h"
#include "system/utf16.h"
#include "ui/texts.h"

namespace tavrin::ui {

namespace {
const wchar_t kAppWindowClass[] = L"TavrinApplication";
}

TApplication& Application() {
  static TApplication app;
  return app;
}

std::string ExecutablePath() {
  // Any length, any character: grown until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit fills the buffer and returns its size, so only a smaller n is a
    // whole path. With 300 characters, the first call returns 260, the buffer grows to 520 and the
    // second returns 300.
    if (n < path.size()) {
      path.resize(n);
      return Utf8OfWide(path);
    }
    path.resize(path.size() * 2);
  }
}

TApplication::TApplication()
    : ExeName(ExecutablePath()),
      OutOfMemoryText(texts::kJapanese.OutOfMemory),
      InternalErrorText(texts::kJapanese.InternalError) {}

void TApplication::ChooseLanguage(const std::string& asked) {
  if (asked == "ja" || asked == "en") {
    Language = asked;
  } else if (SystemLanguage) {
    Language = SystemLanguage();
  } else {
    const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE || GetACP() == 932;
    Language = japanese ? "ja" : "en";
  }
  // These replace the constructor's Japanese texts; FailureText reads only these two members.
  OutOfMemoryText = texts::Texts().OutOfMemory;
  InternalErrorText = texts::Texts().InternalError;
}

TApplication::~TApplication() {
  if (FHandle) DestroyWindow(FHandle);
}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_HOTKEY_CLASS | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  Handle();
}

HWND TApplication::Handle() {
  if (FHandle) return FHandle;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kAppWindowClass;
  RegisterClassW(&wc);
  // Title is read once, here: a later change does not reach this window's text. If creation fails,
  // FHandle stays null and the next call tries again.
  FHandle = CreateWindowExW(WS_EX_TOOLWINDOW, kAppWindowClass, WideOfUtf8(Title).c_str(), WS_POPUP, 0, 0, 0,
                            0, nullptr, nullptr, wc.hInstance, nullptr);
  return FHandle;
}

void TApplication::Deliver(MSG& msg) {
  // Keys the form handles itself run handlers outside the window
  // procedure: a failure there is reported the same way, never fatal.
  try {
    if (MainForm && MainForm->PreTranslate(msg)) return;
  } catch (...) {
    HandleException(std::current_exception());
    return;
  }
  // The dialog keys dispatch the messages of the form's controls themselves.
  if (!MainForm || !MainForm->Handle() || !IsDialogMessageW(MainForm->Handle(), &msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // MainForm is tested again because a handler run by the dispatch may have changed it.
  if (MainForm) MainForm->AfterDispatch(msg);
}

void TApplication::Run() {
  if (MainForm && ShowMainForm) MainForm->Show();
  MSG msg;
  while (!Terminated) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Deliver(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Peeking has removed WM_QUIT from the queue, so the flag must carry the news to Run, which
      // would otherwise wait for it in vain.
      Terminated = true;
      break;
    }
    Deliver(msg);
  }
}

void TApplication::Terminate() {
  Terminated = true;
  // The flag alone would not wake a Run blocked in GetMessageW.
  PostQuitMessage(0);
}

HWND TApplication::BoxOwner() {
  if (ModalForm && ModalForm->Visible()) return ModalForm->Handle();
  if (MainForm && MainForm->Visible()) return MainForm->Handle();
  return Handle();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  return ::MessageBoxW(BoxOwner(), WideOfUtf8(text).c_str(), WideOfUtf8(caption).c_str(), flags | MB_SETFOREGROUND);
}

void TApplication::ShowMessage(const std::string& text) { MessageBox(text, Title, MB_OK); }

void TApplication::ShowException(const std::exception& e) {
  // Shown as it stands: each text ends its sentence in its own language,
  // and one that ends with a name or a path must not seem to end in a dot.
  MessageBox(e.what(), Title, MB_OK | MB_ICONERROR);
}

std::string TApplication::FailureText(std::exception_ptr e) const {
  try {
    // std::length_error derives from std::logic_error, so its handler must come first, or a text
    // too large would be reported as an internal fault.
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryText;
  } catch (const std::length_error&) {  // a text too large to hold
    return OutOfMemoryText;
  } catch (const std::logic_error&) {
    return InternalErrorText;
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return InternalErrorText;
  }
}

void TApplication::HandleException(std::exception_ptr e) { ShowException(std::runtime_error(FailureText(e))); }

}  // namespace tavrin::ui
