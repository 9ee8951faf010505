// The passphrase windows: the protected store's passphrase asked (at
// start, after Lock, by the one-shot hotkey while locked), a store
// protected (the passphrase typed twice, the account slot on by default),
// and an age passphrase entry's passphrase (typed twice).
#pragma once

#include <optional>
#include <string>

#include "store/protected_store.h"
#include "system/secret.h"
#include "ui/form.h"

namespace tavrin {

class TUnlockForm : public ui::TForm {
 public:
  TUnlockForm();
  // Until a passphrase is typed (OK, Enter) or Cancel (Esc): nothing then.
  // told shows under the field (a wrong passphrase); OK waits waitSeconds
  // first.
  std::optional<TSecretString> Ask(const std::string& told, int waitSeconds);

 protected:
  bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void OKButtonClick();
  void ShowWait();
  int FWait = 0;
  std::optional<TSecretString> FTyped;
};

class TProtectForm : public ui::TForm {
 public:
  TProtectForm();
  // The slots the user chose, or nothing (Cancel). The account's box shows
  // only where there is an account slot to make.
  std::optional<TNewSlots> Ask(bool accountSlot);

 private:
  void OKButtonClick();
  std::optional<TNewSlots> FChosen;
};

class TAgePassForm : public ui::TForm {
 public:
  TAgePassForm();
  // The passphrase typed twice alike, or nothing (Cancel).
  std::optional<TSecretString> Ask();

 private:
  void OKButtonClick();
  std::optional<TSecretString> FTyped;
};

// The text of a field as a secret; the field is emptied, and every copy
// on the way wiped.
TSecretString TakeSecretText(ui::TControl& edit);

// A window's Passphrase and Again fields, emptied: their passphrase when
// both hold the same, else nothing, with why in its Message and the focus
// back in the first.
std::optional<TSecretString> TypedTwice(ui::TForm& form);

// How long the next try waits after wrongInARow wrong passphrases: nothing
// for the first three, then 2, 4, 8 ... up to 30 seconds.
int UnlockWaitSeconds(int wrongInARow);

}  // namespace tavrin
