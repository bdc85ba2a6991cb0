/*
 * Compares UTF-8 strings by a locale's rules through ICU. compare() gets its collator from
 * collatorFor, which builds it on first use and keeps it in a map guarded by a mutex; the
 * comparison itself runs after that mutex is released. ICU failures are thrown as
 * std::runtime_error.
 */
#include "foundation/CollatorCache.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace velkor {

struct CollatorCache::Impl {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a string. Entries are never erased,
  // so the references handed out last as long as the cache.
  std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;

  const icu::Collator& collatorFor(std::string_view locale) {
    std::lock_guard lock(mutex);
    auto it = collators.find(locale);
    if (it != collators.end()) return *it->second;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icuLocale = locale.empty() ? icu::Locale::getRoot() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale, status));
    if (U_FAILURE(status) || !collator) {
      throw std::runtime_error(std::string("ICU collator unavailable: ") + u_errorName(status));
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::TERTIARY);
    if (U_FAILURE(status)) {
      throw std::runtime_error(std::string("ICU collator setup failed: ") + u_errorName(status));
    }
    // Stored only once set up, so a throw above leaves no entry and the next call tries again.
    auto& stored = collators[std::string(locale)];
    stored = std::move(collator);
    return *stored;
  }
};

CollatorCache::CollatorCache() : impl_(std::make_unique<Impl>()) {}
CollatorCache::~CollatorCache() = default;

int CollatorCache::compare(std::string_view a, std::string_view b, std::string_view locale) {
  const icu::Collator& collator = impl_->collatorFor(locale);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result = collator.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU compare failed: ") + u_errorName(status));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace velkor
