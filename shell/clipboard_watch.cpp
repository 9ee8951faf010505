#include "shell/clipboard_watch.h"

#include "ui/application.h"
#include "system/late_bound.h"
#include "text/watch_rule.h"
#include "ui/texts.h"

namespace tavrin {

namespace {

using TListenerCall = BOOL(WINAPI*)(HWND);

// Sets a flag for as long as it lives.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

// Secrets leave no copy behind: wiped now, not only when they go.
void Wipe(TSecretString& text) { text.WipeAll(); }

// Turns one read in a row is at most how often newer copies can overtake
// the program before it gives up the race.
constexpr int kMaxTurns = 20;

// A clipboard held open is tried again this often, for this long, before
// the user is told.
constexpr UINT kRetryEvery = 200;
constexpr ULONGLONG kRetryFor = 2000;

// A copy of an X11 program through Wine's bridge is taken once it has been
// the clipboard's this long: a watch of the Linux desktop may be answering
// it at that very moment, and Wine brings the answer a moment late (the
// formats of one copy with the text of the next, the answer's mark lost).
constexpr UINT kSettleFor = 400;

// The window Wine's bridge owns the clipboard with for an X11 program.
bool FromX11Bridge(HWND owner) {
  wchar_t cls[64] = {};
  return owner && GetClassNameW(owner, cls, 64) && lstrcmpW(cls, L"__wine_clipboard_manager") == 0;
}

}  // namespace

void TClipboardWatch::Attach(HWND window, TTransform transform) {
  FWindow = window;
  FTransform = std::move(transform);
}

void TClipboardWatch::Start() {
  if (FWatching) return;
  // A listener hears every change and owes nobody anything; the viewer
  // chain, where Windows has no listener, must be passed on and repaired.
  static const auto addListener = ui::LateBound<TListenerCall>(L"user32.dll", "AddClipboardFormatListener");
  if (UseFormatListener && addListener && addListener(FWindow)) {
    FListening = FWatching = FPrimed = true;
    return;
  }
  // The join's own notification goes to nobody: the others saw no change.
  FNextViewer = nullptr;
  SetLastError(0);
  HWND next = SetClipboardViewer(FWindow);
  const DWORD error = GetLastError();
  FNextViewer = next;
  FWatching = true;
  if (!next && error != 0) ui::Application().ShowMessage(texts::Texts().JoinFailed);
}

void TClipboardWatch::Stop() {
  if (FWindow) KillTimer(FWindow, kSettleTimer);
  // Only the one-shot's work is still wanted once the watch stops.
  if (!FSlow.RunningEvenOurs()) FSlow.Cancel();
  if (FRetryUntil != 0 && !FRetryEvenOurs) {
    KillTimer(FWindow, kRetryTimer);
    FRetryUntil = 0;
  }
  static const auto removeListener = ui::LateBound<TListenerCall>(L"user32.dll", "RemoveClipboardFormatListener");
  if (FWatching && FListening) {
    if (removeListener) removeListener(FWindow);
  } else if (FWatching) {
    ChangeClipboardChain(FWindow, FNextViewer);
  }
  FWatching = FListening = FPrimed = false;
}

void TClipboardWatch::Process(bool evenOurs) {
  if (!FTransform) return;
  TFlagScope busy(FBusy);
  ui::TClipboard clipboard(FWindow);
  // A later copy always wins: a result is written only over the content it
  // was made from; when another copy came meanwhile, that one is processed.
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    ui::TClipboardText text;
    // A write of ours not yet seen is the one-shot's done: only a copy
    // before it is read as any other.
    const bool hasText = clipboard.ReadText(text, evenOurs && turn == 0 && !FWritten);
    // Our own result, however late its notice comes, and whichever turn
    // (or later try, the clipboard held by another program meanwhile)
    // sees it: no newer copy came, and the write can be undone.
    if (hasText && text.Ours) {
      if (FWritten) Keep(FWrittenCopy, FWrittenDecrypted, text.Sequence);
      ForgetWritten();
      return;
    }
    // Anything else on the clipboard: the last result is gone, and so is
    // a slow work for an earlier copy.
    Forget();
    ForgetWritten();
    if (!hasText || !FSlow.RunningFor(text.Sequence, evenOurs)) FSlow.Cancel();
    if (!hasText) return;
    // An empty text is left alone: armour of it would never open.
    if (text.Utf8.empty()) return;
    // A copy its program asked monitors to leave alone stays as it is, and
    // so does another watcher's result; the one-shot hotkey, a deliberate
    // act, still processes it.
    if (LeftAloneBecause({text.Private, text.WatcherResult}, evenOurs)) return;
    // So does a copy of a program the user named; one of no owner is
    // nobody's.
    if (!evenOurs && text.Owner && LeftAlone && LeftAlone(text.Owner)) return;
    if (Held && Held()) {
      Wipe(text.Utf8);
      return;
    }
    ui::TClipboardResult result;
    if (FReady && FReady->Sequence == text.Sequence && FReady->EvenOurs == evenOurs) {
      TSlowWork::TDone ready = std::move(*FReady);
      FReady.reset();
      if (ready.Failure) {
        Wipe(text.Utf8);
        std::rethrow_exception(ready.Failure);
      }
      result = std::move(ready.Result);
    } else {
      FReady.reset();
      // Already under way for this copy: its result comes.
      if (FSlow.RunningFor(text.Sequence, evenOurs)) {
        Wipe(text.Utf8);
        return;
      }
      if (TSlowWork::TWork work = Slow ? Slow(text.Utf8, !evenOurs) : nullptr) {
        FSlow.Start(FWindow, text.Sequence, evenOurs, std::move(work));
        Wipe(text.Utf8);
        return;
      }
      result = FTransform(text.Utf8, !evenOurs);
    }
    if (result.Unchanged) {
      Wipe(text.Utf8);
      return;
    }
    if (clipboard.WriteIfUnchanged(result, text)) {
      FWrittenCopy.swap(text.Utf8);
      FWrittenDecrypted = result.Decrypted;
      FWritten = true;
      if (AfterWrite) AfterWrite();
    }
  }
}

void TClipboardWatch::Keep(TSecretString& original, bool decrypted, DWORD sequence) {
  Forget();
  FOriginal.swap(original);
  FResultSequence = sequence;
  FDecrypted = decrypted;
  FKept = true;
  // One timer for each result: a later one sets it anew.
  if (decrypted && ClearAfter > 0) SetTimer(FWindow, kClearTimer, ClearAfter, nullptr);
  if (OnReplaced) OnReplaced(decrypted);
}

void TClipboardWatch::Forget() {
  if (FKept && FDecrypted && FWindow) KillTimer(FWindow, kClearTimer);
  Wipe(FOriginal);
  FKept = FDecrypted = false;
}

void TClipboardWatch::ForgetWritten() {
  FWritten = false;
  Wipe(FWrittenCopy);
}

bool TClipboardWatch::CanUndo() {
  if (!FKept) return false;
  try {
    if (!ui::TClipboard(FWindow).HoldsOurs(FResultSequence)) Forget();
  } catch (const ui::EClipboardBusy&) {
    // Held by another program for now: told when the user tries.
  }
  return FKept;
}

bool TClipboardWatch::Undo() {
  if (!FKept) return false;
  TFlagScope busy(FBusy);
  const bool done = ui::TClipboard(FWindow).ReplaceOurs(FResultSequence, &FOriginal);
  Forget();
  return done;
}

bool TClipboardWatch::CanClear() { return CanUndo() && FDecrypted; }

bool TClipboardWatch::Clear() {
  if (!FKept || !FDecrypted) return false;
  TFlagScope busy(FBusy);
  const bool done = ui::TClipboard(FWindow).ReplaceOurs(FResultSequence, nullptr);
  Forget();
  return done;
}

void TClipboardWatch::ClearWaiting() {
  if (!FKept || !FDecrypted || ClearAfter == 0) return;
  try {
    Clear();
  } catch (const ui::EClipboardError&) {
    // Held by another program at exit: nothing more can be done.
  }
}

void TClipboardWatch::OnClearTimer() {
  KillTimer(FWindow, kClearTimer);
  try {
    Clear();
  } catch (const ui::EClipboardBusy&) {
    // Held open by another program: the secret is not left there.
    SetTimer(FWindow, kClearTimer, 1000, nullptr);
  }
}

std::exception_ptr TClipboardWatch::Attempt(bool evenOurs) {
  try {
    Process(evenOurs);
  } catch (const ui::EClipboardBusy&) {
    const ULONGLONG now = GetTickCount64();
    if (FRetryUntil == 0) FRetryUntil = now + kRetryFor;
    if (now < FRetryUntil) {
      FRetryEvenOurs = FRetryEvenOurs || evenOurs;
      SetTimer(FWindow, kRetryTimer, kRetryEvery, nullptr);
      return nullptr;
    }
    FRetryUntil = 0;
    FRetryEvenOurs = false;
    return std::current_exception();
  } catch (...) {
    FRetryUntil = 0;
    FRetryEvenOurs = false;
    return std::current_exception();
  }
  FRetryUntil = 0;
  FRetryEvenOurs = false;
  return nullptr;
}

std::exception_ptr TClipboardWatch::Once(std::exception_ptr failure) {
  if (!failure) return nullptr;
  const DWORD sequence = GetClipboardSequenceNumber();
  if (sequence == FFailedSequence) return nullptr;
  FFailedSequence = sequence;
  return failure;
}

std::exception_ptr TClipboardWatch::Changed() {
  if (FBusy) return nullptr;  // our own write's notice, or one during it
  if (!FPrimed) {
    FPrimed = true;
    return nullptr;
  }
  // A try already due takes this change with it.
  if (FRetryUntil != 0) return nullptr;
  // A copy whose processing failed and was told is not tried again for
  // each notice of it (a program that does not answer would hold the
  // window for each).
  if (FFailedSequence != 0 && GetClipboardSequenceNumber() == FFailedSequence) return nullptr;
  // Each newer change starts the wait again.
  if (FromX11Bridge(GetClipboardOwner())) {
    SetTimer(FWindow, kSettleTimer, kSettleFor, nullptr);
    return nullptr;
  }
  return Once(Attempt(false));
}

void TClipboardWatch::ProcessNow(bool evenOurs) {
  if (const std::exception_ptr failure = Attempt(evenOurs)) std::rethrow_exception(failure);
}

void TClipboardWatch::OnRetryTimer() {
  KillTimer(FWindow, kRetryTimer);
  if (FRetryUntil == 0) return;
  // Stopped meanwhile: only the one-shot's try is still wanted.
  if (!FWatching && !FRetryEvenOurs) {
    FRetryUntil = 0;
    return;
  }
  if (const std::exception_ptr failure = Once(Attempt(FRetryEvenOurs))) std::rethrow_exception(failure);
}

void TClipboardWatch::OnSettleTimer() {
  KillTimer(FWindow, kSettleTimer);
  if (!FWatching || FBusy || FRetryUntil != 0) return;
  if (const std::exception_ptr failure = Once(Attempt(false))) std::rethrow_exception(failure);
}

void TClipboardWatch::OnSlowWorkDone(WPARAM ticket) {
  std::optional<TSlowWork::TDone> done = FSlow.Take(ticket);
  if (!done) return;
  const bool evenOurs = done->EvenOurs;
  FReady = std::move(done);
  const std::exception_ptr failure = Once(Attempt(evenOurs));
  // Taken, or the copy it was made for is gone.
  if (FRetryUntil == 0) FReady.reset();
  if (failure) std::rethrow_exception(failure);
}

void TClipboardWatch::CancelSlow() {
  FSlow.Cancel();
  FReady.reset();
}

void TClipboardWatch::OnClipboardUpdate() {
  if (const std::exception_ptr failure = Changed()) std::rethrow_exception(failure);
}

void TClipboardWatch::OnDrawClipboard() {
  const std::exception_ptr failure = Changed();
  if (FNextViewer && FNextViewer != FWindow) SendMessageW(FNextViewer, WM_DRAWCLIPBOARD, 0, 0);
  if (failure) std::rethrow_exception(failure);
}

void TClipboardWatch::OnChangeCBChain(WPARAM leaving, LPARAM next) {
  if (reinterpret_cast<HWND>(leaving) == FNextViewer)
    FNextViewer = reinterpret_cast<HWND>(next);
  else if (FNextViewer)
    SendMessageW(FNextViewer, WM_CHANGECBCHAIN, leaving, next);
}

}  // namespace tavrin
