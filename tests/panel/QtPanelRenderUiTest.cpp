// Renders every layout for a fixture session with the Qt renderer and writes
// the images under the build tree (panel-images/) for a reviewer to open.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "LayoutFixture.h"
#include "panel/PanelLayouts.h"
#include "panel/SwitcherMask.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelButtons.h"
#include "panel/qt/SceneRenderer.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// Draws panels off screen and checks the pixels, the painted items and the widget geometry. The
// layout test takes a fixture session, lets the layout code choose and build a scene, renders that
// to an image and writes it to disk on a margin. The other tests build small scenes by hand to pin
// down the notch shape, repeated updates of one view, and which nodes become widgets. No view is
// shown as a window: images come from rendering the widget tree into a transparent buffer, so
// alpha 0 means that nothing was painted there.
class QtPanelRenderUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::qtApplication(); }

  // Five applications; the second has four windows, one minimized, one on
  // another Space.
  static PanelLayoutInput session() {
    // Gives eight rows: 0 "Files", 1 to 4 "Editor", 5 "Terminal", 6 "Mail", 7 "Browser".
    PanelLayoutInput in;
    in.screen = Rect{{0, 0}, {1440, 875}};
    in.sessionID = Uuid::random();
    const char* names[] = {"Files", "Editor", "Terminal", "Mail", "Browser"};
    for (int a = 0; a < 5; ++a) {
      auto app = test::fakeApp(101 + a, names[a]);
      const int windows = a == 1 ? 4 : 1;
      for (int w = 0; w < windows; ++w) {
        auto row = test::windowRow(app,
                                   std::string(names[a]) + " — document " + std::to_string(w + 1) +
                                       (w == 2 ? " with a rather long title that needs truncation" : ""),
                                   static_cast<uint32_t>((101 + a) * 10 + w));
        if (a == 1 && w == 1) row.minimized = true;
        // Replaces the window row built above, title and id included, so this assignment must come
        // after it. Row 4 is then the cold row.
        if (a == 1 && w == 3) row = test::coldRow(app, "Editor — notes on another desktop", 1123);
        in.items.push_back(row);
      }
    }
    in.index = 1;
    for (int i = 0; i < static_cast<int>(in.items.size()); ++i) in.visibleIndices.push_back(i);
    // Follows the number keys: "1" to "9" for i from 0 to 8, then "0" for i = 9. There are ten
    // badges for the eight rows.
    for (int i = 0; i < 10; ++i) in.badges.push_back(std::to_string(i == 9 ? 0 : i + 1));
    in.windowPreviews.assign(in.items.size(), std::nullopt);
    in.features.layouts = true;
    in.features.navigation = true;
    in.features.search = true;
    return in;
  }

  // The view lives just for this call, so a test that wants to inspect the widgets has to render
  // the scene again.
  static QImage render(const PanelScene& scene, bool light = false) {
    SceneRenderOptions options;
    options.light = light;
    // The glass colour is computed from the same flag as the light option; the two must agree or
    // the panel would mix appearances.
    options.glass = glassBackground(light, false);
    options.animate = false;
    std::unique_ptr<GlassView> view(renderScene(scene, options));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing them is what lets the tests read alpha 0 as
    // unpainted.
    image.fill(Qt::transparent);
    // Drawing children without the window background flag keeps Qt from filling the whole
    // rectangle first, which would hide the rounded corners and the notch.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }

  // Returns void because the fatal assertion at its end requires it. That assertion leaves this
  // helper alone; the calling test goes on with the failure recorded.
  static void save(const QImage& image, const std::string& name) {
    QDir().mkpath(VELKOR_BINARY_DIR "/panel-images");
    // On a mid-grey desktop so the translucent glass is visible.
    QImage out(image.size() + QSize(40, 40), QImage::Format_ARGB32);
    // The image is drawn at 20, 20 on a canvas 40 larger each way, which leaves an even margin of
    // 20.
    out.fill(QColor(90, 110, 130));
    QPainter p(&out);
    p.drawImage(20, 20, image);
    // The painter has to finish before the image it draws on is saved.
    p.end();
    ASSERT_TRUE(out.save(QString::fromStdString(VELKOR_BINARY_DIR "/panel-images/" + name + ".png")));
  }

  // The texts of the scene's labels outside buttons (which draw their own).
  static void sceneLabels(const PanelNode& node, bool inButton, std::set<std::string>& out) {
    // The flag is handed down the recursion, so a label at any depth under a button is left out. A
    // label that has children is not collected itself, but its children are still visited.
    const bool button = inButton || node.kind == NodeKind::button;
    if (!button && node.kind == NodeKind::label && node.children.empty() && !node.text.empty()) out.insert(node.text);
    for (const auto& child : node.children) sceneLabels(child, button, out);
  }

  // The texts the widget tree paints.
  static std::set<std::string> paintedTexts(SceneView& root) {
    std::set<std::string> out;
    auto collect = [&](const SceneView& view) {
      for (const auto& item : view.paintItems())
        if (!item.text.empty()) out.insert(item.text);
    };
    // The root is collected separately because findChildren returns descendants and not the object
    // it is called on.
    collect(root);
    for (const SceneView* view : root.findChildren<SceneView*>()) collect(*view);
    return out;
  }

  // Counts any pixel with alpha above 0, so translucent glass counts as much as solid paint.
  static int opaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
  }
};

TEST_F(QtPanelRenderUiTest, EveryLayoutRendersAndIsWritten) {
  // `setUp` edits a new session input and `choice` is the layout that input must select. `light`
  // picks the appearance for both renders of the case.
  struct Case {
    const char* name;
    std::function<void(PanelLayoutInput&)> setUp;
    PanelLayouts::Choice choice;
    bool light;
  };
  const Case cases[] = {
      {"apps", [](PanelLayoutInput& in) { in.selectedLayout = "apps"; }, PanelLayouts::Choice::applications, false},
      {"apps-tray",
       [](PanelLayoutInput& in) {
         in.selectedLayout = "apps";
         in.expandedPID = 102;
         in.renderedExpandedPID = 102;
       },
       PanelLayouts::Choice::applications, false},
      {"list", [](PanelLayoutInput& in) { in.selectedLayout = "windows"; }, PanelLayouts::Choice::windowList, false},
      {"sidebar", [](PanelLayoutInput& in) { in.selectedLayout = "sidebar"; }, PanelLayouts::Choice::windowList, true},
      {"grid", [](PanelLayoutInput& in) { in.selectedLayout = "grid"; }, PanelLayouts::Choice::windowGrid, false},
      {"combined-search",
       [](PanelLayoutInput& in) {
         // The search results are filled in by hand: matches 1 to 3 are Editor rows, and the
         // combined list mixes two windows with one browser tab. The test itself runs no search.
         in.searching = true;
         in.searchText = "doc";
         in.searchMatches = {1, 2, 3};
         in.combinedSearchVisible = true;
         in.combinedRows = {SwitcherSearchWindow{1}, SwitcherSearchWindow{2},
                            TabInfo{{}, "Browser", "Docs — Tab", "https://example.org/docs", TabPreviewSource::none}};
         in.combinedSelected = 0;
       },
       PanelLayouts::Choice::combinedSearch, false},
  };
  for (const auto& c : cases) {
    // A new input per case keeps one case's search or tray settings from leaking into the next.
    auto input = session();
    c.setUp(input);
    ASSERT_EQ(PanelLayouts::choose(input), c.choice) << c.name;
    auto scene = PanelLayouts::render(input);
    ASSERT_TRUE(scene) << c.name;
    QImage image = render(*scene, c.light);
    // Scene sizes are fractional numbers while widgets have whole pixels, so the expected size is
    // rounded to the nearest integer.
    EXPECT_EQ(image.width(), static_cast<int>(std::lround(scene->size.width))) << c.name;
    EXPECT_EQ(image.height(), static_cast<int>(std::lround(scene->size.height))) << c.name;
    // The glass fills most of the panel.
    EXPECT_GT(opaquePixels(image), image.width() * image.height() / 2) << c.name;
    // Every label of the scene reaches the widget tree that drew the image.
    std::set<std::string> labels;
    sceneLabels(scene->root, false, labels);
    // With no labels the loop over them below would pass without checking anything.
    EXPECT_FALSE(labels.empty()) << c.name;
    SceneRenderOptions options;
    options.light = c.light;
    options.glass = glassBackground(c.light, false);
    options.animate = false;
    // The view behind the image is already gone, so a second one is built from the same scene and
    // options to read its paint items.
    std::unique_ptr<GlassView> view(renderScene(*scene, options));
    const std::set<std::string> painted = paintedTexts(*view);
    for (const auto& label : labels) EXPECT_TRUE(painted.count(label)) << c.name << ": \"" << label << "\" not drawn";
    save(image, c.name);
    // Written: the file reads back as the panel on its margin.
    const QImage written(QString::fromStdString(VELKOR_BINARY_DIR "/panel-images/" + std::string(c.name) + ".png"));
    // A file that could not be read gives a null image of size 0 by 0, so this also fails when
    // nothing usable was written.
    EXPECT_EQ(written.size(), image.size() + QSize(40, 40)) << c.name;
  }
}

TEST_F(QtPanelRenderUiTest, TrayNotchMasksTheGlass) {
  PanelScene scene;
  // The samples at y = 280 lie in the lowest 120 of the 300 rows. There x = 300 falls between the
  // notch's 200 and 400 and is painted, while 50 and 550 fall outside and stay clear.
  scene.size = {600, 300};
  scene.notch = TrayNotch{120, 200, 400};
  QImage image = render(scene);
  // Inside the body and inside the tab: painted. Beside the tab below the
  // body: see-through.
  EXPECT_GT(qAlpha(image.pixel(300, 50)), 0);   // body
  EXPECT_GT(qAlpha(image.pixel(300, 280)), 0);  // tab (Qt y down)
  EXPECT_EQ(qAlpha(image.pixel(50, 280)), 0);   // left of the tab
  EXPECT_EQ(qAlpha(image.pixel(550, 280)), 0);  // right of the tab
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);      // rounded top-left corner
}

// The glass and the painted backgrounds are copied from images kept between
// paints: a tree updated in place shows its new shape, colours and places,
// also when an earlier shape comes back.
TEST_F(QtPanelRenderUiTest, KeptShapesFollowTheTreeUpdatedInPlace) {
  SceneRenderOptions options;
  options.glass = glassBackground(false, false);
  options.animate = false;
  PanelScene notched;
  notched.size = {600, 300};
  notched.notch = TrayNotch{120, 200, 400};
  // Copying first keeps the size equal, so the two scenes differ just in the notch and in the
  // badge added below.
  PanelScene plain = notched;
  plain.notch.reset();
  PanelNode badge;
  badge.kind = NodeKind::label;
  badge.frame = Rect{{100, 200}, {60, 40}};  // bottom-left coordinates: Qt y 60..100
  badge.background = Paint{ColorRole::white, 1.0};
  badge.cornerRadius = 6;
  plain.root.children.push_back(badge);

  // This one view goes through all the steps. A new view per step would have no kept shapes to get
  // wrong.
  std::unique_ptr<GlassView> view(renderScene(notched, options));
  auto grab = [&view] {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  struct Expected {
    const PanelScene* scene;
    bool light;
    bool besideTheTab;  // painted left of the tab, below the body
    bool badge;
  };
  // The order matters: the notch goes away and comes back, then the plain scene changes from dark
  // to light and back with its shape unchanged. A kept image that ignored either shape or colour
  // would show up at one of these turns.
  const Expected steps[] = {{&notched, false, false, false},
                            {&plain, false, true, true},
                            {&notched, false, false, false},
                            {&plain, true, true, true},
                            {&plain, false, true, true}};
  QRgb darkBody = 0, lightBody = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Expected& step = steps[i];
    options.light = step.light;
    options.glass = glassBackground(step.light, false);
    updateScene(*view, *step.scene, options);
    const QImage image = grab();
    EXPECT_GT(qAlpha(image.pixel(300, 50)), 0) << "step " << i;
    // This point is left of the tab and below the body, so it is clear with the notch and painted
    // without it.
    EXPECT_EQ(qAlpha(image.pixel(50, 280)) > 0, step.besideTheTab) << "step " << i;
    // The badge covers x 100 to 160 and y 60 to 100, so 130, 80 is its centre. Full red with full
    // alpha marks its opaque white against the translucent glass.
    EXPECT_EQ(qRed(image.pixel(130, 80)) == 255 && qAlpha(image.pixel(130, 80)) == 255, step.badge) << "step " << i;
    // The badge's rounded corner leaves the glass showing.
    if (step.badge) EXPECT_EQ(image.pixel(100, 60), image.pixel(300, 50)) << "step " << i;
    (step.light ? lightBody : darkBody) = image.pixel(300, 50);
    EXPECT_EQ(image.pixel(300, 50), step.light ? lightBody : darkBody) << "step " << i;
  }
  // The light value comes from the fourth step and the dark one from the last. They would be equal
  // if either change of appearance had reused the earlier glass.
  EXPECT_NE(lightBody, darkBody);
}

// Builds one cell by hand with a label, a hover-only button and a button covering the whole cell.
// The label must end up as a paint item of the cell, the buttons as child widgets.
TEST_F(QtPanelRenderUiTest, LabelsAndLeavesArePaintedButtonsAndCellsAreWidgets) {
  PanelScene scene;
  scene.size = {300, 100};
  PanelNode cell;
  cell.kind = NodeKind::cell;
  cell.frame = {{10, 10}, {280, 80}};
  cell.hoverEnabled = true;
  cell.background = {ColorRole::clear, 1};
  cell.hoverBackground = {ColorRole::cellHover, 1};
  cell.accessibilityName = "Editor — document 1";
  PanelNode label;
  label.kind = NodeKind::label;
  label.frame = {{8, 50}, {200, 20}};
  label.text = "Editor";
  cell.children.push_back(label);
  PanelNode close;
  close.kind = NodeKind::button;
  close.frame = {{250, 50}, {20, 20}};
  // This flag puts the button among the cell's hover controls, where it starts hidden; the
  // covering button below lacks it.
  close.hoverOnly = true;
  close.button = ButtonSpec{};
  cell.children.push_back(close);
  PanelNode target;
  target.kind = NodeKind::button;
  target.frame = {{0, 0}, {280, 80}};
  target.button = ButtonSpec{ButtonAction::clickWindow, 3};
  target.button->contextMenu = ContextMenuSpec{3, true};
  cell.children.push_back(target);
  // Nodes are stored by value, so the cell has to be complete before it is added; later changes to
  // `cell` would not reach the scene.
  scene.root.children.push_back(cell);

  SceneRenderOptions options;
  std::unique_ptr<GlassView> view(renderScene(scene, options));
  auto cells = view->findChildren<HoverCell*>();
  ASSERT_EQ(cells.size(), 1);
  HoverCell* c = cells.front();
  // Bottom-left frames become top-left geometry: y = 100 - (10 + 80).
  EXPECT_EQ(c->geometry(), QRect(10, 10, 280, 80));
  EXPECT_EQ(c->accessibleName(), QString("Editor — document 1"));
  ASSERT_EQ(c->paintItems().size(), 1u);
  // The label's frame is relative to the cell, which is 80 high: y = 80 - (50 + 20) = 10.
  EXPECT_EQ(c->paintItems()[0].rect, QRectF(8, 10, 200, 20));
  auto buttons = c->findChildren<SwitcherTargetButton*>();
  // Both buttons are found, although one is hidden: findChildren does not look at visibility.
  ASSERT_EQ(buttons.size(), 2);
  ASSERT_EQ(c->hoverControls.size(), 1u);
  EXPECT_TRUE(c->hoverControls[0]->isHidden());
  // Hover shows the control; a cell with hover off never does.
  c->updateTrackingAreas();
  // Calls the hover handler directly, so neither an enter event nor a real pointer is needed.
  c->mouseEntered();
  EXPECT_TRUE(c->hovering());
  EXPECT_FALSE(c->hoverControls[0]->isHidden());
  // The cell hover role at opacity 1 resolves to white at 0.32 under the default render options.
  EXPECT_EQ(c->hoverColor(), QColor::fromRgbF(1, 1, 1, 0.32));
}

}  // namespace
}  // namespace velkor
