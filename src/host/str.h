// str.h - fixed-capacity text: the length-limited strings of the system, never on the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// Str<N> holds at most N bytes of code page 437 text. Every operation that
// would make it longer cuts the text at N, as the system's strings are cut.
template <std::size_t N>
class Str {
 public:
  static constexpr std::size_t Capacity = N;

  constexpr Str() = default;
  Str(std::string_view s) { assign(s); }        // NOLINT: implicit on purpose
  Str(const char* s) { assign(std::string_view(s)); }  // NOLINT
  template <std::size_t M>
  Str(const Str<M>& o) { assign(o.view()); }     // NOLINT

  Str& assign(std::string_view s) {
    len_ = std::min(s.size(), N);
    // An empty view may have no data at all: nothing to move.
    if (len_ != 0) std::memmove(buf_, s.data(), len_);
    buf_[len_] = '\0';
    return *this;
  }
  Str& operator=(std::string_view s) { return assign(s); }
  Str& operator=(const char* s) { return assign(std::string_view(s)); }
  template <std::size_t M>
  Str& operator=(const Str<M>& o) {
    if constexpr (M == N) {
      if (&o == this) return *this;
    }
    return assign(o.view());
  }

  Str& append(std::string_view s) {
    std::size_t n = std::min(s.size(), N - len_);
    std::memmove(buf_ + len_, s.data(), n);
    len_ += n;
    buf_[len_] = '\0';
    return *this;
  }
  Str& append(std::size_t count, char c) {
    std::size_t n = std::min(count, N - len_);
    std::memset(buf_ + len_, static_cast<unsigned char>(c), n);
    len_ += n;
    buf_[len_] = '\0';
    return *this;
  }
  Str& push_back(char c) { return append(std::string_view(&c, 1)); }
  Str& operator+=(std::string_view s) { return append(s); }
  Str& operator+=(char c) { return push_back(c); }
  template <std::size_t M>
  Str& operator+=(const Str<M>& s) { return append(s.view()); }

  // Cut to at most n bytes.
  void cut(std::size_t n) {
    if (n < len_) {
      len_ = n;
      buf_[len_] = '\0';
    }
  }
  void clear() { cut(0); }
  void pop_back() {
    if (len_ > 0) cut(len_ - 1);
  }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* c_str() const { return buf_; }
  const char* data() const { return buf_; }
  char* data() { return buf_; }
  std::string_view view() const { return {buf_, len_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  char& operator[](std::size_t i) { return buf_[i]; }
  char operator[](std::size_t i) const { return buf_[i]; }
  char back() const { return len_ ? buf_[len_ - 1] : '\0'; }
  char front() const { return len_ ? buf_[0] : '\0'; }
  const char* begin() const { return buf_; }
  const char* end() const { return buf_ + len_; }

  // Sets the length directly after the caller has filled data() (at most N).
  void SetSize(std::size_t n) {
    len_ = std::min(n, N);
    buf_[len_] = '\0';
  }

  friend bool operator==(const Str& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const Str& a, const Str<M>& b) { return a.view() == b.view(); }

 private:
  std::size_t len_ = 0;
  char buf_[N + 1] = {};
};

// Concatenation keeps the left operand's capacity.
template <std::size_t N>
Str<N> operator+(Str<N> a, std::string_view b) { return a.append(b); }
template <std::size_t N>
Str<N> operator+(Str<N> a, char b) { return a.push_back(b); }
template <std::size_t N, std::size_t M>
Str<N> operator+(Str<N> a, const Str<M>& b) { return a.append(b.view()); }

// The common sizes of the system.
using Text = Str<255>;    // data lines, message texts
using PathText = Str<255>;   // file and directory names (held to 255 on Linux)
using Line79 = Str<79>;   // texts limited to 79
