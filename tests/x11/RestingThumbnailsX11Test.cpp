// A session's live thumbnails, and the panel's copies of those it drew (the
// painter wants premultiplied pixels), go once the program rests, not at the
// remembered previews' ageing tick up to 30 s later: the remembered last
// previews stay, each held once, and the next session draws its thumbnails
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/SwivaneApplication.h"
#include "app/SwivaneComposition.h"
#include "app/SwivaneProgram.h"
#include "previews/WindowPreviews.h"
#include "previews/qt/PanelImages.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using x11test::PrivateHome;

TEST(RestingThumbnailsX11Test, LiveThumbnailsAndTheirDrawnCopiesGoAtRestAndTheNextSessionDrawsThemAgain) {
  struct Case {
    const char* name;
    const char* settings;
    bool remembered;  // the last previews stay through the rest
  };
  // Two windows of one application (its row is expanded, both captured), as
  // large as users' windows: full-size thumbnails.
  auto client =
      x11test::TestClient::start({"--window", "--title", "Large one", "--class", "large.Large", "--geometry",
                                  "40,40,1000,700", "--background", "2080e0", "--window", "--title", "Large two",
                                  "--class", "large.Large", "--geometry", "80,80,1000,700", "--background", "20c0a0"});
  ASSERT_TRUE(client);
  auto other = x11test::TestClient::start({"--window", "--title", "Other", "--class", "other.Other"});
  ASSERT_TRUE(other);
  // The application used before the frontmost one is the selected row.
  ASSERT_TRUE(x11test::activate(client->window(0)));
  ASSERT_TRUE(x11test::activate(other->window()));
  for (const Case& c : {Case{"last previews kept (the default)", "{}", true},
                        Case{"last previews off", R"({"previews.keepLast": false})", false}}) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    {
      const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Swivane";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "local.swivane.app.json") << c.settings;
    }
    auto app = SwivaneApplication::open({"Swivane"});
    ASSERT_TRUE(app);
    SwivaneApplication* program = app.get();
    PanelImages* images = program->program().composition->drawn.images.get();
    ASSERT_NE(images, nullptr);
    const std::shared_ptr<WindowPreviews>& previews = program->program().previews;
    ASSERT_TRUE(previews);

    // Each session: begun once the window list was read, held until its
    // thumbnails are drawn, then ended; then the rest.
    enum class Step { begin, drawing, ended, resting, done };
    Step step = Step::begin;
    int session = 0;
    size_t drawnInSession[2] = {0, 0}, drawnAtRest = SIZE_MAX, rememberedAtRest = 0, liveAtRest = SIZE_MAX;
    size_t rememberedBytes = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::function<void()> poll = [&] {
      auto switcher = program->switcher();
      switch (step) {
        case Step::begin:
          if (!program->windowListWarmed()) break;
          {
            auto profiles = switcher->configuredProfiles();
            ASSERT_FALSE(profiles.empty());
            if (switcher->begin(profiles.front())) step = Step::drawing;
          }
          break;
        case Step::drawing:
          // The expanded application's two thumbnails, drawn.
          if (!switcher->session().windowsLoaded || previews->previews().size() < 2 || images->drawnThumbnails() < 2)
            break;
          drawnInSession[session] = images->drawnThumbnails();
          x11test::pressKey("Escape");
          step = Step::ended;
          break;
        case Step::ended:
          if (!switcher->active()) step = session == 0 ? Step::resting : Step::done;
          break;
        case Step::resting:
          // The rest comes 5 s after the session.
          if (images->drawnThumbnails() != 0) break;
          drawnAtRest = images->drawnThumbnails();
          rememberedAtRest = previews->savedWindowPreviews().entries.size();
          liveAtRest = previews->previews().size();
          rememberedBytes = previews->savedWindowPreviews().bytes();
          ++session;
          step = Step::begin;
          break;
        case Step::done: break;
      }
      if (step == Step::done || std::chrono::steady_clock::now() > until || ::testing::Test::HasFatalFailure())
        program->quit();
      else
        program->loop().postAfter(0.02, poll);
    };
    app->loop().post(poll);
    app->run();
    EXPECT_EQ(step, Step::done);
    EXPECT_GE(drawnInSession[0], 2u);
    EXPECT_EQ(drawnAtRest, 0u) << "the drawn copies of the thumbnails outlived the session";
    EXPECT_EQ(liveAtRest, 0u) << "the session's live thumbnails outlived the rest";
    if (c.remembered) {
      EXPECT_GE(rememberedAtRest, 2u) << "the last previews went with the drawn copies";
      EXPECT_LE(rememberedBytes, previews->savedWindowPreviews().byteLimit);
    } else {
      EXPECT_EQ(rememberedAtRest, 0u);
    }
    EXPECT_GE(drawnInSession[1], 2u) << "the session after the rest drew no thumbnails";
  }
}

}  // namespace
}  // namespace velkor
