// The system's words for a failed operation.
#include "cli/failure.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>

namespace tavrin::cli {

std::string SystemReason(int error) { return std::strerror(error); }

std::string FileReason(int code) {
#ifdef _WIN32
  char text[512] = {};
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr)) {
    // System messages usually end in a line break, which would split the sentence this reason is
    // put into.
    std::string r = text;
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.pop_back();
    return r;
  }
  // FormatMessageA returned 0, having no text for this code, so the number itself is shown.
  return "system error " + std::to_string(code);
#else
  return SystemReason(code);
#endif
}

}  // namespace tavrin::cli
