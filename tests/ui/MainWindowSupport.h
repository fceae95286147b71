#pragma once

class CMainLogic;
class CMainWnd;

namespace mc::test {

// Shows `window` (made, not yet created) as the program's main window at the
// top left of the screen, width x height, once exposed: its handle becomes
// AppContext's mainHwnd and the coordinator's panes draw into real pane
// targets. False when it could not be created or was not exposed.
bool showMainWindow(CMainLogic& logic, CMainWnd& window, int width, int height);

// Closes every live view of the catalogue and then `window` (null: none) and
// forgets the main window's handle.
void closeMainWindow(CMainLogic& logic, CMainWnd* window);

}  // namespace mc::test
