// The clipboard's text, read and written as Unicode, with the sequence
// number that tells whether it changed between a read and a write.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "system/secret.h"

namespace tavrin::ui {

class EClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another program keeps the clipboard open: worth trying again.
class EClipboardBusy : public EClipboardError {
 public:
  using EClipboardError::EClipboardError;
};

// Text as it was read: UTF-8, and the clipboard's sequence number then;
// or, when the clipboard's owner is the reader, only that (Ours, not read).
struct TClipboardText {
  TSecretString Utf8;  // wiped when it goes
  DWORD Sequence = 0;
  bool Ours = false;
  // Marked by its program as not for clipboard monitors (a password
  // manager's copy): ExcludeClipboardContentFromMonitorProcessing, or the
  // older Clipboard Viewer Ignore.
  bool Private = false;
  // Marked as a watcher's result: this program's in another Windows, or
  // tavrin-cli watch's, which Wine's X11 bridge brings with its mark.
  bool WatcherResult = false;
  // The window that owns the copy, or none.
  HWND Owner = nullptr;
};

// Text to write: UTF-8 as Unicode text, or (Raw) bytes as they are in the
// ANSI text format, for bytes that are no valid text in any form we know.
// Every write goes out marked as a watcher's result, so that another
// watcher on the same clipboard leaves it alone.
struct TClipboardResult {
  TSecretString Text;  // wiped when it goes
  bool Raw = false;
  // Also ask clipboard history and cloud sync to leave it alone.
  bool Private = false;
  // Plain text the program opened from armour (a secret to clear later).
  bool Decrypted = false;
  // Nothing to write: the copy stays as it is, and nothing is told.
  bool Unchanged = false;
};

// How long the program that copied a text may take to answer before its
// copy is left as it is (milliseconds): a busy program answers well within
// it, Wine's bridge to the X11 clipboard too.
constexpr UINT kOwnerAnswer = 4000;

class TClipboard {
 public:
  explicit TClipboard(HWND owner) : FOwner(owner) {}
  // The text on the clipboard up to its first zero character (Windows
  // offers text of every format as Unicode text); false when it has none.
  // What the owner itself wrote is not read (Ours) unless evenOurs. Owner
  // and sequence number are taken while the clipboard is open: outside,
  // Wine can answer with those of an earlier change. A text that is no
  // valid UTF-16 (a lone surrogate) throws EClipboardError, as does a copy
  // whose program does not answer within kOwnerAnswer.
  bool ReadText(TClipboardText& text, bool evenOurs = false) const;
  // Empties the clipboard and writes result, only when the clipboard still
  // holds what was read (its sequence number unchanged); false (and nothing
  // written) when it changed meanwhile. The clipboard's owner is then ours.
  // When the result cannot be put there, the text read goes back and
  // EClipboardError is thrown.
  bool WriteIfUnchanged(const TClipboardResult& result, const TClipboardText& read);
  // Writes text of the owner's own (a public key handed out): the owner's
  // watch and other watchers leave it as it is.
  void Put(const TSecretString& utf8);
  // Whether the owner's own write of that sequence number is still there:
  // nobody wrote or emptied the clipboard since.
  bool HoldsOurs(DWORD sequence) const;
  // Writes text in place of the owner's own write of that sequence number,
  // or empties the clipboard (nullptr); false (and nothing done) when
  // anything changed since.
  bool ReplaceOurs(DWORD sequence, const TSecretString* utf8);

 private:
  HWND FOwner;
};

}  // namespace tavrin::ui
