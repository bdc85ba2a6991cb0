#include "search/DocumentUrl.h"

#include <vector>

#include "foundation/PercentEncoding.h"

namespace velkor {

std::optional<DocumentUrl> DocumentUrl::parse(std::string_view text) {
  DocumentUrl url;
  std::string_view rest = text;

  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    if (!PercentEncoding::wellFormedComponent(*url.fragment, ":@/?")) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    if (!PercentEncoding::wellFormedComponent(*url.query, ":@/?")) return std::nullopt;
    rest = rest.substr(0, question);
  }

  std::size_t colon = rest.find(':');
  std::size_t slash = rest.find('/');
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
    std::string_view scheme = rest.substr(0, colon);
    if (PercentEncoding::isScheme(scheme)) {
      url.scheme = std::string(scheme);
      rest = rest.substr(colon + 1);
    }
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (!PercentEncoding::wellFormedComponent(authority, ":@[]")) return std::nullopt;
    url.authority = std::string(authority);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  if (!PercentEncoding::wellFormedComponent(rest, ":@/")) return std::nullopt;
  // A relative reference whose first segment holds a colon reads as a scheme.
  if (!url.scheme && !url.authority) {
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  }
  url.path = std::string(rest);
  return url;
}

DocumentUrl DocumentUrl::standardized() const {
  // remove_dot_segments of RFC 3986, section 5.2.4.
  std::string_view in = path;
  std::vector<std::string> segments;
  bool absolute = !in.empty() && in.front() == '/';
  bool trailingSlash = false;
  std::size_t i = absolute ? 1 : 0;
  while (i <= in.size()) {
    std::size_t end = in.find('/', i);
    if (end == std::string_view::npos) end = in.size();
    std::string_view segment = in.substr(i, end - i);
    bool last = end == in.size();
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      trailingSlash = last;
    } else {
      segments.emplace_back(segment);
      trailingSlash = false;
    }
    i = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t s = 0; s < segments.size(); ++s) {
    if (s > 0) out.push_back('/');
    out += segments[s];
  }
  if (trailingSlash && !out.empty() && out.back() != '/') out.push_back('/');
  DocumentUrl copy = *this;
  copy.path = out;
  return copy;
}

std::string DocumentUrl::absoluteString() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  if (authority) out += "//" + *authority;
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace velkor
