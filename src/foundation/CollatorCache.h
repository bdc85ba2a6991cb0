#pragma once
// ICU collators for "localized standard" ordering, one per locale, made once.
// Safe to share between threads: creation is serialised, comparisons use the
// collators through their const interface only.
#include <memory>
#include <string>
#include <string_view>

namespace velkor {

class CollatorCache {
 public:
  CollatorCache();
  ~CollatorCache();
  CollatorCache(const CollatorCache&) = delete;
  CollatorCache& operator=(const CollatorCache&) = delete;

  // -1, 0 or 1. Digit runs compare by value ("App 2" < "App 10"); letters compare
  // ignoring case and then accents first, case only breaks ties, so the order is
  // total yet "apple" sorts before "Banana". An empty locale means the root
  // (language-neutral) order; an unknown one falls back to it too.
  int compare(std::string_view a, std::string_view b, std::string_view locale);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkor
