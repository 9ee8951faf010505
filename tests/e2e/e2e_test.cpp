// Tavrin.exe as its own process: single instance, watch mode across
// processes, and the exit through the tray menu writing the settings.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/texts.h"
#include "text/text_cipher.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

struct Found {
  DWORD pid;
  std::string cls;
  HWND hwnd = nullptr;
};

BOOL CALLBACK FindOf(HWND w, LPARAM p) {
  auto* f = reinterpret_cast<Found*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (pid == f->pid && f->cls == cls) {
    f->hwnd = w;
    return FALSE;
  }
  return TRUE;
}

// A top-level window of the process with the class, once it exists.
HWND WaitWindow(DWORD pid, const std::string& cls, int ms = 10000) {
  Found f{pid, cls};
  WaitFor([&] {
    EnumWindows(FindOf, reinterpret_cast<LPARAM>(&f));
    return f.hwnd != nullptr && (cls != "#32770" || IsWindowVisible(f.hwnd));
  }, ms);
  return f.hwnd;
}

PROCESS_INFORMATION Launch(const std::string& exe, const std::string& dir) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = WideOfUtf8("\"" + exe + "\"");
  CreateProcessW(WideOfUtf8(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, WideOfUtf8(dir).c_str(), &si, &pi);
  return pi;
}

TEST(ResidentProgram, EndToEnd) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string built = Utf8OfWide(self, wcslen(self));
  built = built.substr(0, built.find_last_of('\\'));
  built = built.substr(0, built.find_last_of('\\')) + "\\Tavrin.exe";
  const std::string dir = TempFolder("e2e");
  const std::string exe = dir + "\\Tavrin.exe";
  ASSERT_TRUE(CopyFileW(WideOfUtf8(built).c_str(), WideOfUtf8(exe).c_str(), FALSE)) << built;
  WriteFileBytes(dir + "\\Tavrin.ini", "[OPTION]\r\nCLIPVIEW=0\r\n");

  // The shipped program carries its manifest.
  if (HMODULE image = LoadLibraryExW(WideOfUtf8(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    EXPECT_NE(FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr);
    FreeLibrary(image);
  } else {
    ADD_FAILURE() << "cannot open " << exe;
  }

  PROCESS_INFORMATION a = Launch(exe, dir);
  ASSERT_NE(a.hProcess, nullptr);
  HWND main = WaitWindow(a.dwProcessId, "TMainForm");
  ASSERT_NE(main, nullptr);
  Pump(500);

  // A second copy is refused with its box and ends with exit code 0.
  PROCESS_INFORMATION b = Launch(exe, dir);
  HWND box = WaitWindow(b.dwProcessId, "#32770");
  ASSERT_NE(box, nullptr);
  // In the language of the user's Windows.
  EXPECT_EQ(WindowText(box), GetACP() == 932 ? "起動エラー" : "Start-up error");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(WaitForSingleObject(b.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(b.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // In the language the settings choose, when they choose one.
  const bool japanese = GetACP() == 932;
  WriteFileBytes(dir + "\\Tavrin.ini",
                 std::string("[OPTION]\r\nCLIPVIEW=0\r\nLANGUAGE=") + (japanese ? "en" : "ja") + "\r\n");
  PROCESS_INFORMATION c = Launch(exe, dir);
  box = WaitWindow(c.dwProcessId, "#32770");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(WindowText(box), japanese ? "Start-up error" : "起動エラー");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(WaitForSingleObject(c.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(c.hProcess);
  CloseHandle(c.hThread);
  WriteFileBytes(dir + "\\Tavrin.ini", "[OPTION]\r\nCLIPVIEW=0\r\n");

  // Copied text becomes armour under the default key, and back.
  SetClipboardText("across processes");
  ASSERT_TRUE(WaitFor([] { return GetClipboardText() != "across processes"; }));
  const std::string armour = GetClipboardText();
  TTextCipher cipher;  // the default key
  ASSERT_TRUE(cipher.IsEncrypted(armour)) << armour;
  EXPECT_EQ(cipher.DecryptText(armour), "across processes");
  Pump(500);  // a notification that comes while the program writes is only passed on
  SetClipboardText(armour);
  EXPECT_TRUE(WaitFor([] { return GetClipboardText() == "across processes"; }))
      << GetClipboardText() << " / " << armour;

  // The menu's last item ends the program, which writes its settings (the
  // store is written when there is a change to keep).
  PostMessageA(main, 0x0800, 1, WM_CONTEXTMENU);  // the icon's menu, by mouse or key
  ASSERT_NE(WaitWindow(a.dwProcessId, "#32768"), nullptr);
  Pump(300);
  PressKeys({VK_UP});
  PressKeys({VK_RETURN});
  ASSERT_EQ(WaitForSingleObject(a.hProcess, 10000), WAIT_OBJECT_0);
  GetExitCodeProcess(a.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadFileBytes(dir + "\\Tavrin.ini"),
            "[OPTION]\r\nCLIPVIEW=0\r\nTOGGLE=0\r\nONECE=0\r\nPASSID=\r\n");
  EXPECT_EQ(GetFileAttributesW(WideOfUtf8(dir + "\\Tavrin.dat").c_str()), INVALID_FILE_ATTRIBUTES);

  for (HANDLE h : {a.hProcess, a.hThread, b.hProcess, b.hThread}) CloseHandle(h);
  RemoveTree(dir);
}

}  // namespace
}  // namespace tavrin
