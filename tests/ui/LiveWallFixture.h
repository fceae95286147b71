#pragma once
#include <memory>

#include "catalogue/CatalogueParam.h"
#include "common/WindowMessage.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/ui/WallTestSupport.h"
#include "ui/wall/CVideoPanelHandle.h"

namespace mc::test {

inline constexpr int kPaneBarTrim = 26;  // the pane bars cover this much at the top and the bottom

// A live wall over the real coordinator logged into platform-sim: the
// catalogue loaded, the pane render targets given, a 1000 x 760 main window
// (AppContext.mainHwnd) with a live wall of 960 x 720 at (20, 20). Tear-down
// closes the live view of every camera of the catalogue before the wall goes.
class LiveWallTest : public coordtest::CoordinatorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the camera into the selected or next free pane the way the main
  // window does, and selects that pane; its slot. `window` gets the pane's
  // window when given.
  int openInWall(const SxtParamPtr& camera, mc::WindowHandle* window = nullptr);

  WallHostWindow host;
  WallOwner owner;
  std::unique_ptr<CVideoPanelHandle> wall;
};

}  // namespace mc::test
