// The helper's lines for one frame, and the touchpad decoder that makes frames.
#include <linux/input.h>

#include <gtest/gtest.h>

#include <cmath>

#include "trackpad_helper/TouchpadDecoder.h"
#include "trackpad_helper/TouchpadRecording.h"
#include "trackpad_helper/TrackpadLineFormat.h"

namespace velkor {
namespace {

// Formats one frame for the table below. `frameLine` is given a local buffer to work in, so its
// result is copied into a string before that buffer goes out of scope.
std::string line(const std::vector<ContactRecord>& records) {
  char buffer[TrackpadLineFormat::bufferBytes];
  return std::string(TrackpadLineFormat::frameLine(records.data(), static_cast<int32_t>(records.size()), buffer));
}

TEST(TrackpadLineFormatTest, OneLinePerFrame) {
  const std::string invalid(TrackpadLineFormat::invalidLine);
  struct Row {
    const char* name;
    std::vector<ContactRecord> records;
    std::string expected;
  };
  // State 1 does not count as touching, so twenty such records give an empty list. One record more
  // is refused although none of them touches: the limit applies to all records, not to the
  // touching ones.
  std::vector<ContactRecord> twenty(20, ContactRecord{1, 1, 0.5f, 0.5f});
  std::vector<ContactRecord> twentyOne(21, ContactRecord{1, 1, 0.5f, 0.5f});
  std::vector<ContactRecord> fourteen;
  // Each of these contacts takes 42 characters. Fourteen of them with 13 commas and the 16
  // characters around them make 617, so the line is too long although the number of records is
  // allowed.
  for (int i = 0; i < 14; ++i) fourteen.push_back({1000000 + i, 4, 0.1234567f, 0.7654321f});
  // States 3 and 4 are printed; 1, 2 and 7 are left out before their coordinates matter, which is
  // why a NaN in a record of state 7 does no harm. In a touching record a NaN, or the smallest
  // float above 1, spoils the whole line.
  const std::vector<Row> rows = {
      {"no records", {}, "{\"contacts\":[]}\n"},
      {"only non-touching records", {{1, 1, 0.5f, 0.5f}, {2, 7, 2.0f, NAN}}, "{\"contacts\":[]}\n"},
      {"three touching and one other, in order",
       {{3, 4, 0.25f, 0.5f}, {9, 2, 0.1f, 0.1f}, {4, 3, 1.0f, 0.0f}, {5, 4, 1.5e-05f, 0.1234567f}},
       "{\"contacts\":[{\"id\":3,\"x\":0.25,\"y\":0.5},{\"id\":4,\"x\":1,\"y\":0},{\"id\":5,\"x\":1.5e-05,\"y\":0."
       "1234567}]}\n"},
      {"x slightly above 1", {{1, 4, std::nextafter(1.0f, 2.0f), 0.5f}}, invalid},
      {"y not a number", {{1, 4, 0.5f, NAN}}, invalid},
      {"20 records, none touching", twenty, "{\"contacts\":[]}\n"},
      {"21 records", twentyOne, invalid},
      {"a line over 512 bytes", fourteen, invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(line(row.records), row.expected);
  }
  char buffer[TrackpadLineFormat::bufferBytes];
  EXPECT_EQ(TrackpadLineFormat::frameLine(nullptr, 2, buffer), TrackpadLineFormat::invalidLine);
  EXPECT_EQ(TrackpadLineFormat::frameLine(nullptr, -1, buffer), TrackpadLineFormat::invalidLine);
  // The two functions treat a bad count differently: `frameLine` answers with the invalid line,
  // while `showsTouch` says yes, so a frame that cannot be read is not mistaken for lifted
  // fingers.
  EXPECT_TRUE(TrackpadLineFormat::showsTouch(nullptr, -1));
  EXPECT_FALSE(TrackpadLineFormat::showsTouch(twenty.data(), 20));
}

TEST(TouchpadDecoderTest, SlotsBecomeNormalisedContacts) {
  // Four slots, x from 0 to 1000 and y from 100 to 600. The y range starts above zero on purpose:
  // a raw 100 must become 1.0 and a raw 600 must become 0.0, which fails if the minimum is not
  // subtracted.
  TouchpadDecoder decoder(4, {0, 1000}, {100, 600});
  // A finger already down when the device was opened.
  decoder.setSlot(2, SlotState{77, 250, 100, 0, 0});
  auto frame = decoder.frame();
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].identifier, 77);
  EXPECT_FLOAT_EQ(frame[0].x, 0.25f);
  EXPECT_FLOAT_EQ(frame[0].y, 1.0f);  // top of the pad: origin is bottom left

  // Slot 0 gets a finger beyond the x range, slot 1 one with a distance above zero, which makes it
  // hover, and slot 2 loses the finger seeded above. Position and id events carry no slot of their
  // own; they belong to the slot named last.
  const std::vector<input_event> events = {
      {{}, EV_ABS, ABS_MT_SLOT, 0},         {{}, EV_ABS, ABS_MT_TRACKING_ID, 5}, {{}, EV_ABS, ABS_MT_POSITION_X, 2000},
      {{}, EV_ABS, ABS_MT_POSITION_Y, 600}, {{}, EV_ABS, ABS_MT_SLOT, 1},        {{}, EV_ABS, ABS_MT_TRACKING_ID, 6},
      {{}, EV_ABS, ABS_MT_DISTANCE, 1},     {{}, EV_ABS, ABS_MT_SLOT, 2},        {{}, EV_ABS, ABS_MT_TRACKING_ID, -1},
  };
  // Only the report that closes a frame returns true, so a caller knows when `frame()` is worth
  // reading.
  for (const auto& e : events) EXPECT_FALSE(decoder.event(e.type, e.code, e.value));
  EXPECT_TRUE(decoder.event(EV_SYN, SYN_REPORT, 0));
  frame = decoder.frame();
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0].identifier, 5);
  EXPECT_EQ(frame[0].state, contactTouching);
  EXPECT_FLOAT_EQ(frame[0].x, 1.0f);  // beyond the range: clamped
  EXPECT_FLOAT_EQ(frame[0].y, 0.0f);
  EXPECT_EQ(frame[1].identifier, 6);
  EXPECT_EQ(frame[1].state, contactHovering);

  // After a lost buffer nothing counts until the next report.
  EXPECT_FALSE(decoder.event(EV_SYN, SYN_DROPPED, 0));
  EXPECT_FALSE(decoder.event(EV_ABS, ABS_MT_TRACKING_ID, -1));
  EXPECT_TRUE(decoder.event(EV_SYN, SYN_REPORT, 0));
  EXPECT_EQ(decoder.frame().size(), 2u);
}

TEST(TouchpadRecordingTest, ReadsAxesAndEventsAndRefusesBadLines) {
  // Codes are hexadecimal: 2f is the slot axis, 35 and 36 are the x and y positions, and 0039 is
  // the tracking id. An axis line gives the minimum and maximum right after its code.
  auto good = parseTouchpadRecording(
      "# comment\nN: pad\nA: 2f 0 4 0 0 0\nA: 35 0 1000 0 0 10\nA: 36 0 800 0 0 10\n"
      "E: 0.100000 0003 0039 7\nE: 0.100000 0000 0000 0\n");
  ASSERT_TRUE(good);
  // Slots are numbered from 0, so a maximum of 4 means five of them.
  EXPECT_EQ(good.value().slots(), 5);
  EXPECT_EQ(good.value().axes.at(ABS_MT_POSITION_Y).maximum, 800);
  ASSERT_EQ(good.value().events.size(), 2u);
  EXPECT_EQ(good.value().events[0].code, ABS_MT_TRACKING_ID);
  EXPECT_EQ(good.value().events[0].value, 7);

  const std::string axes = "A: 35 0 1000 0 0 0\nA: 36 0 1000 0 0 0\n";
  // The first text has an event but no axes. The others begin with both position axes and then add
  // a time that runs backwards, a negative time, an event without a value, a slot maximum of 999,
  // a code that is not hexadecimal, or a minimum of 10 above a maximum of 0.
  for (const std::string& bad :
       {std::string("E: 0.1 0003 0035 1\n"), axes + "E: 0.2 0003 0035 1\nE: 0.1 0003 0035 1\n",
        axes + "E: -1 0003 0035 1\n", axes + "E: 0.1 0003 0035\n", axes + "A: 2f 0 999 0 0 0\n",
        axes + "E: 0.1 0003 zz 1\n", axes + "A: 35 10 0 0 0 0\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseTouchpadRecording(bad));
  }
}

}  // namespace
}  // namespace velkor
