/*
 * Keeps a query's chosen document in the preferences and finds the one window that shows it again.
 * Nothing is cached here: choice and remember both rebuild the list through records, which checks
 * the stored elements anew, so a write also drops elements that no longer pass.
 * SearchDocumentChoice::make normalizes both stored records and live windows, which is why the
 * matcher can compare them with plain equality. remember reads, changes and rewrites the whole
 * array, so two overlapping calls could lose a record.
 */
#include "search/SearchDocumentHistory.h"

#include <set>

#include "foundation/Text.h"
#include "foundation/WebAddress.h"
#include "search/SearchChoiceQuery.h"

namespace velkor {

namespace {

constexpr std::size_t kBundleLimit = 256;
constexpr std::size_t kDocumentLimit = 8192;

std::string trimmedLowercased(std::string_view text) {
  std::u32string points = Text::toUtf32(text);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && Text::isWhitespace(points[begin])) ++begin;
  while (end > begin && Text::isWhitespace(points[end - 1])) --end;
  return Text::lowercase(Text::fromUtf32(std::u32string_view(points).substr(begin, end - begin)));
}

const std::string* stringEntry(const PreferenceValue::Dictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return nullptr;
  return found->second.getIf<std::string>();
}

}  // namespace

std::optional<SearchDocumentChoice> SearchDocumentChoice::make(std::string_view bundle, const DocumentUrl& document) {
  std::string cleaned = trimmedLowercased(bundle);
  // The length is taken after trimming and lowercasing, in bytes and not in characters.
  if (cleaned.empty() || cleaned.size() > kBundleLimit) return std::nullopt;
  if (cleaned.find('\0') != std::string::npos) return std::nullopt;
  auto address = WebAddress::parse(document.absoluteString());
  if (!address || !address->localFilePath()) return std::nullopt;
  if (document.absoluteString().size() > kDocumentLimit) return std::nullopt;
  return SearchDocumentChoice{std::move(cleaned), document.standardized()};
}

SearchDocumentCandidate SearchDocumentCandidate::fromRow(const WindowItem& row) {
  SearchDocumentCandidate candidate;
  if (row.app) candidate.bundle = row.app->bundleIdentifier();
  if (row.document) candidate.document = DocumentUrl::parse(*row.document);
  candidate.inspectableWindow = row.window != nullptr && row.processIdentity.has_value() && !row.enumerationUnknown &&
                                row.app && !row.app->isTerminated();
  return candidate;
}

namespace SearchDocumentHistory {

std::vector<Record> records(const Preferences& preferences, const std::string& locale) {
  std::vector<Record> kept;
  auto stored = preferences.get(kSearchDocumentChoicesKey);
  if (!stored) return kept;
  const auto* array = stored->getIf<PreferenceValue::Array>();
  if (!array || array->size() > kStoredElementLimit) return kept;

  std::set<std::string> seen;
  // Walking from the newest element makes the first one seen for a query the deciding one. Only
  // accepted records count towards the limit, so skipped elements don't use up places.
  for (auto element = array->rbegin(); element != array->rend() && kept.size() < kRecordLimit; ++element) {
    const auto* dictionary = element->getIf<PreferenceValue::Dictionary>();
    if (!dictionary) continue;
    bool allStrings = true;
    // One value of another type, even under a key not read here, discards the element. This
    // happens before its query is marked as seen, so such an element doesn't hide an older one.
    for (const auto& [key, value] : *dictionary) allStrings = allStrings && value.getIf<std::string>();
    if (!allStrings) continue;
    const std::string* query = stringEntry(*dictionary, "query");
    if (!query) continue;
    // The stored query is normalized again in the present locale, because the caller's key is made
    // that way too. Stored queries that now fold to the same key count as one.
    auto key = SearchChoiceQuery::normalized(*query, locale);
    if (!key) continue;
    // The newest element of a query decides, valid or not.
    if (!seen.insert(*key).second) continue;
    const std::string* bundle = stringEntry(*dictionary, "bundle");
    const std::string* document = stringEntry(*dictionary, "document");
    if (!bundle || !document) continue;
    auto url = DocumentUrl::parse(*document);
    if (!url) continue;
    auto choice = SearchDocumentChoice::make(*bundle, *url);
    if (!choice) continue;
    kept.emplace_back(std::move(*key), std::move(*choice));
  }
  // The records were gathered newest first; reversing them restores the stored order, on which
  // remember relies when it drops from the front.
  return {kept.rbegin(), kept.rend()};
}

std::optional<SearchDocumentChoice> choice(std::string_view text, const Preferences& preferences,
                                           const std::string& locale) {
  auto key = SearchChoiceQuery::normalized(text, locale);
  if (!key) return std::nullopt;
  for (const auto& [query, stored] : records(preferences, locale)) {
    if (query == *key) return stored;
  }
  return std::nullopt;
}

void remember(const std::optional<SearchDocumentChoice>& choice, std::string_view text, Preferences& preferences,
              const std::string& locale) {
  auto key = SearchChoiceQuery::normalized(text, locale);
  if (!key) return;
  std::vector<Record> kept = records(preferences, locale);
  // Removing before appending moves a repeated query to the newest place and keeps its key unique.
  std::erase_if(kept, [&](const Record& record) { return record.first == *key; });
  if (choice) kept.emplace_back(*key, *choice);
  // Drops the oldest surplus: with 64 records kept and a new query added there are 65, so 65 - 64
  // = 1 goes from the front.
  if (kept.size() > kRecordLimit) kept.erase(kept.begin(), kept.end() - kRecordLimit);
  if (kept.empty()) {
    preferences.remove(kSearchDocumentChoicesKey);
    return;
  }
  PreferenceValue::Array array;
  for (const auto& [query, stored] : kept) {
    array.emplace_back(PreferenceValue::Dictionary{
        {"query", query}, {"bundle", stored.bundle}, {"document", stored.document.absoluteString()}});
  }
  preferences.set(kSearchDocumentChoicesKey, std::move(array));
}

}  // namespace SearchDocumentHistory

namespace SearchDocumentMatcher {

std::optional<std::size_t> unique(const SearchDocumentChoice& choice,
                                  const std::vector<SearchDocumentCandidate>& candidates) {
  std::vector<std::size_t> sameApplication;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& bundle = candidates[i].bundle;
    if (bundle && Text::lowercase(*bundle) == choice.bundle) sameApplication.push_back(i);
  }
  if (sameApplication.empty()) return std::nullopt;

  std::optional<std::size_t> found;
  std::size_t showing = 0;
  // The loop doesn't stop at the first match, since a later window can still spoil the answer by
  // being unreadable or by showing the same document. With two of three windows showing it,
  // showing ends at 2 and the result is none.
  for (std::size_t i : sameApplication) {
    const SearchDocumentCandidate& candidate = candidates[i];
    // This check must come before the dereference of the document below; the bundle is known to be
    // set because the first loop kept only candidates that have one.
    if (!candidate.inspectableWindow || !candidate.document) return std::nullopt;
    auto own = SearchDocumentChoice::make(*candidate.bundle, *candidate.document);
    // The history is trusted only while every window of the application shows a readable document.
    if (!own) return std::nullopt;
    if (*own == choice) {
      ++showing;
      found = i;
    }
  }
  if (showing != 1) return std::nullopt;
  return found;
}

}  // namespace SearchDocumentMatcher

}  // namespace velkor
