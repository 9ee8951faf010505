#include "clipboard.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "system/handles_win32.h"
#include "text/text_payload.h"
#include "system/utf16.h"
#include "text/encodings/utf16_convert.h"
#include "text/watch_rule.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin::ui {

namespace {

using win32::TGlobalMemory;

// Other programs open the clipboard for a moment to read it; only one that
// keeps it open is a failure.
std::unique_ptr<win32::TOpenClipboard> OpenTheClipboard(HWND owner) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto open = std::make_unique<win32::TOpenClipboard>(owner);
    if (open->IsOpen()) return open;
    Sleep(10);
  }
  throw EClipboardBusy(texts::Texts().CannotOpenClipboard);
}

// Clipboard memory that holds a secret until the clipboard takes it: wiped
// before it is freed whenever it is not handed over (a write that failed,
// a copy that changed meanwhile, the text kept to put back).
class TSecretGlobal {
 public:
  TSecretGlobal() = default;
  explicit TSecretGlobal(size_t size) : FMem(GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size)) {
    if (!FMem) throw std::bad_alloc();
  }
  ~TSecretGlobal() { WipeAll(); }
  TSecretGlobal(TSecretGlobal&&) noexcept = default;
  TSecretGlobal& operator=(TSecretGlobal&& other) noexcept {
    if (this != &other) {
      WipeAll();
      FMem = std::move(other.FMem);
    }
    return *this;
  }

  HGLOBAL Get() const { return FMem.Get(); }
  explicit operator bool() const { return static_cast<bool>(FMem); }
  // The clipboard's now: no longer ours to wipe or free.
  void HandedOver() { FMem.Release(); }

 private:
  void WipeAll() noexcept {
    if (!FMem) return;
    const win32::TGlobalLock<void> p(FMem.Get());
    if (p.Get()) SecureZeroMemory(p.Get(), GlobalSize(FMem.Get()));
  }
  TGlobalMemory FMem;
};

// Room for n units and a zero: refused (never wrapped) past what one block
// can count, whatever the build's pointer width.
size_t RoomWithZero(size_t n, size_t unit) {
  if (n > SIZE_MAX / unit - 1) throw std::length_error("the text is too large for the clipboard");
  return (n + 1) * unit;
}

TSecretGlobal CopyToGlobal(const void* data, size_t size) {
  TSecretGlobal mem(size);
  const win32::TGlobalLock<void> p(mem.Get());
  if (!p.Get()) throw std::bad_alloc();
  std::memcpy(p.Get(), data, size);
  return mem;
}

// Clipboard memory holding the UTF-16 of a text and its zero, written in
// place: a large text is neither converted into a string of its own nor
// copied again, and no copy of a secret is left in freed memory.
TSecretGlobal GlobalOfUtf8(std::string_view utf8) {
  TSecretGlobal mem;
  std::unique_ptr<win32::TGlobalLock<wchar_t>> lock;
  size_t units = 0;
  Utf16OfUtf8Into<wchar_t>(utf8, [&](size_t n) {
    units = n;
    mem = TSecretGlobal(RoomWithZero(n, sizeof(wchar_t)));
    lock = std::make_unique<win32::TGlobalLock<wchar_t>>(mem.Get());
    if (!lock->Get()) throw std::bad_alloc();
    return lock->Get();
  });
  lock->Get()[units] = 0;
  lock.reset();
  return mem;
}

UINT ResultMarkFormat() {
  static const UINT format = RegisterClipboardFormatA(kWatcherResultMark);
  return format;
}

void PutResultMark() {
  const DWORD zero = 0;
  TSecretGlobal mem = CopyToGlobal(&zero, sizeof zero);
  if (SetClipboardData(ResultMarkFormat(), mem.Get())) mem.HandedOver();
}

// A password manager's mark as an X11 program offers it ("secret"), which
// Wine brings as a registered format of that name: tavrin-cli watch marks
// the text it opened so.
bool MarkedSecretOnX11() {
  static const UINT hint = RegisterClipboardFormatW(L"x-kde-passwordManagerHint");
  HANDLE data = IsClipboardFormatAvailable(hint) ? GetClipboardData(hint) : nullptr;
  if (!data) return false;
  const win32::TGlobalLock<const char> p(data);
  const size_t n = p.Get() ? GlobalSize(data) : 0;
  return n >= 6 && std::memcmp(p.Get(), "secret", 6) == 0;
}

// A window of another thread (of another program, most often).
bool OthersWindow(HWND window) {
  return window && GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId();
}

// Whether the window's thread answers within kOwnerAnswer (a window gone
// has nothing to render). With answering, this thread's own messages are
// handled while it waits: the window never hangs with another's.
bool OwnerAnswers(HWND owner, bool answering) {
  const auto ask = [owner] {
    DWORD_PTR result = 0;
    // Not SMTO_ABORTIFHUNG: a thread that waits for its events without
    // asking for messages (Wine's X11 bridge) looks hung after 5 s, yet answers.
    return SendMessageTimeoutW(owner, WM_NULL, 0, 0, SMTO_NORMAL, kOwnerAnswer, &result) != 0 || !IsWindow(owner);
  };
  if (!answering) return ask();
  bool answered = false;
  const win32::TKernelObject done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return ask();
  std::thread asker([&] {
    answered = ask();
    SetEvent(done.Get());
  });
  HANDLE wait = done.Get();
  while (MsgWaitForMultipleObjects(1, &wait, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    Application().ProcessMessages();
  asker.join();
  return answered;
}

void PutPrivacyFormats() {
  const DWORD zero = 0;
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
                              L"CanUploadToCloudClipboard"}) {
    TSecretGlobal mem = CopyToGlobal(&zero, sizeof zero);
    if (SetClipboardData(RegisterClipboardFormatW(name), mem.Get())) mem.HandedOver();
  }
}

}  // namespace

bool TClipboard::ReadText(TClipboardText& text, bool evenOurs) const {
  // A copy its program renders only when asked would hold this thread for
  // as long as that program fails to answer: it is asked to answer first,
  // within kOwnerAnswer, and a copy of one that does not stays as copied.
  const HWND asked = GetClipboardOwner();
  if (OthersWindow(asked) && asked != FOwner && !OwnerAnswers(asked, true))
    throw EClipboardError(texts::Texts().CopyOwnerSilent);
  const auto open = OpenTheClipboard(FOwner);
  text.Utf8.clear();
  text.Owner = GetClipboardOwner();
  text.Ours = !evenOurs && FOwner && text.Owner == FOwner;
  if (text.Ours) {
    text.Sequence = GetClipboardSequenceNumber();
    return true;
  }
  // Asked before (the clipboard closed then, this thread answering while it
  // waits); a copy made meanwhile by another program is asked now, briefly.
  if (text.Owner != asked && OthersWindow(text.Owner) && !OwnerAnswers(text.Owner, false))
    throw EClipboardError(texts::Texts().CopyOwnerSilent);
  static const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  static const UINT ignore = RegisterClipboardFormatW(L"Clipboard Viewer Ignore");
  text.Private = IsClipboardFormatAvailable(exclude) || IsClipboardFormatAvailable(ignore) || MarkedSecretOnX11();
  text.WatcherResult = IsClipboardFormatAvailable(ResultMarkFormat()) != 0;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  // Taken after the read: Wine counts the making of a synthesized format
  // as a change.
  text.Sequence = GetClipboardSequenceNumber();
  if (!data) return false;
  const win32::TGlobalLock<const wchar_t> p(data);
  if (!p.Get()) return false;
  const size_t n = wcsnlen(p.Get(), GlobalSize(data) / sizeof(wchar_t));
  try {
    text.Utf8 = Utf8OfUtf16<TSecretString>(p.Get(), n);
  } catch (const ETextEncoding&) {
    throw EClipboardError(texts::Texts().CannotConvertClipboard);  // a lone surrogate
  }
  return true;
}

bool TClipboard::WriteIfUnchanged(const TClipboardResult& result, const TClipboardText& read) {
  // Everything made before the clipboard is emptied: it stays open only
  // briefly, and a failure there cannot cost the user the copy.
  TSecretGlobal mem = result.Raw ? CopyToGlobal(result.Text.c_str(), RoomWithZero(result.Text.size(), 1))
                                  : GlobalOfUtf8(result.Text);
  TSecretGlobal back = GlobalOfUtf8(read.Utf8);
  const auto open = OpenTheClipboard(FOwner);
  if (GetClipboardSequenceNumber() != read.Sequence) return false;
  EmptyClipboard();
  if (!SetClipboardData(result.Raw ? CF_TEXT : CF_UNICODETEXT, mem.Get())) {
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, back.Get())) back.HandedOver();
    throw EClipboardError(texts::Texts().CannotOpenClipboard);
  }
  mem.HandedOver();
  if (result.Private) PutPrivacyFormats();
  PutResultMark();
  return true;
}

void TClipboard::Put(const TSecretString& utf8) {
  TSecretGlobal mem = GlobalOfUtf8(utf8);
  const auto open = OpenTheClipboard(FOwner);
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, mem.Get())) throw EClipboardError(texts::Texts().CannotOpenClipboard);
  mem.HandedOver();
  PutResultMark();
}

bool TClipboard::HoldsOurs(DWORD sequence) const {
  const auto open = OpenTheClipboard(FOwner);
  return GetClipboardOwner() == FOwner && GetClipboardSequenceNumber() == sequence;
}

bool TClipboard::ReplaceOurs(DWORD sequence, const TSecretString* utf8) {
  TSecretGlobal mem;
  if (utf8) mem = GlobalOfUtf8(*utf8);
  const auto open = OpenTheClipboard(FOwner);
  if (GetClipboardOwner() != FOwner || GetClipboardSequenceNumber() != sequence) return false;
  EmptyClipboard();
  if (utf8) {
    if (!SetClipboardData(CF_UNICODETEXT, mem.Get())) throw EClipboardError(texts::Texts().CannotOpenClipboard);
    mem.HandedOver();
    PutResultMark();  // the copy put back: not for another watcher either
  }
  return true;
}

}  // namespace tavrin::ui
