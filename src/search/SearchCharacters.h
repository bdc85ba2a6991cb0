#pragma once
// Folded text as a sequence of user-perceived characters (grapheme clusters),
// each reduced to one 32-bit value so that matching compares integers.
//
// A cluster of one code point is stored as that code point (in NFC, so that
// canonically equivalent clusters compare equal). A cluster of several code
// points is stored as kMulti | n, where n indexes `clusters`, which holds its
// NFC code points; two such values are compared through their tables.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct SearchCharacterView;

struct SearchCharacters {
  static constexpr uint32_t kMulti = 0x80000000u;

  std::vector<uint32_t> values;
  std::vector<std::u32string> clusters;  // code points of the kMulti values

  std::size_t size() const { return values.size(); }
  bool empty() const { return values.empty(); }
  // The first code point of character i.
  char32_t firstCodePoint(std::size_t i) const {
    uint32_t v = values[i];
    return (v & kMulti) ? clusters[v & ~kMulti][0] : static_cast<char32_t>(v);
  }
  void append(const SearchCharacters& other, std::size_t i);
  SearchCharacterView view() const;
  SearchCharacterView view(std::size_t offset, std::size_t length) const;
};

// A slice of a SearchCharacters, what the matching routines work on.
struct SearchCharacterView {
  const uint32_t* values = nullptr;
  std::size_t size = 0;
  const std::vector<std::u32string>* clusters = nullptr;
};

inline bool sameCharacter(const SearchCharacterView& a, std::size_t i, const SearchCharacterView& b, std::size_t j) {
  uint32_t x = a.values[i];
  uint32_t y = b.values[j];
  if (((x | y) & SearchCharacters::kMulti) == 0) return x == y;
  if ((x & y & SearchCharacters::kMulti) == 0) return false;
  return (*a.clusters)[x & ~SearchCharacters::kMulti] == (*b.clusters)[y & ~SearchCharacters::kMulti];
}

// Splits UTF-8 text into characters. Holds one ICU break iterator, so one
// segmenter serves a whole index build; not for use from two threads at once.
class SearchSegmenter {
 public:
  SearchSegmenter();
  ~SearchSegmenter();
  SearchSegmenter(const SearchSegmenter&) = delete;
  SearchSegmenter& operator=(const SearchSegmenter&) = delete;

  SearchCharacters split(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkor
