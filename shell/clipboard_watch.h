// The clipboard watch of a window: through the format listener where
// Windows has one, else the viewer chain (passed on and repaired); each
// copy's text replaced by what a transform makes of it, a later copy always
// winning; a copy that cannot be processed reported once. The last
// replacement can be undone, and decrypted text cleared, while the
// clipboard still holds its result.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "shell/slow_work.h"
#include "system/secret.h"
#include "ui/clipboard.h"

namespace tavrin {

class TClipboardWatch {
 public:
  // What a copied text (UTF-8) becomes; watching: the watch took it, not
  // the one-shot hotkey.
  using TTransform = std::function<ui::TClipboardResult(const TSecretString& utf8, bool watching)>;

  TClipboardWatch() = default;
  ~TClipboardWatch() {
    Stop();
    Forget();
    ForgetWritten();
  }
  TClipboardWatch(const TClipboardWatch&) = delete;
  TClipboardWatch& operator=(const TClipboardWatch&) = delete;

  void Attach(HWND window, TTransform transform);
  // Joining fails only where the viewer chain is refused: told once then.
  void Start();
  void Stop();
  bool Watching() const { return FWatching; }
  bool Listening() const { return FListening; }
  // Inside a processing: its own write's notices are not changes.
  bool Busy() const { return FBusy; }

  // Processes the clipboard now; evenOurs: the program's own last result
  // too (the one-shot hotkey). A clipboard another program holds open is
  // tried again for a while before the failure is thrown.
  void ProcessNow(bool evenOurs);

  // The window's clipboard messages, and its timers for another try and
  // for clearing.
  void OnClipboardUpdate();
  void OnDrawClipboard();
  void OnChangeCBChain(WPARAM leaving, LPARAM next);
  void OnRetryTimer();
  void OnClearTimer();
  // A copy come through Wine's bridge from an X11 program, settled.
  void OnSettleTimer();
  static constexpr UINT_PTR kRetryTimer = 0x7A71;
  static constexpr UINT_PTR kClearTimer = 0x7A72;
  static constexpr UINT_PTR kSettleTimer = 0x7A74;  // 0x7A73 is the tray icon's

  // Whether the clipboard still holds the last replacement's result (its
  // owner and sequence number ours); when not, the text kept is wiped.
  bool CanUndo();
  // Puts back the text as it was copied, not to be processed again; false
  // when the result is gone (nothing written).
  bool Undo();
  // Whether the clipboard still holds plain text the program decrypted.
  bool CanClear();
  // Empties the clipboard while it holds that text; false when it is gone.
  bool Clear();
  // At exit: decrypted text waiting to be cleared goes now.
  void ClearWaiting();
  // Milliseconds after which decrypted text is cleared; 0: never.
  UINT ClearAfter = 0;
  // Whether a copy owned by this window stays as copied in watch mode.
  std::function<bool(HWND owner)> LeftAlone;
  // While it says so, no copy is sealed or opened, not even by the
  // one-shot hotkey: each stays as copied (the store is locked).
  std::function<bool()> Held;
  // Told after each replacement: whether the result is decrypted text.
  std::function<void(bool decrypted)> OnReplaced;
  // A copy whose transform takes long (scrypt): the work that makes its
  // result on a thread of its own, from copies of the keys; none: the
  // transform runs here. Meanwhile the window answers, and a later copy
  // wins: the result is written only while the clipboard still holds the
  // copy it was made from.
  std::function<TSlowWork::TWork(const TSecretString& utf8, bool watching)> Slow;
  // The window's WM_SLOWWORKDONE: the result written, as the transform's.
  void OnSlowWorkDone(WPARAM ticket);
  // The slow work under way let go (the keys it was given changed).
  void CancelSlow();
  bool SlowRunning() const { return FSlow.Running(); }
  // For tests: called right after each write, before its result is read
  // back (another program may take the clipboard there).
  std::function<void()> AfterWrite;

  // The last replacement let go: its text wiped, its clearing called off
  // (nothing to undo after it).
  void Forget();

  // Whether to listen where Windows can; off, the viewer chain is used.
  bool UseFormatListener = true;
  // The next window of the viewer chain.
  HWND FNextViewer = nullptr;

 private:
  // A change: the failure to report, if any.
  std::exception_ptr Changed();
  // One processing: its failure, none while another try is due.
  std::exception_ptr Attempt(bool evenOurs);
  void Process(bool evenOurs);
  // A failure of a change is told once, however often its notice comes.
  std::exception_ptr Once(std::exception_ptr failure);

  // A write of this processing came through: kept for undo (and clearing).
  void Keep(TSecretString& original, bool decrypted, DWORD sequence);
  // The write not yet seen in place let go.
  void ForgetWritten();

  HWND FWindow = nullptr;
  TTransform FTransform;
  TSlowWork FSlow;
  // A slow work's result come back, while the processing that takes it
  // runs.
  std::optional<TSlowWork::TDone> FReady;
  bool FWatching = false;
  bool FListening = false;
  bool FPrimed = false;
  bool FBusy = false;
  // The sequence number of the last copy whose processing failed.
  DWORD FFailedSequence = 0;
  // While another try is due: until when, and what it processes.
  ULONGLONG FRetryUntil = 0;
  bool FRetryEvenOurs = false;
  // The last replacement while it may still be undone: the text as copied
  // (memory only), its result's sequence number, whether that is
  // decrypted text.
  // A write of ours not yet seen in place (the next read sees it, in this
  // processing or a later try): the copy it replaced, whether decrypted.
  bool FWritten = false;
  TSecretString FWrittenCopy;
  bool FWrittenDecrypted = false;
  bool FKept = false;
  TSecretString FOriginal;
  DWORD FResultSequence = 0;
  bool FDecrypted = false;
};

}  // namespace tavrin
