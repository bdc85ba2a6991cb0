// Requests decode only in their exact forms; replies carry exactly their members.
#include <gtest/gtest.h>

#include "window_commands/WindowCommandProtocol.h"

namespace velkor {
namespace {

namespace P = WindowCommandProtocol;
// Kept in upper case because the encoded reply is compared with it character by character.
const std::string token = "0E3F7A5C-1B2D-4C6E-8F90-A1B2C3D4E5F6";

TEST(WindowCommandProtocol, Requests) {
  auto uuid = *Uuid::parse(token);
  EXPECT_EQ(P::parse({{"command", "list"}}), WindowCommandRequest(WindowCommandList{}));
  EXPECT_EQ(P::parse({{"command", "list"}, {"cursor", token}}), WindowCommandRequest(WindowCommandListPage{uuid}));
  std::string lower = token, mixed = token;
  for (auto& c : lower) c = static_cast<char>(std::tolower(c));
  // The token begins with "0E", so this changes its first digit and names a different UUID. That
  // is why only the acceptance of `mixed` is checked below, not its value.
  mixed[0] = 'e';
  mixed[1] = 'E';
  EXPECT_EQ(P::parse({{"command", "focus"}, {"id", lower}}), WindowCommandRequest(WindowCommandFocus{uuid}));
  EXPECT_EQ(P::parse({{"command", "focus"}, {"id", token}}), WindowCommandRequest(WindowCommandFocus{uuid}));
  EXPECT_TRUE(P::parse({{"command", "focus"}, {"id", mixed}}));
  // A null cursor is not the same as no cursor, and an unknown member spoils a request that is
  // otherwise right. Ids with braces, a leading space or no dashes are refused as well.
  for (const Json& bad :
       {Json::object(), Json{{"command", "List"}}, Json{{"command", "list"}, {"cursor", nullptr}},
        Json{{"command", "list"}, {"cursor", 3}}, Json{{"command", "list"}, {"extra", "x"}},
        Json{{"command", "focus"}, {"token", token}}, Json{{"command", "focus"}, {"id", "{" + token + "}"}},
        Json{{"command", "focus"}, {"id", " " + token}},
        Json{{"command", "focus"}, {"id", "0E3F7A5C1B2D4C6E8F90A1B2C3D4E5F6"}}, Json{{"command", 1}}, Json::array()}) {
    EXPECT_FALSE(P::parse(bad)) << bad.dump();
  }
}

TEST(WindowCommandProtocol, Replies) {
  WindowCommandWindowEntry entry;
  entry.token = *Uuid::parse(token);
  entry.title = std::string(300, 't');
  Json encoded = P::encode(entry);
  // All nine members are there even for an entry that is nearly empty: unknown values are sent as
  // null, and a missing application name becomes "Application".
  EXPECT_EQ(encoded.size(), 9u);
  EXPECT_EQ(encoded["app"], "Application");
  EXPECT_TRUE(encoded["bundleIdentifier"].is_null());
  EXPECT_TRUE(encoded["windowIdentifier"].is_null());
  EXPECT_TRUE(encoded["minimized"].is_null());
  // The title of 300 characters is cut to 256.
  EXPECT_EQ(encoded["title"].get<std::string>().size(), 256u);
  EXPECT_EQ(encoded["id"], token);
  WindowCommandListReply last;
  Json page = P::encode(last);
  EXPECT_EQ(page.size(), 4u);
  // The last page still carries `nextCursor`, as null, so a client can tell the end of a listing
  // from a malformed reply.
  EXPECT_TRUE(page.contains("nextCursor") && page["nextCursor"].is_null());
  EXPECT_EQ(P::focusedReply(), (Json{{"status", "focused"}}));
  EXPECT_EQ(P::errorReply(WindowCommandTexts::invalidCommand), (Json{{"error", "Invalid command."}}));
  // Scalars, not bytes: a family emoji (several scalars) may be cut inside.
  EXPECT_EQ(P::firstScalars("a\xC3\xA9"
                            "b",
                            2),
            "a\xC3\xA9");
  // The first scalar takes four bytes; the joiner and the second person after it are dropped. In
  // the check above, the literal is split before "b" because b is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_EQ(P::firstScalars("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 1), "\xF0\x9F\x91\xA8");
}

}  // namespace
}  // namespace velkor
