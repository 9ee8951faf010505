// poke CLASS MESSAGE WPARAM LPARAM: posts a message to the first top-level
// window of that class; the screenshot script uses it to open the tray
// menu and the properties window as a click on the icon would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: poke CLASS MESSAGE WPARAM LPARAM\n");
    return 2;
  }
  HWND w = FindWindowA(argv[1], nullptr);
  if (!w) return 1;
  PostMessageA(w, static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)),
               static_cast<WPARAM>(std::strtoul(argv[3], nullptr, 0)),
               static_cast<LPARAM>(std::strtoul(argv[4], nullptr, 0)));
  return 0;
}
