// The protected store's passphrase windows.
#include "shell/passphrase_forms.h"

#include <vector>

#include "system/utf16.h"
#include "ui/application.h"
#include "ui/texts.h"

namespace tavrin {

namespace {

// Tells this window's wait timer from others in Dispatch; SetTimer, KillTimer and the WM_TIMER
// check must all use the same id.
constexpr UINT_PTR kWaitTimer = 1;

}  // namespace

// Reads the field as UTF-16 and hands it on as UTF-8. The field is emptied even when the text is
// then refused, so a caller gets one chance to read it.
TSecretString TakeSecretText(ui::TControl& edit) {
  const int length = GetWindowTextLengthW(edit.Handle);
  // One place more than the length, for the terminating null GetWindowTextW writes; an empty field
  // still gets a buffer of one.
  std::vector<wchar_t, TWipingAllocator<wchar_t>> wide(static_cast<size_t>(length) + 1);
  const int got = GetWindowTextW(edit.Handle, wide.data(), length + 1);
  SetWindowTextW(edit.Handle, L"");
  std::string utf8 = Utf8OfWide(wide.data(), static_cast<size_t>(got > 0 ? got : 0));
  TSecretString text(std::string_view(utf8.data(), utf8.size()));
  // An ordinary string does not clear its memory when it goes, so its bytes are overwritten here.
  Wipe(utf8.data(), utf8.size());
  return text;
}

// Both fields are taken before they are compared, so after a refusal both must be typed again. A
// blank first field is told as blank even when the second holds text.
std::optional<TSecretString> TypedTwice(ui::TForm& form) {
  TSecretString first = TakeSecretText(*form.Control("Passphrase"));
  TSecretString again = TakeSecretText(*form.Control("Again"));
  if (!first.empty() && first == again) return first;
  form.Control("Message")->SetText(first.empty() ? texts::Texts().PassphraseBlank : texts::Texts().PassphrasesDiffer);
  form.Control("Passphrase")->SetFocus();
  return std::nullopt;
}

int UnlockWaitSeconds(int wrongInARow) {
  if (wrongInARow < 3) return 0;
  // The shift is capped before it is used, so a large count cannot overflow. 3 wrong give a shift
  // of 1 and 2 seconds, 6 give 4 and 16 seconds, 7 give 5 and 32, cut to 30.
  const int shift = wrongInARow - 2 > 5 ? 5 : wrongInARow - 2;
  const int wait = 1 << shift;
  return wait > 30 ? 30 : wait;
}

TUnlockForm::TUnlockForm() : TForm("TUNLOCKFORM") {
  RegisterEvent("OKButtonClick", [this](ui::TObject*) { OKButtonClick(); });
  RegisterEvent("CancelButtonClick", [this](ui::TObject*) { ModalResult = IDCANCEL; });
}

std::optional<TSecretString> TUnlockForm::Ask(const std::string& told, int waitSeconds) {
  if (!Handle()) Create();
  Control("Message")->SetText(told);
  // The window is reused between calls, and moving out of an optional leaves it engaged; without
  // the reset a stale value would remain.
  FTyped.reset();
  FWait = waitSeconds;
  if (FWait > 0) SetTimer(Handle(), kWaitTimer, 1000, nullptr);
  ShowWait();
  ShowModal();
  // Cancel can end the window in the middle of a wait, with the timer still running.
  KillTimer(Handle(), kWaitTimer);
  if (ModalResult != IDOK) return std::nullopt;
  return std::move(FTyped);
}

// Called by Ask before the window shows and then at each tick. While waiting it replaces the
// message Ask was given with the wrong-passphrase text and the seconds left.
void TUnlockForm::ShowWait() {
  const bool waiting = FWait > 0;
  Control("OKButton")->SetEnabled(!waiting);
  Control("Passphrase")->SetEnabled(!waiting);
  if (waiting) {
    Control("Message")->SetText(std::string(texts::Texts().PassphraseWrong) + "\r\n" + texts::Texts().PassphraseWait +
                                " " + std::to_string(FWait));
  } else if (Control("Message")->Text().find(texts::Texts().PassphraseWait) != std::string::npos) {
    // Reached when a countdown has just ended. Without one, the message lacks the wait text, and
    // what Ask was told stays.
    Control("Message")->SetText(texts::Texts().PassphraseWrong);
    Control("Passphrase")->SetFocus();
  }
}

bool TUnlockForm::Dispatch(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
  if (msg != WM_TIMER || wParam != kWaitTimer) return false;
  // From FWait 2, the first tick shows 1 and the second stops the timer and enables the field and
  // OK again.
  if (--FWait <= 0) KillTimer(Handle(), kWaitTimer);
  ShowWait();
  result = 0;
  return true;
}

void TUnlockForm::OKButtonClick() {
  if (FWait > 0) return;
  // An empty field is returned as an empty secret; nullopt is kept for Cancel.
  FTyped = TakeSecretText(*Control("Passphrase"));
  ModalResult = IDOK;
}

TProtectForm::TProtectForm() : TForm("TPROTECTFORM") {
  RegisterEvent("OKButtonClick", [this](ui::TObject*) { OKButtonClick(); });
  RegisterEvent("CancelButtonClick", [this](ui::TObject*) { ModalResult = IDCANCEL; });
}

std::optional<TNewSlots> TProtectForm::Ask(bool accountSlot) {
  if (!Handle()) Create();
  auto* account = Find<ui::TCheckBox>("AccountCheck");
  account->SetChecked(accountSlot);
  ShowWindow(account->Handle, accountSlot ? SW_SHOW : SW_HIDE);
  Control("Message")->SetText("");
  FChosen.reset();
  ShowModal();
  if (ModalResult != IDOK) return std::nullopt;
  return std::move(FChosen);
}

void TProtectForm::OKButtonClick() {
  std::optional<TSecretString> typed = TypedTwice(*this);
  // The window stays open with the reason shown, as ModalResult is not set.
  if (!typed) return;
  TNewSlots slots;
  slots.Passphrase = std::move(*typed);
  auto* account = Find<ui::TCheckBox>("AccountCheck");
  // A hidden box never asks for an account slot, whatever its check mark says.
  slots.Account = IsWindowVisible(account->Handle) && account->Checked();
  FChosen = std::move(slots);
  ModalResult = IDOK;
}

TAgePassForm::TAgePassForm() : TForm("TAGEPASSFORM") {
  RegisterEvent("OKButtonClick", [this](ui::TObject*) { OKButtonClick(); });
  RegisterEvent("CancelButtonClick", [this](ui::TObject*) { ModalResult = IDCANCEL; });
}

std::optional<TSecretString> TAgePassForm::Ask() {
  if (!Handle()) Create();
  Control("Message")->SetText("");
  FTyped.reset();
  ShowModal();
  if (ModalResult != IDOK) return std::nullopt;
  return std::move(FTyped);
}

void TAgePassForm::OKButtonClick() {
  FTyped = TypedTwice(*this);
  if (FTyped) ModalResult = IDOK;
}

}  // namespace tavrin
