// Move-only owners of Win32 handles and open states, for every layer: each
// releases what it holds once, on every way out.
#pragma once

#include <windows.h>

#include <utility>

namespace tavrin::win32 {

// One shape for every kind; Traits names the empty value and the release.
template <class Traits>
class TOwner {
 public:
  using Handle = typename Traits::Handle;

  TOwner() = default;
  explicit TOwner(Handle h) : FHandle(h) {}
  ~TOwner() { Reset(); }
  TOwner(TOwner&& other) noexcept : FHandle(other.Release()) {}
  TOwner& operator=(TOwner&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TOwner(const TOwner&) = delete;
  TOwner& operator=(const TOwner&) = delete;

  Handle Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != Traits::Empty(); }
  // Handed on (to the clipboard, say): no longer ours to release.
  Handle Release() { return std::exchange(FHandle, Traits::Empty()); }
  void Reset(Handle h = Traits::Empty()) {
    const Handle old = std::exchange(FHandle, h);
    if (old != Traits::Empty()) Traits::Close(old);
  }
  // Released now, with the release's own result (a file's last write can
  // fail only there).
  bool Close() {
    const Handle old = Release();
    return old == Traits::Empty() || Traits::Close(old);
  }

 private:
  Handle FHandle = Traits::Empty();
};

struct TFileTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return CloseHandle(h) != 0; }
};

// Events, threads, mutexes: kernel objects whose failure value is null.
struct TKernelTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static bool Close(Handle h) { return CloseHandle(h) != 0; }
};

struct TChangeTraits {
  using Handle = HANDLE;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return FindCloseChangeNotification(h) != 0; }
};

template <class T>
struct TGdiTraits {
  using Handle = T;
  static Handle Empty() { return nullptr; }
  static bool Close(Handle h) { return DeleteObject(h) != 0; }
};

struct TIconTraits {
  using Handle = HICON;
  static Handle Empty() { return nullptr; }
  static bool Close(Handle h) { return DestroyIcon(h) != 0; }
};

struct TGlobalTraits {
  using Handle = HGLOBAL;
  static Handle Empty() { return nullptr; }
  static bool Close(Handle h) { return GlobalFree(h) == nullptr; }
};

struct TMenuTraits {
  using Handle = HMENU;
  static Handle Empty() { return nullptr; }
  static bool Close(Handle h) { return DestroyMenu(h) != 0; }
};

using TFile = TOwner<TFileTraits>;
using TKernelObject = TOwner<TKernelTraits>;
using TChangeNotification = TOwner<TChangeTraits>;
template <class T>
using TGdiObject = TOwner<TGdiTraits<T>>;
using TIcon = TOwner<TIconTraits>;
using TGlobalMemory = TOwner<TGlobalTraits>;
using TMenu = TOwner<TMenuTraits>;

// A window's device context, given back to that window.
class TWindowDC {
 public:
  explicit TWindowDC(HWND window) : FWindow(window), FDC(GetDC(window)) {}
  ~TWindowDC() {
    if (FDC) ReleaseDC(FWindow, FDC);
  }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const { return FDC; }

 private:
  HWND FWindow;
  HDC FDC;
};

// A memory device context made for drawing off screen.
class TMemoryDC {
 public:
  explicit TMemoryDC(HDC like) : FDC(CreateCompatibleDC(like)) {}
  ~TMemoryDC() {
    if (FDC) DeleteDC(FDC);
  }
  TMemoryDC(const TMemoryDC&) = delete;
  TMemoryDC& operator=(const TMemoryDC&) = delete;
  HDC Get() const { return FDC; }

 private:
  HDC FDC;
};

// An object selected into a device context until the scope ends.
class TSelection {
 public:
  TSelection(HDC dc, HGDIOBJ object) : FDC(dc), FOld(SelectObject(dc, object)) {}
  ~TSelection() { SelectObject(FDC, FOld); }
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;

 private:
  HDC FDC;
  HGDIOBJ FOld;
};

// The clipboard, open for as long as this lives (when the open succeeded).
class TOpenClipboard {
 public:
  explicit TOpenClipboard(HWND owner) : FOpen(OpenClipboard(owner) != 0) {}
  ~TOpenClipboard() {
    if (FOpen) CloseClipboard();
  }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
  bool IsOpen() const { return FOpen; }

 private:
  bool FOpen;
};

// Global memory locked for reading or writing until the scope ends.
template <class T>
class TGlobalLock {
 public:
  explicit TGlobalLock(HGLOBAL mem) : FMem(mem), FData(static_cast<T*>(GlobalLock(mem))) {}
  ~TGlobalLock() {
    if (FData) GlobalUnlock(FMem);
  }
  TGlobalLock(const TGlobalLock&) = delete;
  TGlobalLock& operator=(const TGlobalLock&) = delete;
  T* Get() const { return FData; }

 private:
  HGLOBAL FMem;
  T* FData;
};

}  // namespace tavrin::win32
