// The locale's encoding, which standard input and output are in.
#include "cli/text_io.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <langinfo.h>

#include <clocale>
#endif

namespace tavrin::cli {

std::string LocaleEncoding() {
#ifdef _WIN32
  const bool console = _isatty(_fileno(stdout)) || _isatty(_fileno(stdin));
  const UINT cp = console ? GetConsoleOutputCP() : 0;
  return "CP" + std::to_string(cp ? cp : GetACP());
#else
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  // No locale set (the C locale's ASCII): take UTF-8, which holds ASCII
  // and is what such a terminal most likely sends.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII")
    return "UTF-8";
  return codeset;
#endif
}

}  // namespace tavrin::cli
