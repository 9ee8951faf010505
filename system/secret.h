// Memory that wipes itself: the one way this program holds a key, a key
// schedule, a passphrase, a plain text or a decrypted text. Every block is
// overwritten before it goes back to the heap, on every path out: the
// owner's end, a reallocation while growing, a move's empty source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavrin {

// Overwrites size bytes at data with zeros at memset's speed; the empty
// statement after it tells the compiler the zeros may be read, so that it
// never drops them as stores to memory about to be freed.
inline void Wipe(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Wipes an object of the caller's (a buffer on the stack, a struct holding
// a secret) when the scope ends, however it ends.
class TWipeAtEnd {
 public:
  TWipeAtEnd(void* data, std::size_t size) noexcept : FData(data), FSize(size) {}
  ~TWipeAtEnd() { Wipe(FData, FSize); }
  TWipeAtEnd(const TWipeAtEnd&) = delete;
  TWipeAtEnd& operator=(const TWipeAtEnd&) = delete;

 private:
  void* FData;
  std::size_t FSize;
};

// An allocator whose blocks are wiped before they are freed: a container
// that grows wipes the block it leaves behind.
template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    Wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

using TSecretBytes = std::vector<uint8_t, TWipingAllocator<uint8_t>>;

// A string for secret text. Its short-string buffer lives inside the
// object, where the allocator never sees it: the destructor wipes that too.
class TSecretString : public std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>> {
  using Base = std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>;

 public:
  using Base::Base;
  TSecretString() = default;
  TSecretString(const TSecretString&) = default;
  TSecretString(TSecretString&& other) noexcept : Base(std::move(other)) { other.WipeAll(); }
  explicit TSecretString(std::string_view text) : Base(text.data(), text.size()) {}
  // A copy of plain text becomes a secret; never the other way round
  // without saying so (Plain).
  TSecretString(const std::string& text) : Base(text.data(), text.size()) {}
  // What the string's own operations give (a + b): a secret again, the
  // short-string buffer it leaves wiped.
  TSecretString(Base&& text) noexcept : Base(std::move(text)) { Wipe(text.data(), text.capacity()); }
  TSecretString& operator=(const TSecretString&) = default;
  TSecretString& operator=(TSecretString&& other) noexcept {
    if (this != &other) {
      WipeAll();
      Base::operator=(std::move(other));
      other.WipeAll();
    }
    return *this;
  }
  ~TSecretString() { WipeAll(); }

  std::string_view View() const noexcept { return {data(), size()}; }
  // A copy for what is no secret, or leaves for the system (a path).
  std::string Plain() const { return std::string(View()); }
  // Empties the string and wipes what it held, keeping its block.
  void WipeAll() noexcept {
    Wipe(data(), capacity());
    clear();
  }
};

// A key of fixed size, wiped when it goes.
template <std::size_t N>
struct TSecretArray {
  uint8_t Bytes[N] = {};
  TSecretArray() = default;
  TSecretArray(const TSecretArray&) = default;
  TSecretArray& operator=(const TSecretArray&) = default;
  ~TSecretArray() { Wipe(Bytes, N); }
  static constexpr std::size_t Size() { return N; }
  uint8_t* data() { return Bytes; }
  const uint8_t* data() const { return Bytes; }
};

// Any plain value that holds a secret (a hash state, a key schedule),
// wiped when it goes.
template <class T>
struct TWiped {
  static_assert(std::is_trivially_copyable_v<T>);
  T Value{};
  TWiped() = default;
  TWiped(const TWiped&) = delete;
  TWiped& operator=(const TWiped&) = delete;
  ~TWiped() { Wipe(&Value, sizeof(T)); }
};

// Secret text compares with plain text by its characters (the library's
// own comparisons want one allocator on both sides).
inline bool operator==(const TSecretString& a, const TSecretString& b) noexcept { return a.View() == b.View(); }
inline bool operator==(const TSecretString& a, std::string_view b) noexcept { return a.View() == b; }
inline bool operator==(const TSecretString& a, const char* b) noexcept { return a.View() == b; }
inline bool operator==(const TSecretString& a, const std::string& b) noexcept { return a.View() == b; }

}  // namespace tavrin
