// Tells a window when something changes in a folder: the store's, which
// other programs (tavrin-cli, a second user of the same files) may write.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "system/handles_win32.h"

namespace tavrin {

class TFolderWatch {
 public:
  TFolderWatch() = default;
  ~TFolderWatch() { Stop(); }
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Posts message to window after each change of a file's name, size or
  // time in folder (UTF-8); one message at a time until Handled() is
  // called. False when the folder cannot be watched.
  bool Start(const std::string& folder, HWND window, UINT message);
  void Stop();
  // The posted message was taken: the next change posts another.
  void Handled() { FPosted = false; }

 private:
  void Loop(HWND window, UINT message);

  win32::TKernelObject FStop;
  win32::TChangeNotification FChange;
  std::thread FThread;
  std::atomic<bool> FPosted{false};
};

}  // namespace tavrin
