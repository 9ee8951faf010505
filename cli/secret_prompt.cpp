// A secret typed at the terminal, never echoed.
#include "cli/secret_prompt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <iostream>

#include "cli/std_streams.h"

namespace tavrin::cli {

std::string ReadSecretLine(const char* prompt, bool terminal) {
  std::string line;
  if (!terminal) {
    if (!std::getline(std::cin, line)) return "";
    return StripLineEnd(line);
  }
  std::cerr << prompt << std::flush;
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::getline(std::cin, line);
  SetConsoleMode(in, mode);
#else
  termios old {};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
#endif
  std::cerr << '\n';
  return StripLineEnd(line);
}

}  // namespace tavrin::cli
