// operator new and delete of the test build that scans freed memory: new
// takes malloc's blocks, so that delete knows each block's size; delete
// searches the block for the marker's forms, counts a hit, and zeroes the
// block, so that a later block in the same memory is not counted for it.
#include "secrets/freed_scan.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#include <unistd.h>
#define TAVRIN_SCAN_TRACE 1
#endif

namespace tavrin::testing {
namespace {

constexpr size_t kMostForms = 8;
constexpr size_t kMostFormBytes = 64;

struct TForm {
  char Bytes[kMostFormBytes];
  size_t Size = 0;
};

TForm gForms[kMostForms];
size_t gFormCount = 0;
std::atomic<bool> gArmed{false};
std::atomic<size_t> gHits{0};

size_t BlockSize(void* p) {
#ifdef _WIN32
  return _msize(p);
#else
  return malloc_usable_size(p);
#endif
}

bool Holds(const char* data, size_t size, const TForm& form) {
  if (form.Size == 0 || size < form.Size) return false;
  const char first = form.Bytes[0];
  for (const char* at = data; at + form.Size <= data + size;) {
    const void* found = std::memchr(at, first, static_cast<size_t>(data + size - at) - form.Size + 1);
    if (!found) return false;
    at = static_cast<const char*>(found);
    if (std::memcmp(at, form.Bytes, form.Size) == 0) return true;
    ++at;
  }
  return false;
}

// Where a hit was freed, for the one who must find the copy (TAVRIN_SCAN_TRACE
// set): written without allocating, as delete runs.
void Trace(size_t form) {
#ifdef TAVRIN_SCAN_TRACE
  static const bool wanted = std::getenv("TAVRIN_SCAN_TRACE") != nullptr;
  if (!wanted) return;
  void* frames[24];
  const int n = backtrace(frames, 24);
  char line[] = "-- freed holding form 0 of the marker:\n";
  *std::strchr(line, '0') = static_cast<char>('0' + form);
  (void)!write(2, line, sizeof line - 1);
  backtrace_symbols_fd(frames, n, 2);
#else
  (void)form;
#endif
}

void Scan(void* p) {
  if (!p || !gArmed.load(std::memory_order_acquire)) return;
  const size_t size = BlockSize(p);
  const auto* data = static_cast<const char*>(p);
  for (size_t i = 0; i < gFormCount; ++i)
    if (Holds(data, size, gForms[i])) {
      ++gHits;
      Trace(i);
      break;
    }
  std::memset(p, 0, size);
}

void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void ArmFreedScan(std::initializer_list<std::string_view> forms) {
  gArmed = false;
  gFormCount = 0;
  for (const std::string_view f : forms) {
    if (gFormCount == kMostForms || f.size() > kMostFormBytes) std::abort();
    std::memcpy(gForms[gFormCount].Bytes, f.data(), f.size());
    gForms[gFormCount++].Size = f.size();
  }
  gHits = 0;
  gArmed.store(true, std::memory_order_release);
}

size_t DisarmFreedScan() {
  gArmed = false;
  return gHits.load();
}

}  // namespace tavrin::testing

using tavrin::testing::Allocate;
using tavrin::testing::Scan;

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Scan(p);
  std::free(p);
}
