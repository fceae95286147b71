// Pop-up menus from menu layouts report the chosen item's name to the owner.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "common/Messages.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lib/MenuWnd.h"

namespace {

using mc::test::TestSkin;
using mc::test::TestWindow;
using mc::test::waitUntil;

// The layout has four top-level entries (delnode, a separator, setnodename and the sub-menu
// "more"), and closenode is only reachable through "more".
const char* kMenu = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MapDuiMenu1</class>
 <widget class="QMenu" name="MapDuiMenu1">
  <action name="delnode"><property name="text"><string>删除节点</string></property></action>
  <action name="setnodename"><property name="text"><string>修改名称</string></property></action>
  <action name="closenode"><property name="text"><string>关闭全部</string></property></action>
  <widget class="QMenu" name="more">
   <property name="title"><string>更多</string></property>
   <addaction name="closenode"/>
  </widget>
  <addaction name="delnode"/>
  <addaction name="separator"/>
  <addaction name="setnodename"/>
  <addaction name="more"/>
 </widget>
</ui>
)";

class MenuTest : public ::testing::Test {
 protected:
  // The owner window is built from an empty layout; the messages it records are where the menu
  // commands arrive.
  void SetUp() override {
    skin.write("MapDuiMenu1.xml", kMenu);
    skin.writeLayout("Owner.xml", "");
    owner = std::make_unique<TestWindow>(skin.dir(), "Owner.xml");
    // kNoWindow from Create means the window could not be made.
    ASSERT_NE(owner->Create(mc::kNoWindow, "x", ui::UI_WNDSTYLE_FRAME), mc::kNoWindow);
  }

  // Names from MSG_MENU_COMMAND messages, in the order they arrived; other messages are ignored.
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& m : owner->messages)
      if (m.id == mc::msg::MSG_MENU_COMMAND) names.push_back(*mc::payload<mc::msg::MSG_MENU_COMMAND>(m));
    return names;
  }

  // findChildren searches recursively, so actions inside the sub-menu are found too.
  static QAction* action(QMenu* menu, const char* name) {
    for (QAction* a : menu->findChildren<QAction*>())
      if (a->objectName() == name) return a;
    return nullptr;
  }

  TestSkin skin;
  std::unique_ptr<TestWindow> owner;
};

TEST_F(MenuTest, ChosenItemsArriveAsMenuCommandsWithTheirNames) {
  std::unique_ptr<QMenu> menu(CMenuWnd::Build(owner->GetHWND(), skin.dir(), "MapDuiMenu1.xml"));
  ASSERT_NE(menu, nullptr);
  // The four entries are delnode, the separator, setnodename and the action that opens "more".
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_EQ(menu->actions()[0]->text(), "删除节点");

  action(menu.get(), "delnode")->trigger();
  QMenu* more = menu->findChild<QMenu*>("more");
  ASSERT_NE(more, nullptr);
  // menuAction()->menu() is "more" itself, so this triggers closenode from inside the sub-menu.
  more->menuAction()->menu()->actions()[0]->trigger();  // an item of the sub-menu
  menu->actions()[1]->trigger();                         // the separator says nothing
  ASSERT_TRUE(waitUntil([&] { return commands().size() >= 2; }));
  // Waits a little longer so that a command from the separator, if one were posted, would be
  // counted.
  mc::test::spinFor(20);
  EXPECT_EQ(commands(), (std::vector<std::string>{"delnode", "closenode"}));
}

TEST_F(MenuTest, PopupMenuReportsAndDeletesItselfWhenHidden) {
  QPointer<QMenu> menu = CMenuWnd::Popup(owner->GetHWND(), skin.dir(), "MapDuiMenu1.xml", QPoint(40, 40));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  QAction* chosen = action(menu, "setnodename");
  ASSERT_NE(chosen, nullptr);
  // The menu is hidden before the choice is triggered; it then deletes itself, which the QPointer
  // shows by becoming null.
  menu->hide();
  chosen->trigger();
  ASSERT_TRUE(waitUntil([&] { return menu.isNull(); }));
  ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
  EXPECT_EQ(commands(), (std::vector<std::string>{"setnodename"}));
}

TEST_F(MenuTest, ChoiceForAClosedOwnerIsDropped) {
  std::unique_ptr<QMenu> menu(CMenuWnd::Build(owner->GetHWND(), skin.dir(), "MapDuiMenu1.xml"));
  // The owner is closed before the choice is made, so the command has nowhere to go.
  owner->Close(1);
  action(menu.get(), "delnode")->trigger();
  mc::test::spinFor(30);
  EXPECT_TRUE(commands().empty());
}

TEST_F(MenuTest, LayoutThatIsNoMenuGivesNone) {
  // A layout whose root is not a QMenu gives null from Build, and a missing file gives null from
  // Popup.
  EXPECT_EQ(CMenuWnd::Build(owner->GetHWND(), skin.dir(), "Owner.xml"), nullptr);
  EXPECT_EQ(CMenuWnd::Popup(owner->GetHWND(), skin.dir(), "Missing.xml", QPoint()), nullptr);
}

}  // namespace
