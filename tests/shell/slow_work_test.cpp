// A copy whose transform is slow (scrypt's second of work) is made on a
// thread of its own: the window answers meanwhile, a later copy wins, and
// the result can be undone as any other. A stand-in transform that takes
// its time shows the road whatever the keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "main_form_fixture.h"
#include "support/win_support.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

class SlowWork : public MainForm {
 protected:
  // Every copy takes this long and becomes "slow:" and its text.
  void StartSlow(int milliseconds) {
    Settings("[OPTION]\r\nCLIPVIEW=0\r\n");
    Start();
    form_->Watch().Slow = [this, milliseconds](const TSecretString& utf8, bool) -> TSlowWork::TWork {
      return [this, milliseconds, text = utf8]() {
        ++started_;
        Sleep(static_cast<DWORD>(milliseconds));
        ui::TClipboardResult result;
        result.Text = TSecretString("slow:") + text;
        return result;
      };
    };
  }
  std::atomic<int> started_{0};
};

// The window answers while the work runs: a message sent from another
// thread comes back at once, not after the work.
TEST_F(SlowWork, TheWindowAnswersWhileTheWorkRuns) {
  StartSlow(1500);
  std::atomic<bool> answered{false};
  // Asked once the work has begun, as the user would click the icon.
  std::thread asker([&] {
    for (int i = 0; i < 300 && started_ == 0; ++i) Sleep(10);
    DWORD_PTR r = 0;
    answered = SendMessageTimeoutW(form_->Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 300, &r) != 0;
  });
  SetClipboardText("first");
  const ULONGLONG until = GetTickCount64() + 1000;
  while (GetTickCount64() < until) Pump(20);
  asker.join();
  ASSERT_EQ(started_, 1);
  EXPECT_TRUE(answered);
  EXPECT_EQ(GetClipboardText(), "first");  // not yet done
  EXPECT_TRUE(WaitFor([] { return GetClipboardText() == "slow:first"; }, 4000));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A copy made while the work for an earlier one runs wins: only its result
// is written, and undo puts back that copy.
TEST_F(SlowWork, ALaterCopyWins) {
  StartSlow(1200);
  SetClipboardText("earlier");
  ASSERT_TRUE(WaitFor([&] { return started_ == 1; }, 3000));
  Pump(300);
  SetClipboardText("later");
  ASSERT_TRUE(WaitFor([] { return GetClipboardText() == "slow:later"; }, 5000));
  Pump(1500);  // the earlier work ended long since
  EXPECT_EQ(GetClipboardText(), "slow:later");
  EXPECT_EQ(started_, 2);
  EXPECT_TRUE(form_->Watch().CanUndo());
  EXPECT_TRUE(form_->Watch().Undo());
  EXPECT_EQ(GetClipboardText(), "later");
}

// Watching paused while the work runs (the user's choice, the active entry
// gone): its result is never written.
TEST_F(SlowWork, APauseDropsTheWorkUnderWay) {
  StartSlow(800);
  SetClipboardText("paused meanwhile");
  ASSERT_TRUE(WaitFor([&] { return started_ == 1; }, 3000));
  form_->SetWatchMode(false);
  Pump(1500);
  EXPECT_EQ(GetClipboardText(), "paused meanwhile");
  EXPECT_FALSE(form_->Watch().SlowRunning());
}

}  // namespace
}  // namespace tavrin
