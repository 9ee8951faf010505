// Memory that holds a secret kept out of the swap file where the system
// allows it (sodium_mlock): a guard over a buffer that does not move while
// it lives. The lock is advice: a system that refuses it changes nothing.
#pragma once

#include <sodium.h>

#include <cstddef>

namespace tavrin {

class TMemoryLock {
 public:
  TMemoryLock(void* data, std::size_t size) : FData(data), FSize(size) {
    FLocked = FSize > 0 && sodium_mlock(FData, FSize) == 0;
  }
  // sodium_munlock wipes the bytes too: the buffer's owner is done with them.
  ~TMemoryLock() {
    if (FLocked) sodium_munlock(FData, FSize);
  }
  TMemoryLock(const TMemoryLock&) = delete;
  TMemoryLock& operator=(const TMemoryLock&) = delete;

 private:
  void* FData;
  std::size_t FSize;
  bool FLocked;
};

}  // namespace tavrin
