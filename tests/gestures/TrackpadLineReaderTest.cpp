// The helper's lines as the application reads them: decoding and splitting.
#include <gtest/gtest.h>

#include "gestures/TrackpadFrameDecoder.h"
#include "gestures/TrackpadLineReader.h"

namespace velkor {
namespace {

using trackpad_message::Frame;
using trackpad_message::Invalid;
using trackpad_message::Ready;

// Builds a contacts message whose ids run from 0 to count - 1, so they are distinct and the
// coordinates are in range. Only the number of contacts can make the decoder refuse it.
std::string contactsLine(int count) {
  std::string line = "{\"contacts\":[";
  for (int i = 0; i < count; ++i) line += (i ? "," : "") + ("{\"id\":" + std::to_string(i) + ",\"x\":0.5,\"y\":0.5}");
  return line + "]}";
}

// Each row compares the whole optional, so a refusal must be nullopt and an accepted line must
// match field by field. Ids are judged by numeric value and not by spelling: 3 and 3.0e0 collide,
// -4.0 is the integer -4, while 2.5 and 2147483648 (one past the 32-bit signed maximum) are
// refused.
TEST(TrackpadFrameDecoderTest, AcceptsWhatTheHelperWritesAndNothingElse) {
  struct Row {
    std::string line;
    std::optional<TrackpadInputMessage> expected;
  };
  const std::vector<Row> rows = {
      {R"({"ready":true})", Ready{}},
      {R"({"invalid":true})", Invalid{}},
      {R"({"contacts":[]})", Frame{}},
      {" { \"ready\" : true } \r", Ready{}},
      {R"({"contacts":[{"id":3,"x":0,"y":1},{"id":3.0e0,"x":1,"y":0}]})", std::nullopt},  // repeated id
      {R"({"contacts":[{"id":3,"x":0,"y":1},{"id":-4.0,"x":1,"y":0.25}]})",
       Frame{{{3, 0, 1, false}, {-4, 1, 0.25, false}}}},
      {R"({"ready":false})", std::nullopt},
      {R"({"ready":1})", std::nullopt},
      {R"({"ready":true,"x":1})", std::nullopt},
      {R"({"invalid":false})", std::nullopt},
      {R"({"contacts":[{"id":2.5,"x":0.5,"y":0.5}]})", std::nullopt},
      {R"({"contacts":[{"id":2147483648,"x":0.5,"y":0.5}]})", std::nullopt},
      {R"({"contacts":[{"id":true,"x":0.5,"y":0.5}]})", std::nullopt},
      {R"({"contacts":[{"id":1,"x":1.0000001,"y":0.5}]})", std::nullopt},
      {R"({"contacts":[{"id":1,"x":0.5,"y":"0.5"}]})", std::nullopt},
      {R"({"contacts":[{"id":1,"x":0.5,"y":0.5,"z":0}]})", std::nullopt},
      {R"({"contacts":{}})", std::nullopt},
      {R"({"ready":true}{"ready":true})", std::nullopt},
      {R"({"ready":true,"ready":true})", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {contactsLine(21), std::nullopt},
      {" " + std::string(2048, ' ') + R"({"ready":true})", std::nullopt},  // over 2,048 bytes
  };
  for (const auto& row : rows) {
    // Clipped to 80 characters because one row is more than 2,048 bytes long.
    SCOPED_TRACE(row.line.substr(0, 80));
    EXPECT_EQ(TrackpadFrameDecoder::decode(row.line), row.expected);
  }
  // The accepted side of the limit: 20 contacts decode, while the table expects 21 to be refused.
  auto twenty = TrackpadFrameDecoder::decode(contactsLine(20));
  ASSERT_TRUE(twenty);
  EXPECT_EQ(std::get<Frame>(*twenty).contacts.size(), 20u);
}

// The first chunk ends inside the third line, right after its id, so the reader has to keep that
// tail and join it to the next chunk. The second chunk ends in "\r\n", and the carriage return
// must not spoil the decode.
TEST(TrackpadLineReaderTest, SplitsLinesAcrossChunksInOrder) {
  TrackpadLineReader reader;
  auto first = reader.feed("{\"ready\":true}\n{\"contacts\":[]}\n{\"contacts\":[{\"id\":1,");
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(first.messages, (std::vector<TrackpadInputMessage>{Ready{}, Frame{}}));
  auto second = reader.feed("\"x\":0.5,\"y\":0.25}]}\r\n");
  EXPECT_FALSE(second.failed);
  EXPECT_EQ(second.messages, (std::vector<TrackpadInputMessage>{Frame{{{1, 0.5, 0.25, false}}}}));
}

// The delivered count covers the good lines ahead of the bad one. In the last row a valid contacts
// line follows the bad line, yet only the ready message comes out: reading stops at the first
// failure.
TEST(TrackpadLineReaderTest, RefusesOutOfOrderOrBadLines) {
  struct Row {
    const char* name;
    std::string chunk;
    std::size_t delivered;
  };
  const std::vector<Row> rows = {
      {"contacts before ready", "{\"contacts\":[]}\n", 0},
      {"invalid before ready", "{\"invalid\":true}\n", 0},
      {"a second ready line", "{\"ready\":true}\n{\"ready\":true}\n", 1},
      {"an empty line", "{\"ready\":true}\n\n", 1},
      {"a line that does not decode", "{\"ready\":true}\n{\"ready\":1}\n{\"contacts\":[]}\n", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TrackpadLineReader reader;
    auto outcome = reader.feed(row.chunk);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.messages.size(), row.delivered);
    // Failure sticks: a line that would be fine after a ready line is still refused by the same
    // reader.
    EXPECT_TRUE(reader.feed("{\"contacts\":[]}\n").failed);
  }
}

// A long read made of whole lines is fine; only an unsplit rest over 8,192 bytes fails.
TEST(TrackpadLineReaderTest, LimitsOnlyTheUnsplitRest) {
  // One line of three contacts takes 90 bytes with its newline, so passing three times 8,192 bytes
  // needs about 273 lines, well above the 100 messages asked for below.
  std::string many = "{\"ready\":true}\n";
  while (many.size() <= 3 * TrackpadLineReader::maxPendingBytes) many += contactsLine(3) + "\n";
  TrackpadLineReader whole;
  auto outcome = whole.feed(many);
  EXPECT_FALSE(outcome.failed);
  EXPECT_GT(outcome.messages.size(), 100u);

  TrackpadLineReader partial;
  // The ready line is consumed first, leaving exactly 8,192 pending blanks, which is still
  // allowed. The single blank fed next makes 8,193 and fails.
  EXPECT_FALSE(partial.feed("{\"ready\":true}\n" + std::string(8192, ' ')).failed);
  EXPECT_TRUE(partial.feed(" ").failed);
}

}  // namespace
}  // namespace velkor
