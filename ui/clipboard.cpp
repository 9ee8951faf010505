#include "clipboard.h"

#include <cstring>

namespace tavrin::ui {

namespace {

// "クリップボードを開くことができません" in Shift-JIS.
const char kCannotOpen[] =
    "\x83\x4E\x83\x8A\x83\x62\x83\x76\x83\x7B\x81\x5B\x83\x68\x82\xF0\x8A\x4A\x82\xAD\x82"
    "\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";

class TOpenClipboard {
 public:
  explicit TOpenClipboard(HWND owner) {
    // Other programs open the clipboard for a moment to read it; only one
    // that keeps it open is a failure.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (OpenClipboard(owner)) return;
      Sleep(10);
    }
    throw EClipboardError(kCannotOpen);
  }
  ~TOpenClipboard() { CloseClipboard(); }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
};

HGLOBAL CopyToGlobal(const void* data, size_t size) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (!mem) throw std::bad_alloc();
  void* p = GlobalLock(mem);
  std::memcpy(p, data, size);
  GlobalUnlock(mem);
  return mem;
}

void PutPrivacyFormats() {
  const DWORD zero = 0;
  const char* formats[] = {"ExcludeClipboardContentFromMonitorProcessing",
                           "CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"};
  for (const char* name : formats) {
    const UINT format = RegisterClipboardFormatA(name);
    HGLOBAL mem = CopyToGlobal(&zero, sizeof zero);
    if (!SetClipboardData(format, mem)) GlobalFree(mem);
  }
}

}  // namespace

std::string TClipboard::AsText() const {
  TOpenClipboard open(FOwner);
  HANDLE data = GetClipboardData(CF_TEXT);
  if (!data) return "";
  const char* p = static_cast<const char*>(GlobalLock(data));
  if (!p) return "";
  const size_t limit = GlobalSize(data);
  const size_t n = strnlen(p, limit);
  std::string text(p, n);
  GlobalUnlock(data);
  return text;
}

void TClipboard::SetAsText(const std::string& text, bool privateText) {
  TOpenClipboard open(FOwner);
  EmptyClipboard();
  HGLOBAL mem = CopyToGlobal(text.c_str(), text.size() + 1);
  if (!SetClipboardData(CF_TEXT, mem)) {
    GlobalFree(mem);
    throw EClipboardError(kCannotOpen);
  }
  if (privateText) PutPrivacyFormats();
}

}  // namespace tavrin::ui
