// A helper of the screenshot script, which drives the running program as a
// user would:
//   poke CLASS MESSAGE WPARAM LPARAM  posts a message to the first top-level
//                                     window of that class (a click on the icon)
//   poke rect CLASS                   prints that window's screen rectangle and
//                                     client size: "X Y WIDTH HEIGHT CW CH"
//   poke tab CLASS N                  prints the screen point of tab N of its
//                                     tab strip, "X Y", for a real click
//   poke item CLASS N [K]             the same for item N of its list box K
//                                     (from 0, in the window's order)
//   poke settext CLASS N TEXT         sets the text of its edit field N (from 0),
//                                     as typing it would (any character)
//   poke title CLASS                  prints that window's title in UTF-8
//   poke shown CLASS                  succeeds when that window is visible
//   poke key CLASS N VK               a key press (virtual key) in edit field N
//   poke acp                          prints the system's code page for programs
//   poke copy FORMAT TEXT             copies TEXT (ASCII) as another program
//                                     does, with the registered clipboard
//                                     format FORMAT beside it (a privacy
//                                     marker holding 0), or none for "-"
//   poke paste FILE                   writes the clipboard's text to FILE in
//                                     UTF-8, as the program's world holds it
//                                     (Wine's bridge to X11 garbles a large
//                                     text read through xclip)
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ChildSearch {
  const char* name;
  HWND found;
  int skip;  // matches to pass over first
};

BOOL CALLBACK MatchClass(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<ChildSearch*>(p);
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  if (lstrcmpiA(name, s->name) != 0 || s->skip-- > 0) return TRUE;
  s->found = w;
  return FALSE;
}

HWND FindChild(HWND parent, const char* className, int n = 0) {
  ChildSearch search{className, nullptr, n};
  EnumChildWindows(parent, MatchClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The rectangle of item n that a control of another process gives: this
// message is not carried across processes, so the control writes into
// memory of its own process.
bool RemoteItemRect(HWND control, UINT message, int n, RECT& r) {
  DWORD pid = 0;
  GetWindowThreadProcessId(control, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return false;
  void* remote = VirtualAllocEx(process, nullptr, sizeof r, MEM_COMMIT, PAGE_READWRITE);
  bool ok = remote && SendMessageA(control, message, n, reinterpret_cast<LPARAM>(remote)) &&
            ReadProcessMemory(process, remote, &r, sizeof r, nullptr);
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return ok;
}

int PrintCentre(HWND control, RECT r) {
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(control, &p);
  std::printf("%ld %ld\n", static_cast<long>(p.x), static_cast<long>(p.y));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "copy") == 0) {
    HWND owner = CreateWindowA("STATIC", "poke", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100 && !OpenClipboard(owner); ++i) Sleep(20);
    EmptyClipboard();
    const size_t n = std::strlen(argv[3]);
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, (n + 1) * sizeof(wchar_t));
    auto* w = static_cast<wchar_t*>(GlobalLock(text));
    for (size_t i = 0; i <= n; ++i) w[i] = static_cast<unsigned char>(argv[3][i]);
    GlobalUnlock(text);
    SetClipboardData(CF_UNICODETEXT, text);
    if (std::strcmp(argv[2], "-") != 0) {
      HGLOBAL zero = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD));
      SetClipboardData(RegisterClipboardFormatA(argv[2]), zero);
    }
    CloseClipboard();
    DestroyWindow(owner);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "paste") == 0) {
    HWND owner = CreateWindowA("STATIC", "poke", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100 && !OpenClipboard(owner); ++i) Sleep(20);
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* w = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    int rc = 1;
    if (w) {
      const int wn = static_cast<int>(wcsnlen(w, GlobalSize(data) / sizeof(wchar_t)));
      const int n = WideCharToMultiByte(CP_UTF8, 0, w, wn, nullptr, 0, nullptr, nullptr);
      char* utf8 = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
      WideCharToMultiByte(CP_UTF8, 0, w, wn, utf8, n, nullptr, nullptr);
      GlobalUnlock(data);
      if (FILE* f = std::fopen(argv[2], "wb")) {
        rc = std::fwrite(utf8, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n) ? 0 : 1;
        std::fclose(f);
      }
      std::free(utf8);
    }
    CloseClipboard();
    DestroyWindow(owner);
    return rc;
  }
  if (argc == 2 && std::strcmp(argv[1], "acp") == 0) {
    std::printf("%u\n", GetACP());
    return 0;
  }
  const bool named = argc > 1 && (std::strcmp(argv[1], "settext") == 0 || std::strcmp(argv[1], "key") == 0 ||
                                  std::strcmp(argv[1], "item") == 0);
  if (argc == 5 && !named) {
    HWND w = FindWindowA(argv[1], nullptr);
    if (!w) return 1;
    PostMessageA(w, static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)),
                 static_cast<WPARAM>(std::strtoul(argv[3], nullptr, 0)),
                 static_cast<LPARAM>(std::strtoul(argv[4], nullptr, 0)));
    return 0;
  }
  if (argc >= 3) {
    HWND w = FindWindowA(argv[2], nullptr);
    if (!w) return 1;
    const int n = argc > 3 ? std::atoi(argv[3]) : 0;
    RECT r{};
    if (std::strcmp(argv[1], "rect") == 0) {
      RECT c{};
      GetWindowRect(w, &r);
      GetClientRect(w, &c);
      std::printf("%ld %ld %ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top),
                  static_cast<long>(c.right), static_cast<long>(c.bottom));
      return 0;
    }
    if (std::strcmp(argv[1], "shown") == 0) return IsWindowVisible(w) ? 0 : 1;
    if (std::strcmp(argv[1], "tab") == 0) {
      HWND tabs = FindChild(w, WC_TABCONTROLA);
      if (!tabs || !RemoteItemRect(tabs, TCM_GETITEMRECT, n, r)) return 1;
      return PrintCentre(tabs, r);
    }
    if (std::strcmp(argv[1], "title") == 0) {
      wchar_t title[256] = {};
      GetWindowTextW(w, title, 256);
      char utf8[1024] = {};
      WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
      std::fwrite(utf8, 1, std::strlen(utf8), stdout);
      std::fputc('\n', stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "settext") == 0 && argc == 5) {
      // The text as given, not through the system's code page.
      int count = 0;
      wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
      HWND edit = FindChild(w, "Edit", n);
      return wide && count == 5 && edit &&
                     SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide[4]))
                 ? 0
                 : 1;
    }
    if (std::strcmp(argv[1], "key") == 0 && argc == 5) {
      HWND edit = FindChild(w, "Edit", n);
      if (!edit) return 1;
      PostMessageA(edit, WM_KEYDOWN, static_cast<WPARAM>(std::strtoul(argv[4], nullptr, 0)), 1);
      return 0;
    }
    if (std::strcmp(argv[1], "item") == 0) {
      HWND list = FindChild(w, "ListBox", argc > 4 ? std::atoi(argv[4]) : 0);
      if (!list || SendMessageA(list, LB_GETITEMRECT, n, reinterpret_cast<LPARAM>(&r)) == LB_ERR)
        return 1;
      return PrintCentre(list, r);
    }
  }
  std::fprintf(stderr,
               "usage: poke CLASS MESSAGE WPARAM LPARAM | poke rect CLASS | "
               "poke tab CLASS N | poke item CLASS N | poke settext CLASS N TEXT | "
               "poke key CLASS N VK | poke title CLASS | poke shown CLASS | poke acp\n");
  return 2;
}
