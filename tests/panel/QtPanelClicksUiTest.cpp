// The rendered panel as a mouse meets it: in a persistent session every row,
// cell and tile is a button whose click reports the row it was drawn for, a
// right click asks for the row's menu and pops it at the pointer, and window
// thumbnails get hover-only action buttons.
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LayoutFixture.h"
#include "panel/PanelLayouts.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelButtons.h"
#include "panel/PanelInteraction.h"
#include "panel/qt/SceneRenderer.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// Drives the rendered panel with synthetic mouse and hover events and checks which callbacks come
// out. The fixture builds a layout input, renders it to a scene and shows the widget tree, which
// holds a pointer to one recorder. The recorder answers the renderer's requests for menus and
// thumbnail actions with fixed values and logs each call, and the tests compare those logs with
// the input rows. Logs grow across renders and clicks within a test, so a test that counts per
// click clears them first. The recorder has to outlive the view that reports to it.
class RecordingInteraction : public PanelInteraction {
 public:
  void buttonClicked(const ButtonSpec& spec) override { clicks.push_back(spec); }

  // The request is logged before the offer is decided, so a refused menu still counts as asked
  // for.
  std::optional<PanelMenu> contextMenu(const ButtonSpec& spec) override {
    menuRequests.push_back(spec);
    if (!offerMenu) return std::nullopt;
    PanelMenu menu;
    menu.items.push_back({"Close Window"});
    return menu;
  }

  // Rects use the cell's bottom-left origin. A 22-wide button starting 28 from the right edge
  // leaves a margin of 6, and one starting at 52 ends 2 short of its neighbour. Both actions carry
  // the same button with the row's index as tag, so the identifier alone tells their clicks apart.
  std::vector<ThumbnailActionSpec> thumbnailActions(const ThumbnailActionsHook& hook, const Size& cell) override {
    hooks.push_back(hook);
    cells.push_back(cell);
    ButtonSpec button;
    button.tag = hook.index;
    button.session = session;
    return {
        {"\u00D7", "w", "Close row " + std::to_string(hook.index), Rect{{cell.width - 28, cell.height - 28}, {22, 22}},
         button},
        {"\u2212", "t", "Minimize row " + std::to_string(hook.index),
         Rect{{cell.width - 52, cell.height - 28}, {22, 22}}, button},
    };
  }

  void thumbnailActionClicked(const ButtonSpec& spec, const std::string& identifier) override {
    actionClicks.emplace_back(spec.tag, identifier);
  }

  // The fixture copies this into the layout input, so rows and thumbnail actions belong to the
  // same session.
  Uuid session;
  // Set it to false before the click: it is read when the menu is asked for, not when the panel is
  // rendered.
  bool offerMenu = true;
  std::vector<ButtonSpec> clicks;
  std::vector<ButtonSpec> menuRequests;
  // Filled together with `cells`, so entry i of both comes from the same request.
  std::vector<ThumbnailActionsHook> hooks;
  std::vector<Size> cells;
  std::vector<std::pair<int, std::string>> actionClicks;
};

class QtPanelClicksUiTest : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget is constructed.
  static void SetUpTestSuite() { test::qtApplication(); }

  // A menu opened by a right click would otherwise stay the active popup, and a later test expects
  // none. The view goes next, while the recorder it points to still lives.
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    view_.reset();
  }

  // Three applications; the second has three windows, one minimized.
  PanelLayoutInput persistentSession() {
    // Gives five rows: 0 "Files 1", 1 to 3 "Editor 1" to "Editor 3", 4 "Terminal 1". Process ids
    // are 101 to 103.
    PanelLayoutInput in;
    in.screen = Rect{{0, 0}, {1440, 875}};
    in.sessionID = interaction_.session;
    in.sessionPersistent = true;
    const char* names[] = {"Files", "Editor", "Terminal"};
    for (int a = 0; a < 3; ++a) {
      auto app = test::fakeApp(101 + a, names[a]);
      const int windows = a == 1 ? 3 : 1;
      for (int w = 0; w < windows; ++w) {
        // The window id is process id times ten plus the window's place, so "Editor 2" gets 102 *
        // 10 + 1 = 1021 and no two rows share an id.
        auto row = test::windowRow(app, std::string(names[a]) + " " + std::to_string(w + 1),
                                   static_cast<uint32_t>((101 + a) * 10 + w));
        if (a == 1 && w == 1) row.minimized = true;
        in.items.push_back(row);
      }
    }
    in.index = 1;
    // Rows are all visible in their own order, so a visible position and an item index are the
    // same number here.
    for (int i = 0; i < static_cast<int>(in.items.size()); ++i) in.visibleIndices.push_back(i);
    in.windowPreviews.assign(in.items.size(), std::nullopt);
    in.features.layouts = true;
    in.features.navigation = true;
    return in;
  }

  // The panel's content as a shown top-level window.
  QWidget* show(const PanelLayoutInput& input) {
    // A fatal gtest assertion cannot be used in a function that returns a value. A failed render
    // is recorded and null returned, which callers must check before using the root.
    auto scene = PanelLayouts::render(input);
    EXPECT_TRUE(scene);
    if (!scene) return nullptr;
    SceneRenderOptions options;
    options.interaction = &interaction_;
    options.animate = false;
    // The new tree is built before the old one is deleted. Widget pointers taken from an earlier
    // call are dangling after this line.
    view_.reset(renderScene(*scene, options));
    view_->show();
    // Delivers the pending show and layout events, so callers can read final geometry.
    QApplication::processEvents();
    return view_.get();
  }

  static QPointF center(QWidget* widget) { return QPointF(widget->rect().center()); }

  // Events go straight to the widget and are handled before this returns, so a test can read the
  // logs at once. Hit testing is bypassed: a covered widget would receive the click too, so
  // stacking needs its own check. The release event lists no pressed buttons because Qt reports
  // the state after the release.
  static void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local = center(widget);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
  }

  // Searches the whole subtree. The "part" property keeps out other target buttons, such as the
  // two hover actions that each grid tile also holds.
  static std::vector<SwitcherTargetButton*> openButtons(QWidget* root) {
    std::vector<SwitcherTargetButton*> out;
    for (auto* b : root->findChildren<SwitcherTargetButton*>())
      if (b->property("part").toString() == "open") out.push_back(b);
    return out;
  }

  // Declared before the view so that it is destroyed after it, even if the tear-down did not run.
  RecordingInteraction interaction_;
  std::unique_ptr<GlassView> view_;
};

TEST_F(QtPanelClicksUiTest, EveryRowOfAPersistentSessionReportsItsOwnButton) {
  struct Case {
    const char* layout;
    int buttons;  // click targets: one per row, or per application cell
    ButtonAction action;
  };
  // The five rows give five targets in the window layouts but three in "apps", where the Editor's
  // three windows share one cell.
  const Case cases[] = {
      {"windows", 5, ButtonAction::clickWindow},
      {"grid", 5, ButtonAction::clickWindow},
      {"apps", 3, ButtonAction::clickApp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    auto input = persistentSession();
    input.selectedLayout = c.layout;
    QWidget* root = show(input);
    ASSERT_TRUE(root);
    auto buttons = openButtons(root);
    ASSERT_EQ(static_cast<int>(buttons.size()), c.buttons);
    for (auto* button : buttons) {
      // Clearing per button lets the size check below prove that one press and release reports
      // exactly one click.
      interaction_.clicks.clear();
      click(button);
      ASSERT_EQ(interaction_.clicks.size(), 1u);
      const ButtonSpec& spec = interaction_.clicks.front();
      EXPECT_EQ(spec.action, c.action);
      EXPECT_EQ(spec.session, input.sessionID);
      ASSERT_TRUE(spec.boundItem);
      // The tag indexes the items after a cast to an unsigned type, where a negative value would
      // become a huge index.
      ASSERT_GE(spec.tag, 0);
      // The button carries the row it covers, as the target button fields say.
      EXPECT_EQ(spec.boundItem->title, input.items[static_cast<size_t>(spec.tag)].title);
      EXPECT_EQ(button->boundSession, input.sessionID);
      EXPECT_EQ(button->boundItem->title, spec.boundItem->title);
    }
  }
}

// Clears just the persistent flag. The tree must then hold no panel button of any kind, since
// findChildren also matches subclasses, and the renderer must not even ask for thumbnail actions.
TEST_F(QtPanelClicksUiTest, ASessionHeldByItsModifierDrawsNoClickTargets) {
  auto input = persistentSession();
  input.sessionPersistent = false;
  input.selectedLayout = "grid";
  QWidget* root = show(input);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->findChildren<PanelButton*>().isEmpty());
  EXPECT_TRUE(interaction_.hooks.empty()) << "no hover actions either";
}

TEST_F(QtPanelClicksUiTest, RightClickAsksForTheRowsMenuAndPopsItAtThePointer) {
  auto input = persistentSession();
  input.selectedLayout = "windows";
  QWidget* root = show(input);
  ASSERT_TRUE(root);
  auto buttons = openButtons(root);
  ASSERT_FALSE(buttons.empty());
  SwitcherTargetButton* row = buttons.back();
  click(row, Qt::RightButton);

  ASSERT_EQ(interaction_.menuRequests.size(), 1u);
  const ButtonSpec& asked = interaction_.menuRequests.front();
  ASSERT_TRUE(asked.contextMenu);
  EXPECT_EQ(asked.contextMenu->index, asked.tag);
  EXPECT_TRUE(asked.contextMenu->includeWindow);
  EXPECT_TRUE(interaction_.clicks.empty()) << "a right click is no row click";
  // The menu is already visible when the synthetic click returns, so it must be opened without
  // blocking. A nested menu loop would never let the test reach this line.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  // The click was aimed at the row's centre, so that is the pointer position. Qt moves a popup
  // that does not fit on the screen, so equality relies on there being room at this point.
  EXPECT_EQ(menu->pos(), row->mapToGlobal(row->rect().center()));
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QString("Close Window"));
}

// Refusing the menu must leave no trace beyond the request: no popup opens, and the right click
// does not fall through to a row click.
TEST_F(QtPanelClicksUiTest, RightClickWithoutAMenuIsAPlainButtonsRightClick) {
  interaction_.offerMenu = false;
  auto input = persistentSession();
  input.selectedLayout = "windows";
  QWidget* root = show(input);
  ASSERT_TRUE(root);
  auto buttons = openButtons(root);
  ASSERT_FALSE(buttons.empty());
  click(buttons.front(), Qt::RightButton);
  EXPECT_EQ(interaction_.menuRequests.size(), 1u);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(interaction_.clicks.empty());
}

TEST_F(QtPanelClicksUiTest, ThumbnailActionsShowOnlyWhileThePointerIsOverTheTile) {
  auto input = persistentSession();
  input.selectedLayout = "grid";
  QWidget* root = show(input);
  ASSERT_TRUE(root);
  // Every grid tile asks, with the close button included and its own size.
  ASSERT_EQ(interaction_.hooks.size(), input.items.size());
  for (size_t i = 0; i < interaction_.hooks.size(); ++i) {
    EXPECT_EQ(interaction_.hooks[i].index, static_cast<int>(i));
    EXPECT_TRUE(interaction_.hooks[i].includeClose);
  }

  HoverCell* tile = nullptr;
  // Tag 1 is "Editor 1". A cell without the property would read as 0, so it cannot be taken for
  // this tile.
  for (auto* cell : root->findChildren<HoverCell*>())
    if (cell->property("tag").toInt() == 1) tile = cell;
  ASSERT_TRUE(tile);
  // The controls keep the order in which the recorder returned the actions: close first, then
  // minimize.
  ASSERT_EQ(tile->hoverControls.size(), 2u);
  auto* close = qobject_cast<SwitcherTargetButton*>(tile->hoverControls[0].data());
  auto* minimize = qobject_cast<SwitcherTargetButton*>(tile->hoverControls[1].data());
  ASSERT_TRUE(close && minimize);
  // Top right in the tile, in the tile's bottom-left frame flipped once.
  EXPECT_EQ(close->geometry(), QRect(tile->width() - 28, 6, 22, 22));
  // The action's bottom edge is at height - 28 and it is 22 high, so its top is at height - 6.
  // Flipped to Qt's downward axis that is y = 6, whatever the tile's height.
  EXPECT_EQ(minimize->geometry(), QRect(tile->width() - 52, 6, 22, 22));
  EXPECT_EQ(close->text(), QString("\u00D7"));
  EXPECT_EQ(close->accessibleName(), QString("Close row 1"));
  EXPECT_EQ(minimize->accessibleName(), QString("Minimize row 1"));
  EXPECT_TRUE(close->isHidden());
  EXPECT_TRUE(minimize->isHidden());

  // The enter event is sent by hand, so the result does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), tile->mapToGlobal(QPointF(10, 10)));
  QCoreApplication::sendEvent(tile, &enter);
  EXPECT_TRUE(tile->hovering());
  EXPECT_FALSE(close->isHidden());
  EXPECT_FALSE(minimize->isHidden());

  // Above the tile's own click target: the click is the action, not the row.
  EXPECT_EQ(tile->childAt(minimize->geometry().center()), minimize);
  // The childAt check above covers the stacking that these direct clicks skip. Minimize goes
  // first, which fixes the order of the expected log.
  click(minimize);
  click(close);
  EXPECT_TRUE(interaction_.clicks.empty());
  const std::vector<std::pair<int, std::string>> expected{{1, "t"}, {1, "w"}};
  EXPECT_EQ(interaction_.actionClicks, expected);

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(tile, &leave);
  EXPECT_TRUE(close->isHidden());
  EXPECT_TRUE(minimize->isHidden());
}

TEST_F(QtPanelClicksUiTest, TrayTilesGetHoverActionsWithoutTheirOwnCloseButton) {
  auto input = persistentSession();
  input.selectedLayout = "apps";
  // Process id 102 is the Editor, the one application with several windows, so its tray holds
  // three tiles.
  input.expandedPID = 102;
  input.renderedExpandedPID = 102;
  QWidget* root = show(input);
  ASSERT_TRUE(root);
  // The tray tiles of the expanded application's three windows.
  ASSERT_EQ(interaction_.hooks.size(), 3u);
  for (const auto& hook : interaction_.hooks) EXPECT_FALSE(hook.includeClose);
  // The tray's own close buttons report as close clicks of their row.
  std::vector<PanelButton*> closes;
  // Both the button's own part and its parent's are tested, so a close button placed elsewhere in
  // the panel is not counted.
  for (auto* b : root->findChildren<PanelButton*>())
    if (b->property("part").toString() == "close" && b->parentWidget()->property("part").toString() == "trayTile")
      closes.push_back(b);
  ASSERT_EQ(closes.size(), 3u);
  click(closes.front());
  ASSERT_EQ(interaction_.clicks.size(), 1u);
  EXPECT_EQ(interaction_.clicks.front().action, ButtonAction::clickCloseWindow);
  // The click must be bound to a window of the expanded application, not merely to some row.
  EXPECT_EQ(interaction_.clicks.front().boundItem->pid(), 102);
}

}  // namespace
}  // namespace velkor
