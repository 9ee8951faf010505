// Tells a window when something changes in a folder: the store's, which
// other programs (tavrin-cli, a second user of the same files) may write.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace tavrin {

class TFolderWatch {
 public:
  TFolderWatch() = default;
  ~TFolderWatch() { Stop(); }
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Posts message to window after each change (folder in UTF-8) of a file's name, size or
  // time in folder; one message at a time until Handled() is called. False
  // when the folder cannot be watched.
  bool Start(const std::string& folder, HWND window, UINT message);
  void Stop();
  // The posted message was taken: the next change posts another.
  void Handled() { FPosted = false; }

 private:
  void Loop(HANDLE change, HWND window, UINT message);

  HANDLE FStop = nullptr;
  std::thread FThread;
  std::atomic<bool> FPosted{false};
};

}  // namespace tavrin
