/*
 * Runs a thread that waits on a folder's change handle and a stop event, and posts to the window
 * one message at a time.
 */
#include "shell/folder_watch.h"

#include "system/utf16.h"

namespace tavrin {

bool TFolderWatch::Start(const std::string& folder, HWND window, UINT message) {
  Stop();
  win32::TChangeNotification change(FindFirstChangeNotificationW(
      WideOfUtf8(folder).c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE));
  win32::TKernelObject stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!change || !stop) return false;
  FChange = std::move(change);
  FStop = std::move(stop);
  // Cleared before the thread starts, or a message left unhandled from an earlier watch would
  // silence this one.
  FPosted = false;
  FThread = std::thread([this, window, message] { Loop(window, message); });
  return true;
}

void TFolderWatch::Stop() {
  if (!FThread.joinable()) return;
  SetEvent(FStop.Get());
  // Joined before the handles are closed, since Loop waits on both.
  FThread.join();
  FStop.Reset();
  FChange.Reset();
}

void TFolderWatch::Loop(HWND window, UINT message) {
  const HANDLE waits[] = {FStop.Get(), FChange.Get()};
  // When both are signalled the lower index wins, so a stop ends the loop even amid changes.
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // A save is several changes (temporary file, rename, backup): they
    // come as one message.
    if (!FPosted.exchange(true)) PostMessageW(window, message, 0, 0);
    if (!FindNextChangeNotification(FChange.Get())) break;
  }
}

}  // namespace tavrin
