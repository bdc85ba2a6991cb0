#include "search/SearchCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace velkor {

namespace {

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

void SearchCharacters::append(const SearchCharacters& other, std::size_t i) {
  uint32_t v = other.values[i];
  if (v & kMulti) {
    clusters.push_back(other.clusters[v & ~kMulti]);
    values.push_back(kMulti | static_cast<uint32_t>(clusters.size() - 1));
  } else {
    values.push_back(v);
  }
}

SearchCharacterView SearchCharacters::view() const { return {values.data(), values.size(), &clusters}; }

SearchCharacterView SearchCharacters::view(std::size_t offset, std::size_t length) const {
  return {values.data() + offset, length, &clusters};
}

struct SearchSegmenter::Impl {
  std::unique_ptr<icu::BreakIterator> breaks;
  const icu::Normalizer2* nfc = nullptr;
};

SearchSegmenter::SearchSegmenter() : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->breaks.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  check(status, "ICU grapheme breaks");
  impl_->nfc = icu::Normalizer2::getNFCInstance(status);
  check(status, "ICU NFC data");
}

SearchSegmenter::~SearchSegmenter() = default;

SearchCharacters SearchSegmenter::split(std::string_view text) {
  SearchCharacters out;
  if (isAscii(text)) {
    // Every ASCII byte is a character of its own, except CR LF, which is one.
    out.values.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        out.clusters.push_back(U"\r\n");
        out.values.push_back(SearchCharacters::kMulti | static_cast<uint32_t>(out.clusters.size() - 1));
        ++i;
      } else {
        out.values.push_back(static_cast<unsigned char>(text[i]));
      }
    }
    return out;
  }

  UErrorCode status = U_ZERO_ERROR;
  UText* raw = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> utext(raw, &utext_close);
  check(status, "ICU UText");
  impl_->breaks->setText(utext.get(), status);
  check(status, "ICU grapheme breaks");

  int32_t start = 0;
  for (int32_t end = impl_->breaks->next(); end != icu::BreakIterator::DONE; end = impl_->breaks->next()) {
    icu::UnicodeString cluster = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, end - start));
    // Compare clusters in their composed form: "é" and "e\u0301" are one character.
    if (!impl_->nfc->isNormalized(cluster, status)) {
      status = U_ZERO_ERROR;
      cluster = impl_->nfc->normalize(cluster, status);
    }
    check(status, "ICU normalize");
    std::u32string points;
    for (int32_t i = 0; i < cluster.length();) {
      UChar32 c = cluster.char32At(i);
      points.push_back(static_cast<char32_t>(c));
      i += U16_LENGTH(c);
    }
    if (points.size() == 1) {
      out.values.push_back(static_cast<uint32_t>(points[0]));
    } else {
      out.clusters.push_back(std::move(points));
      out.values.push_back(SearchCharacters::kMulti | static_cast<uint32_t>(out.clusters.size() - 1));
    }
    start = end;
  }
  return out;
}

}  // namespace velkor
