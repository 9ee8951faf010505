// The program's age entries in process: a key pair made and its recipients
// kept from the keyboard, its public key handed out and left as copied,
// copies sealed and opened by the active entry's kind (armour of Debian's
// age among them), scrypt's work off the window's thread, and an active
// key pair deleted: watching pauses and nothing is sealed.
#include <gtest/gtest.h>

#include <string>

#include "age_fixtures.h"
#include "main_form_fixture.h"
#include "shell/passphrase_forms.h"
#include "store/age_entries.h"
#include "store/protected_store.h"
#include "support/win_support.h"

namespace tavrin::testing {
namespace {

namespace fx = age_fixtures;

constexpr TPassphraseCost kCheap{1, 8};

// Each age test on a protected store that the Windows account opens (Wine's
// here), as the user's would at start without a word.
template <class Base>
class AgeProgramOf : public Base {
 protected:
  void ProtectedStore(const std::string& ini) {
    this->Entries({Rec("Family", "f")});
    TNewSlots slots;
    slots.Passphrase = TSecretString("pw");
    slots.Cost = kCheap;
    slots.Account = true;
    TStoreUnlock unlock;
    ProtectStore(this->Path("Tavrin.dat"), TPasswdList().FStoreKey, slots, unlock);
    this->Settings(ini);
  }
  TPasswdList& List() { return this->form_->List(); }
  // The user's own key pair of the fixture, with the friend as recipient.
  void MeWithFriend() {
    const int32_t me = List().ImportKeyPair("Me", fx::kMeIdentityFile);
    List().AddRecipient(me, "Friend", fx::kFriendPublic);
    List().Sort();
    ASSERT_TRUE(this->form_->SaveStore());
  }
  // Chosen in the tray's submenu, as the user would.
  void Activate(const std::string& name) {
    this->form_->BuildPassMenu();
    for (const auto& item : this->form_->SelPass->Items)
      if (item->Name == name) this->form_->PassMenuClick(item.get());
    ASSERT_EQ(List().FActive, List().IndexOfName(name));
  }
};

using AgeProgram = AgeProgramOf<MainForm>;
using AgeKeyboard = AgeProgramOf<Keyboard>;

// The age page from the keyboard: Enter in the name field makes a key
// pair, Alt+Y copies its key (left as copied when watching goes on), a key
// pasted with a name is added; a bad one is told beside its field and
// refused there; a recipient renamed and removed.
TEST_F(AgeKeyboard, AKeyPairAndItsRecipientsFromTheKeyboard) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\n");
  Open();
  const WORD ctrl = VK_CONTROL, tab = VK_TAB, alt = VK_MENU;
  Press({ctrl, tab});
  Press({ctrl, tab});
  Press({ctrl, tab});
  ASSERT_EQ(form_->PageControl1->ActivePageIndex(), 3);
  Press({alt, 'G'});
  ASSERT_TRUE(Focused("AgeName"));
  form_->AgeName->SetText("Me");
  Press({VK_RETURN});
  const int32_t me = List().IndexOfName("Me");
  ASSERT_GE(me, 0);
  EXPECT_EQ(List().Kind(me), TEntryKind::AgeKeyPair);
  const std::string own = List().PublicKey(me);
  std::string shown = form_->PublicKey->Text();
  std::erase(shown, '\r');
  std::erase(shown, '\n');
  EXPECT_EQ(shown, own);
  EXPECT_EQ(own.rfind("age1", 0), 0u);
  EXPECT_TRUE(HasText({{"", form_->AgeList->Items.Get(0)}}, texts::Texts().KindKeyPair));

  // Copied to hand out; watching, once the window closes, leaves it.
  Press({alt, 'Y'});
  EXPECT_EQ(GetClipboardText(), own);
  Press({alt, 'C'});
  ASSERT_FALSE(form_->Visible());
  ASSERT_TRUE(form_->WatchMode());
  Pump(1000);
  EXPECT_EQ(GetClipboardText(), own);

  // A friend's key pasted, with a name.
  form_->P_SetupClick(form_.get());
  SetForegroundWindow(form_->Handle());
  form_->PageControl1->SetActivePageIndex(3);
  Settle();
  ASSERT_TRUE(SetClipboardText(std::string("  ") + fx::kFriendPublic + "\r\n"));
  Press({alt, 'U'});
  ASSERT_TRUE(Focused("RecipientKey"));
  Press({ctrl, 'V'});
  Press({alt, 'N'});
  form_->RecipientName->SetText("Aiko");
  Press({VK_RETURN});
  ASSERT_EQ(List().Recipients(me).size(), 1u);
  EXPECT_EQ(List().Recipients(me)[0], (TAgeRecipientEntry{"Aiko", fx::kFriendPublic}));
  EXPECT_EQ(form_->Recipients->Items.Count(), 1);

  // A bad key: told as it is typed, and refused where it is typed.
  for (const char* bad : {"age1notakey", "age1vcvnzhe5x02lp6arnue2j5xe0c3eq68cy5vql4r9jwryk69r5vhqsdlyjz",
                          "AGE-SECRET-KEY-1UKZTQMZKFVGSMS9YXJDQ53F6PZU7YXTDHP5XMDAREJ8NCJ9Y7A3QVKKKHC"}) {
    SCOPED_TRACE(bad);
    Press({alt, 'U'});
    form_->RecipientKey->SetText(bad);
    Settle();
    EXPECT_EQ(form_->RecipientMessage->Text().rfind(texts::Texts().RecipientBad, 0), 0u);
    EXPECT_FALSE(form_->AddRecipient->Enabled());
    Press({VK_RETURN});
    EXPECT_TRUE(Focused("RecipientKey"));
    EXPECT_EQ(form_->RecipientKey->Text(), bad);  // kept, to be mended
    EXPECT_EQ(List().Recipients(me).size(), 1u);
  }
  EXPECT_TRUE(boxes_.Boxes().empty());  // told beside the field, not in a box

  // Renamed (Alt+R to the list, its first row), then removed (Delete).
  form_->RecipientKey->SetText("");
  Press({alt, 'R'});
  ASSERT_TRUE(Focused("Recipients"));
  Press({VK_DOWN});
  Press({VK_HOME});
  ASSERT_EQ(form_->Recipients->ItemIndex(), 0);
  Press({alt, 'N'});
  form_->RecipientName->SetText("Team");
  Press({alt, 'E'});
  EXPECT_EQ(List().Recipients(me)[0].Name, "Team");
  Press({alt, 'R'});
  Press({VK_DELETE});
  EXPECT_TRUE(List().Recipients(me).empty());

  // Everything kept in the store as it went.
  Press({alt, 'C'});
  TPasswdList saved;
  saved.FUnlock = std::make_shared<TStoreUnlock>();
  saved.LoadFromFile(Path("Tavrin.dat"));
  ASSERT_GE(saved.IndexOfName("Me"), 0);
  EXPECT_EQ(saved.PublicKey(saved.IndexOfName("Me")), own);
}

// An active key pair seals to its recipients and its own key; the armour
// of Debian's age to it opens, whole or quoted in a reply (the lines
// around unchanged), and its text is decrypted text: kept from history,
// cleared and undone as the older armour's.
TEST_F(AgeProgram, AKeyPairSealsToItsRecipientsAndOpensAgeArmour) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Family\r\n");
  Start();
  MeWithFriend();
  Activate("Me");
  const ui::TClipboardResult sealed = form_->TransformText("日本語 😀");
  EXPECT_EQ(sealed.Text.View().rfind("-----BEGIN AGE ENCRYPTED FILE-----", 0), 0u);
  EXPECT_FALSE(sealed.Decrypted);
  EXPECT_EQ(form_->TransformText(sealed.Text).Text, "日本語 😀");  // the user reads what they sent

  const std::string whole = fx::kToMe;
  std::string quoted = "Hi,\r\n\r\n";
  for (size_t at = 0, end; at < whole.size(); at = end + 1) {
    end = whole.find('\n', at);
    quoted += "> " + whole.substr(at, end - at) + "\r\n";
  }
  quoted += "\r\nBye";
  struct Case {
    std::string copied, opened;
  };
  for (const Case& c : {Case{whole, fx::kToMeText}, Case{quoted, std::string("Hi,\r\n\r\n") + fx::kToMeText + "\r\n\r\nBye"}}) {
    SCOPED_TRACE(c.copied.substr(0, 12));
    EXPECT_EQ(CopyAndWait(c.copied), c.opened);
    EXPECT_TRUE(form_->Watch().CanClear());
    EXPECT_TRUE(form_->Watch().Undo());
    EXPECT_EQ(GetClipboardText(), c.copied);
  }
  // Armour for none of the store's keys stays as copied, told once why.
  SetClipboardText(fx::kToFriend);
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().AgeNotForTheseKeys); }));
  EXPECT_EQ(GetClipboardText(), fx::kToFriend);
}

// A passphrase entry: Debian's age armour under its passphrase opens off
// the window's thread, and a copy made while scrypt seals an earlier one
// wins.
TEST_F(AgeProgram, APassphraseEntryOpensOffTheWindowsThreadAndALaterCopyWins) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  List().AddPassphrase("Shared", fx::kPassphrase);
  List().Sort();
  ASSERT_TRUE(form_->SaveStore());
  Activate("Shared");
  SetClipboardText(fx::kUnderPassphrase);
  ASSERT_TRUE(WaitFor([&] { return form_->Watch().SlowRunning(); }, 3000));
  ASSERT_TRUE(WaitFor([] { return GetClipboardText() == fx::kUnderPassphraseText; }, 20000));

  SetClipboardText("the earlier copy");
  ASSERT_TRUE(WaitFor([&] { return form_->Watch().SlowRunning(); }, 3000));
  SetClipboardText("the later copy");
  ASSERT_TRUE(WaitFor([] { return GetClipboardText().rfind("-----BEGIN AGE", 0) == 0; }, 20000));
  Pump(3000);  // the earlier work has ended long since
  EXPECT_EQ(form_->TransformText(GetClipboardText()).Text, "the later copy");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The active key pair deleted on the age page: watching pauses until the
// user chooses (here: not yet), and nothing is sealed meanwhile, not even
// by the one-shot hotkey.
TEST_F(AgeKeyboard, DeletingTheActiveKeyPairPausesWatching) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  MeWithFriend();
  Activate("Me");
  ASSERT_TRUE(form_->WatchMode());
  boxes_.Answer = IDCANCEL;  // the entry chosen later, in the menu
  asMain_ = std::make_unique<MainFormFor>(form_.get());
  form_->P_SetupClick(form_.get());
  SetForegroundWindow(form_->Handle());
  form_->PageControl1->SetActivePageIndex(3);
  form_->AgeList->SetItemIndex(0);
  form_->AgeListClick(form_->AgeList);
  form_->AgeList->SetFocus();
  Press({VK_DELETE});
  ASSERT_TRUE(WaitFor([&] { return HasText(boxes_.Boxes(), texts::Texts().ActiveGone); }));
  EXPECT_LT(List().IndexOfName("Me"), 0);
  form_->CloseBtnClick(form_.get());
  EXPECT_FALSE(form_->WatchMode());
  SetClipboardText("copied after the delete");
  Pump(1000);
  EXPECT_EQ(GetClipboardText(), "copied after the delete");
  form_->HotKeyAction(0);
  Pump(500);
  EXPECT_EQ(GetClipboardText(), "copied after the delete");
  EXPECT_THROW(form_->TransformText("copied after the delete"), std::runtime_error);
}

// The tray's submenu marks each entry's kind; "Copy my public key" is there
// while a key pair is active, and its copy stays as copied.
TEST_F(AgeProgram, TheMenuMarksKindsAndHandsOutTheActiveKey) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\nPASSID=Family\r\n");
  Start();
  MeWithFriend();
  List().AddPassphrase("Shared", fx::kPassphrase);
  List().Sort();
  ASSERT_TRUE(form_->SaveStore());
  form_->BuildPassMenu();
  std::vector<std::string> captions;
  for (const auto& item : form_->SelPass->Items) captions.push_back(item->Caption);
  const std::string keyPair = std::string(" (") + texts::Texts().KindKeyPair + ")";
  const std::string passphrase = std::string(" (") + texts::Texts().KindPassphrase + ")";
  EXPECT_EQ(captions, (std::vector<std::string>{"Family", "Me" + keyPair, "Shared" + passphrase}));
  form_->ShowMenuState();
  EXPECT_FALSE(form_->CopyKeyItem->Visible);
  Activate("Me");
  form_->ShowMenuState();
  ASSERT_TRUE(form_->CopyKeyItem->Visible);
  form_->CopyKeyClick(form_->CopyKeyItem);
  EXPECT_EQ(GetClipboardText(), fx::kMePublic);
  Pump(1000);
  EXPECT_EQ(GetClipboardText(), fx::kMePublic);
  // A friend's key copied from a mail, to be pasted as a recipient: left
  // as copied too, without a word.
  ASSERT_TRUE(SetClipboardText(std::string(fx::kFriendPublic) + "\r\n"));
  Pump(1000);
  EXPECT_EQ(GetClipboardText(), std::string(fx::kFriendPublic) + "\r\n");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A recipients file as age reads it (comments, blank lines): its keys are
// added, one there already passed over; a file with a bad line adds
// nothing and says so.
TEST_F(AgeProgram, RecipientsComeFromAFile) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  MeWithFriend();
  const std::string other = List().PublicKey(List().AddKeyPair("Other"));
  List().Sort();
  WriteFileBytes(Path("team.txt"), std::string("# the team\n") + fx::kFriendPublic + "\n\n" + other + "\n");
  WriteFileBytes(Path("bad.txt"), std::string(fx::kMePublic) + "\nage1notakey\n");
  form_->P_SetupClick(form_.get());
  form_->PageControl1->SetActivePageIndex(3);
  form_->AgeList->SetItemIndex(0);  // Me
  form_->AgeListClick(form_->AgeList);
  const int32_t me = List().IndexOfName("Me");
  form_->ChooseRecipientsFile = [this] { return Path("team.txt"); };
  form_->RecipientsFileClick(form_.get());
  ASSERT_EQ(List().Recipients(me).size(), 2u);
  EXPECT_EQ(List().Recipients(me)[1].Key, other);
  EXPECT_EQ(form_->Recipients->Items.Count(), 2);
  EXPECT_EQ(form_->RecipientMessage->Text(), std::string(texts::Texts().RecipientsAdded) + " 1");
  form_->ChooseRecipientsFile = [this] { return Path("bad.txt"); };
  EXPECT_THROW(form_->RecipientsFileClick(form_.get()), std::runtime_error);
  EXPECT_EQ(List().Recipients(me).size(), 2u);
}

// A passphrase entry: its passphrase typed twice alike in its window (two
// that differ, or none, are told there and asked again), then kept with
// the name typed on the page.
TEST_F(AgeProgram, APassphraseEntryIsTypedTwice) {
  ProtectedStore("[OPTION]\r\nCLIPVIEW=0\r\n");
  Start();
  TAgePassForm window;
  window.Create();
  struct Case {
    const char *first, *again, *told;
  };
  for (const Case& c : {Case{"one", "two", texts::Texts().PassphrasesDiffer}, Case{"", "", texts::Texts().PassphraseBlank}}) {
    window.Control("Passphrase")->SetText(c.first);
    window.Control("Again")->SetText(c.again);
    EXPECT_FALSE(TypedTwice(window));
    EXPECT_EQ(window.Control("Message")->Text(), c.told);
    EXPECT_EQ(window.Control("Passphrase")->Text(), "");  // emptied, never kept
  }
  window.Control("Passphrase")->SetText(fx::kPassphrase);
  window.Control("Again")->SetText(fx::kPassphrase);
  const std::optional<TSecretString> typed = TypedTwice(window);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->View(), fx::kPassphrase);

  form_->AskAgePassphrase = [] { return std::optional<TSecretString>(TSecretString(fx::kPassphrase)); };
  form_->P_SetupClick(form_.get());
  form_->AgeName->SetText("Shared");
  form_->AgePassphraseClick(form_.get());
  const int32_t shared = List().IndexOfName("Shared");
  ASSERT_GE(shared, 0);
  EXPECT_EQ(List().Kind(shared), TEntryKind::AgePassphrase);
  EXPECT_EQ(form_->AgeList->Items.Get(form_->AgeList->ItemIndex()),
            std::string("Shared (") + texts::Texts().KindPassphrase + ")");
  // Active, it opens Debian's age armour under that passphrase.
  Activate("Shared");
  EXPECT_EQ(form_->TransformText(fx::kUnderPassphrase).Text, fx::kUnderPassphraseText);
}

// A store of the older format holds no age entry: making one says to
// protect it first, and nothing changes.
TEST_F(AgeProgram, AnOlderStoreAsksToBeProtectedFirst) {
  Entries({Rec("Family", "f")});
  Start();
  const std::string before = ReadFileBytes(Path("Tavrin.dat"));
  form_->P_SetupClick(form_.get());
  form_->AgeName->SetText("Me");
  EXPECT_THROW(
      try { form_->MakeKeyPairClick(form_.get()); } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), texts::Texts().AgeNeedsProtection);
        throw;
      },
      std::runtime_error);
  EXPECT_EQ(List().Count(), 1);
  EXPECT_EQ(ReadFileBytes(Path("Tavrin.dat")), before);
}

}  // namespace
}  // namespace tavrin::testing
