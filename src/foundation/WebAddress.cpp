#include "foundation/WebAddress.h"

#include <algorithm>
#include <cctype>

#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"

namespace velkor {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool validHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!isHex(c) && c != ':' && c != '.' && !isAlpha(c)) return false;
    return true;
  }
  return PercentEncoding::wellFormedComponent(host, "");
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !PercentEncoding::isScheme(text.substr(0, colon))) return std::nullopt;
  WebAddress address;
  address.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!PercentEncoding::wellFormedComponent(fragment, ":@/?")) return std::nullopt;
    address.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!PercentEncoding::wellFormedComponent(query, ":@/?")) return std::nullopt;
    address.query = std::string(query);
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view user = authority.substr(0, at);
      if (!PercentEncoding::wellFormedComponent(user, ":")) return std::nullopt;
      address.userInfo = std::string(user);
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    const size_t portColon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
      std::string_view port = authority.substr(portColon + 1);
      for (char c : port)
        if (!isDigit(c)) return std::nullopt;
      address.port = std::string(port);
      host = authority.substr(0, portColon);
    }
    if (!validHost(host)) return std::nullopt;
    address.host = std::string(host);
  }
  if (!PercentEncoding::wellFormedComponent(rest, ":@/")) return std::nullopt;
  address.path = std::string(rest);
  return address;
}

WebAddress WebAddress::forLocalFile(std::string_view absolutePath) {
  WebAddress address;
  address.scheme = "file";
  address.host = "";
  address.path = PercentEncoding::encoded(absolutePath, "!$&'()*+,;=:@/");
  return address;
}

std::string WebAddress::text() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (userInfo) out += *userInfo + "@";
    out += *host;
    if (port) out += ":" + *port;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool WebAddress::isWebAddress() const {
  const std::string lower = Text::asciiLowercase(scheme);
  return (lower == "http" || lower == "https") && host && !host->empty();
}

std::optional<std::string> WebAddress::localFilePath() const {
  if (Text::asciiLowercase(scheme) != "file" || query || fragment) return std::nullopt;
  if (host && ((!host->empty() && Text::asciiLowercase(*host) != "localhost") || userInfo || port)) {
    return std::nullopt;
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  auto decoded = PercentEncoding::decoded(path);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  // An escaped "/" would join two names into one path segment or split one.
  if (std::count(path.begin(), path.end(), '/') != std::count(decoded->begin(), decoded->end(), '/')) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace velkor
