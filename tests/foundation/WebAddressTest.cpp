/*
 * Checks the two directions between file paths and file addresses: reading a path out of an
 * address, and building an address from a path. The reading test is mostly about refusal, as an
 * address that names more than a plain local path must give no path. The building test sends its
 * results back through the same reading helper, so the two directions have to agree byte for byte.
 */
#include "foundation/WebAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkor {
namespace {

std::optional<std::string> localFilePath(const std::string& text) {
  auto address = WebAddress::parse(text);
  // Text that does not parse and an address without a local path both end as nullopt, so the rows
  // below do not tell which step refused.
  return address ? address->localFilePath() : std::nullopt;
}

TEST(WebAddressTest, LocalFilePathTakesOnlyPlainLocalFileAddresses) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // A bare "?" or "#" is refused like a filled one, and so are an empty user and a port without a
  // host: the delimiter counts, not what follows it. Escapes are decoded to single bytes, so %ff
  // becomes 0xFF even though that is not valid UTF-8.
  const Case cases[] = {
      {"file:///a", "/a"},
      {"file://localhost/a", "/a"},
      {"file://LocalHost/a", "/a"},
      {"FILE:///a", "/a"},
      {"file:/a", "/a"},  // no authority at all
      {"file:///", "/"},
      {"file:///home/u/", "/home/u/"},
      {"file:///a%20b", "/a b"},
      {"file:///%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
      {"file:///a%2Eb", "/a.b"},
      {"file:///a%ffz", "/a\xFFz"},   // a file name is bytes, not text
      {"file:///a/../b", "/a/../b"},  // dot segments stay for the caller
      {"file:///a/%2E%2E/b", "/a/../b"},
      {"file://host/a", std::nullopt},
      {"file://127.0.0.1/a", std::nullopt},
      {"file://me@localhost/a", std::nullopt},
      {"file://@/a", std::nullopt},
      {"file://localhost:21/a", std::nullopt},
      {"file://:21/a", std::nullopt},
      {"file:a", std::nullopt},
      {"file:", std::nullopt},
      {"file://", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:///a?x=1", std::nullopt},
      {"file:///a?", std::nullopt},
      {"file:///a#top", std::nullopt},
      {"file:///a#", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a%2Fb", std::nullopt},  // one name cannot hold a "/"
      {"file:///a%2f..%2f..%2fetc", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a b", std::nullopt},
      {"file:///\xC3\xA9", std::nullopt},
      {"https://localhost/a", std::nullopt},
      {"/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(localFilePath(c.url), c.path) << c.url;
}

TEST(WebAddressTest, ForLocalFileEscapesWhatAPathSegmentCannotHold) {
  struct Case {
    const char* path;
    const char* url;
  };
  // "%" itself must become %25, or the reader would take "%d#" in the first row for a broken
  // escape. "/" stays as the separator, and non-ASCII bytes are escaped one by one with uppercase
  // digits: 0xC3 0xB6 gives %C3%B6.
  const Case cases[] = {
      {"/tmp/a b/c%d#e?f", "file:///tmp/a%20b/c%25d%23e%3Ff"},
      {"/home/\xC3\xB6", "file:///home/%C3%B6"},
      {"/", "file:///"},
      {"/home/u/", "file:///home/u/"},
      {"/a-b_c.d~e", "file:///a-b_c.d~e"},
      {"/a,b;c=d&e+f$g!h'i(j)k*l", "file:///a,b;c=d&e+f$g!h'i(j)k*l"},
      {"/a:b@c", "file:///a:b@c"},
      {"/a[b]{c}|d\\e^f`g\"h<i>j", "file:///a%5Bb%5D%7Bc%7D%7Cd%5Ce%5Ef%60g%22h%3Ci%3Ej"},
      {"/a\tb\x7F\xFF", "file:///a%09b%7F%FF"},
      {"/a/../b", "file:///a/../b"},
  };
  for (const auto& c : cases) {
    const auto address = WebAddress::forLocalFile(c.path);
    EXPECT_EQ(address.text(), c.url) << c.path;
    // The reader takes back what the builder wrote.
    EXPECT_EQ(localFilePath(address.text()), c.path) << c.path;
  }
}

}  // namespace
}  // namespace velkor
