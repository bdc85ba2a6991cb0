// The Safari request and response rules, the error-text clamp, the list
// reader and the chooser.
#include <gtest/gtest.h>

#include "browser_tabs/SafariAutomation.h"
#include "browser_tabs/SafariTabChooser.h"
#include "foundation/Text.h"

namespace velkor {
namespace {

// A list request carries no tab. It is the one action that may ask for permission, so the prompt
// flag can be set without making it invalid.
SafariAutomationRequest listRequest(bool prompt = false) {
  return {SafariAutomationRequest::Action::list, std::nullopt, prompt};
}
// Nothing is checked here, so the cases can build requests that isValid must refuse, such as an
// activation that prompts or one for window 0.
SafariAutomationRequest activateRequest(SafariTabCandidate tab, bool prompt = false) {
  return {SafariAutomationRequest::Action::activate, std::move(tab), prompt};
}

TEST(SafariAutomationRequest, Validity) {
  // A good tab, so that the cases using it can fail only through the action, the prompt flag or
  // the mere presence of a tab.
  const SafariTabCandidate tab{3, "Docs", "https://docs.test/"};
  struct Case {
    const char* name;
    SafariAutomationRequest request;
    bool valid;
  } cases[] = {
      {"list", listRequest(), true},
      {"list may prompt", listRequest(true), true},
      {"list naming a tab", {SafariAutomationRequest::Action::list, tab, false}, false},
      {"activate", activateRequest(tab), true},
      {"activate may not prompt", activateRequest(tab, true), false},
      {"activate without a tab", {SafariAutomationRequest::Action::activate, std::nullopt, false}, false},
      {"window 0", activateRequest({0, "Docs", "u"}), false},
      {"empty title", activateRequest({1, "", "u"}), false},
      {"missing value title", activateRequest({1, "missing value", "u"}), false},
      {"missing value url", activateRequest({1, "t", "missing value"}), false},
      {"title of 32,768 bytes", activateRequest({1, std::string(32768, 't'), "u"}), true},
      {"title of 32,769 bytes", activateRequest({1, std::string(32769, 't'), "u"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.isValid(), c.valid) << c.name;
    // The round trip also runs for the invalid requests. decode accepts any request of the right
    // shape and leaves the value rules to isValid, so a receiver must call both.
    auto round = SafariAutomationRequest::decode(c.request.encode());
    ASSERT_TRUE(round) << c.name;
    EXPECT_EQ(round->isValid(), c.valid) << c.name;
  }
  // Shape errors stop at decode: an unknown action, a missing allowPrompt, or the number 0 where a
  // boolean belongs. An extra key is ignored.
  EXPECT_FALSE(SafariAutomationRequest::decode(R"({"action":"close","allowPrompt":false})"));
  EXPECT_FALSE(SafariAutomationRequest::decode(R"({"action":"list"})"));
  EXPECT_FALSE(SafariAutomationRequest::decode(R"({"action":"list","allowPrompt":0})"));
  EXPECT_TRUE(SafariAutomationRequest::decode(R"({"action":"list","allowPrompt":false,"extra":1})"));
}

// An answer is valid only in relation to its request. An empty tab list answers a list but not an
// activation, activated true is the reverse, and a non-empty error with activated false answers
// both.
TEST(SafariAutomationResponse, ValidityForEachRequest) {
  const auto list = listRequest();
  const auto activate = activateRequest({1, "t", "u"});
  struct Case {
    const char* json;
    bool forList, forActivate;
  } cases[] = {
      {R"({"tabs":[],"activated":false})", true, false},
      {R"({"tabs":[],"activated":true})", false, false},
      {R"({"activated":true})", false, true},
      {R"({"activated":true,"tabs":[]})", false, false},
      {R"({"activated":false,"error":"Safari is not running."})", true, true},
      {R"({"activated":true,"error":"x"})", false, false},
      {R"({"activated":false,"error":""})", false, false},
      {R"({"tabs":[{"windowID":0,"title":"","url":""}],"activated":false})", false, false},
      {R"({"tabs":[{"windowID":2,"title":"","url":"missing value"}],"activated":false})", true, false},
  };
  for (const auto& c : cases) {
    auto response = SafariAutomationResponse::decode(c.json);
    // Contradictory answers, such as one with both activated true and an error, still decode. It
    // is isValid that turns them down.
    ASSERT_TRUE(response) << c.json;
    EXPECT_EQ(response->isValid(list), c.forList) << c.json;
    EXPECT_EQ(response->isValid(activate), c.forActivate) << c.json;
  }
  // activated is required even when tabs are present, and error must be a string.
  EXPECT_FALSE(SafariAutomationResponse::decode(R"({"tabs":[]})"));
  EXPECT_FALSE(SafariAutomationResponse::decode(R"({"activated":false,"error":5})"));
  // Each of these tabs is one that an activation accepts, so the count of 10,001 is what makes the
  // answer invalid.
  SafariAutomationResponse many;
  many.tabs = std::vector<SafariTabCandidate>(10'001, SafariTabCandidate{1, "t", "u"});
  EXPECT_FALSE(many.isValid(list));
}

// The helper's error text always satisfies the client: 1 to 4,096 bytes of
// valid UTF-8, whatever the script said.
TEST(SafariAutomationText, ErrorClamp) {
  EXPECT_EQ(SafariAutomationText::clampError("Safari is not running."), "Safari is not running.");
  // An empty error would make the whole response invalid, so a fixed hint takes its place.
  EXPECT_EQ(SafariAutomationText::clampError(""), "Check Automation permission in System Settings.");
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";  // 6,000 bytes
  // The limit counts bytes, not characters. Each accent takes two bytes, so 4,096 bytes hold
  // exactly 2,048 of them and the cut falls between two characters.
  auto cut = SafariAutomationText::clampError(accents);
  EXPECT_LE(cut.size(), 4096u);
  EXPECT_EQ(cut.size(), 4096u);
  EXPECT_TRUE(Text::isValidUtf8(cut));
  // The byte 0xff cannot occur in UTF-8, so the text has to be repaired rather than passed on, and
  // the repair must leave something to show.
  auto repaired = SafariAutomationText::clampError("bad \xff byte");
  EXPECT_TRUE(Text::isValidUtf8(repaired));
  EXPECT_FALSE(repaired.empty());
  // failure gets the full 6,000 bytes here, not the clamped text, so it has to bring the message
  // within the limit itself.
  EXPECT_TRUE(SafariAutomationResponse::failure(accents).isValid(listRequest()));
}

TEST(SafariTabSelection, ListShapes) {
  auto rows = [](Json list) { return SafariTabSelection::parse(list); };
  // The window id arrives as text, and "+7" reads as 7. The list keeps an empty title and a
  // "missing value" address, although an activation request with either is refused.
  auto parsed = rows(Json::array({Json::array({"+7", "A", "https://a/"}), Json::array({"2", "", "missing value"})}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at(0), (SafariTabCandidate{7, "A", "https://a/"}));
  EXPECT_EQ(parsed->size(), 2u);
  EXPECT_EQ(rows(Json::array())->size(), 0u);
  // Each list has one fault: an id that is zero, negative, empty, followed by a letter, sent as a
  // number or too large for 64 bits, a row of two items, a title one byte too long, or no list at
  // all.
  for (Json bad : {Json::array({Json::array({"0", "A", "u"})}), Json::array({Json::array({"-3", "A", "u"})}),
                   Json::array({Json::array({"", "A", "u"})}), Json::array({Json::array({"1x", "A", "u"})}),
                   Json::array({Json::array({"1", "A"})}), Json::array({Json::array({1, "A", "u"})}),
                   Json::array({Json::array({"1", std::string(32769, 'a'), "u"})}), Json("text"),
                   Json::array({Json::array({"99999999999999999999", "A", "u"})})}) {
    // The printed text is cut to 80 bytes because one of the lists holds a title of 32,769.
    EXPECT_FALSE(rows(bad)) << bad.dump().substr(0, 80);
  }
  // The row is fine by itself, so the refusal comes from the count: 10,001 rows.
  EXPECT_FALSE(rows(Json(std::vector<Json>(10'001, Json::array({"1", "A", "u"})))));
}

TEST(SafariTabChooser, ChoosesOnlyUniqueTabs) {
  // The first two tabs differ only in their window, which is not enough to tell them apart. The
  // third is unique and its title is longer than the chooser shows.
  const std::vector<SafariTabCandidate> tabs = {
      {1, "Same", "https://s/"}, {2, "Same", "https://s/"}, {2, std::string(600, 'l'), "https://long/"}};
  std::vector<BrowserBridgeTab> offered;
  std::optional<int64_t> pick;
  // The picker reads pick by reference, so setting pick before a call decides the answer. It also
  // keeps the choices it was given for inspection.
  auto picker = [&](const std::vector<BrowserBridgeTab>& choices) {
    offered = choices;
    return pick;
  };
  std::vector<SafariTabCandidate> activated;
  auto activate = [&](const SafariTabCandidate& c) -> Result<void, BrowserAutomationError> {
    activated.push_back(c);
    return {};
  };
  // The answer is a position in the offered list. Position 0 is one of the twins, so choosing it
  // must fail.
  pick = 0;
  auto twin = SafariTabChooser::choose(
      tabs, picker, [] { return true; }, activate);
  ASSERT_FALSE(twin);
  EXPECT_EQ(twin.error().message, "That tab cannot be uniquely identified. Open it in Safari instead.");
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[2].title.size(), 500u);  // shown cut, activated whole
  pick = 2;
  ASSERT_TRUE(SafariTabChooser::choose(
      tabs, picker, [] { return true; }, activate));
  // One entry after two calls shows that the refused twin never reached activate.
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0].title.size(), 600u);
  EXPECT_EQ(SafariTabChooser::activationArguments(activated[0])[2], "2");
  pick = std::nullopt;  // cancelled: nothing, even when Safari quit meanwhile
  EXPECT_TRUE(SafariTabChooser::choose(
      tabs, picker, [] { return false; }, activate));
  // With a tab picked, the failing process check now matters. The cancelled call above succeeded
  // with the same check, so a cancellation has to be settled before the check can refuse.
  pick = 2;
  EXPECT_EQ(SafariTabChooser::choose(
                tabs, picker, [] { return false; }, activate)
                .error()
                .message,
            "The selected Safari process changed. Open the chooser again.");
  // pick still holds 2 here, so the message comes from the empty list and not from a cancelled
  // choice.
  EXPECT_EQ(SafariTabChooser::choose(
                {}, picker, [] { return true; }, activate)
                .error()
                .message,
            "Safari has no open tabs.");
}

}  // namespace
}  // namespace velkor
