#include "shell/folder_watch.h"

#include "store/utf16.h"

namespace tavrin {

bool TFolderWatch::Start(const std::string& folder, HWND window, UINT message) {
  Stop();
  HANDLE change = FindFirstChangeNotificationW(
      WideOfUtf8(folder).c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (change == INVALID_HANDLE_VALUE) return false;
  FStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!FStop) {
    FindCloseChangeNotification(change);
    return false;
  }
  FPosted = false;
  FThread = std::thread([this, change, window, message] { Loop(change, window, message); });
  return true;
}

void TFolderWatch::Stop() {
  if (!FThread.joinable()) return;
  SetEvent(FStop);
  FThread.join();
  CloseHandle(FStop);
  FStop = nullptr;
}

void TFolderWatch::Loop(HANDLE change, HWND window, UINT message) {
  const HANDLE waits[] = {FStop, change};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // A save is several changes (temporary file, rename, backup): they
    // come as one message.
    if (!FPosted.exchange(true)) PostMessageW(window, message, 0, 0);
    if (!FindNextChangeNotification(change)) break;
  }
  FindCloseChangeNotification(change);
}

}  // namespace tavrin
