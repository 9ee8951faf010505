// The clipboard's plain-text format.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace tavrin::ui {

class EClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TClipboard {
 public:
  explicit TClipboard(HWND owner) : FOwner(owner) {}
  bool HasFormat(UINT format) const { return IsClipboardFormatAvailable(format) != 0; }
  // The CF_TEXT content up to its first zero byte; empty when there is none.
  std::string AsText() const;
  // Empties the clipboard and puts text there as CF_TEXT. With private
  // set, also asks clipboard history and cloud sync to leave it alone.
  void SetAsText(const std::string& text, bool privateText = false);

 private:
  HWND FOwner;
};

}  // namespace tavrin::ui
