// ShortString: a string of fixed capacity N (at most 255) held by value, as
// the program's texts are. Storing a longer value keeps its first N
// characters, silently. Characters are code page 437 bytes and compare as
// unsigned bytes; a shorter text that is a prefix of a longer one is smaller.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a ShortString holds at most 255 characters");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { Assign(text); }
  constexpr ShortString(const char* text) { Assign(std::string_view(text)); }
  constexpr ShortString(const std::string& text) { Assign(std::string_view(text)); }
  template <std::size_t M>
  constexpr ShortString(const ShortString<M>& other) {
    Assign(other.view());
  }

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, chars_.data());
  }

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  static constexpr std::size_t capacity() { return N; }
  constexpr const char* data() const { return chars_.data(); }
  constexpr std::string_view view() const {
    // The length never passes the capacity; saying so keeps the compiler's
    // bounds analysis from seeing copies of up to 255 bytes.
    if (length_ > N) __builtin_unreachable();
    return {chars_.data(), length_};
  }
  constexpr operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

  // 0-based access; the program's 1-based positions are written as [i - 1].
  constexpr char operator[](std::size_t i) const { return chars_[i]; }
  constexpr char& operator[](std::size_t i) { return chars_[i]; }
  constexpr char front() const { return chars_[0]; }
  constexpr char back() const { return chars_[length_ - 1]; }

  constexpr void clear() { length_ = 0; }
  constexpr void push_back(char c) {
    if (length_ < N) chars_[length_++] = c;
  }
  constexpr void pop_back() {
    if (length_ > 0) --length_;
  }
  constexpr void append(std::string_view text) {
    std::size_t room = N - length_;
    std::size_t count = std::min(room, text.size());
    std::copy_n(text.data(), count, chars_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + count);
  }
  constexpr ShortString& operator+=(std::string_view text) {
    append(text);
    return *this;
  }
  constexpr ShortString& operator+=(char c) {
    push_back(c);
    return *this;
  }
  // Keeps the first `count` characters.
  constexpr void resize(std::size_t count) { length_ = static_cast<std::uint8_t>(std::min(count, size())); }
  // Deletes `count` characters from 0-based position `at`.
  constexpr void erase(std::size_t at, std::size_t count) {
    if (at >= length_) return;
    count = std::min(count, length_ - at);
    std::copy(chars_.data() + at + count, chars_.data() + length_, chars_.data() + at);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }

  constexpr bool contains(std::string_view text) const { return view().find(text) != std::string_view::npos; }
  constexpr bool contains(char c) const { return view().find(c) != std::string_view::npos; }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

// Byte-wise comparison on unsigned character codes.
inline int CompareText(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <std::size_t N, std::size_t M>
constexpr bool operator==(const ShortString<N>& a, const ShortString<M>& b) {
  return a.view() == b.view();
}
template <std::size_t N>
constexpr bool operator==(const ShortString<N>& a, std::string_view b) {
  return a.view() == b;
}
template <std::size_t N>
constexpr bool operator==(const ShortString<N>& a, const char* b) {
  return a.view() == std::string_view(b);
}
template <std::size_t N, std::size_t M>
bool operator<(const ShortString<N>& a, const ShortString<M>& b) {
  return CompareText(a.view(), b.view()) < 0;
}

// Texts of the whole program: lines (255), paths (79), DOS names (12).
using Text = ShortString<255>;
using PathText = ShortString<79>;
using NameText = ShortString<12>;

// Concatenation yields a full-length text, cut at 255 characters.
template <std::size_t N>
Text operator+(const ShortString<N>& a, std::string_view b) {
  Text result(a.view());
  result.append(b);
  return result;
}
template <std::size_t N>
Text operator+(const ShortString<N>& a, char b) {
  Text result(a.view());
  result.push_back(b);
  return result;
}
template <std::size_t N>
Text operator+(std::string_view a, const ShortString<N>& b) {
  Text result(a);
  result.append(b.view());
  return result;
}
template <std::size_t N>
Text operator+(const char* a, const ShortString<N>& b) {
  return std::string_view(a) + b;
}
template <std::size_t N, std::size_t M>
Text operator+(const ShortString<N>& a, const ShortString<M>& b) {
  return a + b.view();
}

}  // namespace text
