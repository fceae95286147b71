// Web views need their URL scheme and shared OpenGL contexts before the
// QApplication exists: XvfbTestMain calls this when the program links it.
#include "ui/map/WkeWebkitUI.h"

namespace mc::test {

void prepareApplication() { mc::map::prepareWebEngine(); }

}  // namespace mc::test
