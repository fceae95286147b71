#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"

// The configuration loader lives with the coordinator it creates.
bool AppContext::loadConfiguration(const std::string& folder) {
  if (!readConfiguration(folder)) return false;
  mainLogic = CMainLogic::create();
  return mainLogic->start();
}
