#include "clipboard.h"

#include <cstring>

#include "store/text_payload.h"
#include "store/utf16.h"
#include "ui/application.h"

namespace tavrin::ui {

namespace {

std::string CannotOpen() {
  return Application().Language == "en" ? "Cannot open the clipboard" : "クリップボードを開くことができません";
}

class TOpenClipboard {
 public:
  explicit TOpenClipboard(HWND owner) {
    // Other programs open the clipboard for a moment to read it; only one
    // that keeps it open is a failure.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (OpenClipboard(owner)) return;
      Sleep(10);
    }
    throw EClipboardError(CannotOpen());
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

// Global memory until the clipboard takes it.
class TGlobal {
 public:
  explicit TGlobal(HGLOBAL mem) : FMem(mem) {}
  ~TGlobal() {
    if (FMem) GlobalFree(FMem);
  }
  TGlobal(const TGlobal&) = delete;
  TGlobal& operator=(const TGlobal&) = delete;
  HGLOBAL Get() const { return FMem; }
  void Release() { FMem = nullptr; }

 private:
  HGLOBAL FMem;
};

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

std::string CannotConvert() {
  return Application().Language == "en" ? "Cannot convert the clipboard's text"
                                        : "クリップボードのテキストを変換できません";
}

}  // namespace

// The shared converters, failing in the clipboard's words.
std::wstring WideOfUtf8(const std::string& utf8) {
  try {
    return tavrin::WideOfUtf8(utf8);
  } catch (const ETextEncoding&) {
    throw EClipboardError(CannotConvert());
  }
}

std::string Utf8OfWide(const wchar_t* wide, size_t length) {
  try {
    return tavrin::Utf8OfWide(wide, length);
  } catch (const ETextEncoding&) {
    throw EClipboardError(CannotConvert());  // a lone surrogate
  }
}

bool TClipboard::ReadText(TClipboardText& text, bool evenOurs) const {
  TOpenClipboard open(FOwner);
  text.Utf8.clear();
  text.Ours = !evenOurs && FOwner && GetClipboardOwner() == FOwner;
  if (text.Ours) {
    text.Sequence = GetClipboardSequenceNumber();
    return true;
  }
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  // Taken after the read: Wine counts the making of a synthesized format
  // as a change.
  text.Sequence = GetClipboardSequenceNumber();
  if (!data) return false;
  const auto* p = static_cast<const wchar_t*>(GlobalLock(data));
  if (!p) return false;
  const size_t n = wcsnlen(p, GlobalSize(data) / sizeof(wchar_t));
  try {
    text.Utf8 = Utf8OfWide(p, n);
  } catch (...) {
    GlobalUnlock(data);
    throw;
  }
  GlobalUnlock(data);
  return true;
}

bool TClipboard::WriteIfUnchanged(const TClipboardResult& result, const TClipboardText& read) {
  // Everything made before the clipboard is emptied: it stays open only
  // briefly, and a failure there cannot cost the user the copy.
  const std::wstring wide = result.Raw ? std::wstring() : WideOfUtf8(result.Text);
  const std::wstring original = WideOfUtf8(read.Utf8);
  TGlobal mem(result.Raw ? CopyToGlobal(result.Text.c_str(), result.Text.size() + 1)
                         : CopyToGlobal(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
  TGlobal back(CopyToGlobal(original.c_str(), (original.size() + 1) * sizeof(wchar_t)));
  TOpenClipboard open(FOwner);
  if (GetClipboardSequenceNumber() != read.Sequence) return false;
  EmptyClipboard();
  if (!SetClipboardData(result.Raw ? CF_TEXT : CF_UNICODETEXT, mem.Get())) {
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, back.Get())) back.Release();
    throw EClipboardError(CannotOpen());
  }
  mem.Release();  // the clipboard's now
  if (result.Private) PutPrivacyFormats();
  return true;
}

}  // namespace tavrin::ui
