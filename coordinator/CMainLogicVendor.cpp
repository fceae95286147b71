// The coordinator's Hikvision operations: the vendor device search and the
// registration through the vendor SDK with the platform's node request.
#include <utility>

#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "discovery/HikSdk.h"
#include "discovery/HikvisionDevices.h"
#include "discovery/SadpLibrary.h"
#include "link/CServerLogic.h"

namespace {

// The texts handed back when the coordinator or its server link is gone, and when the platform
// refused without giving a reason of its own.
constexpr const char* kNoServerLink = "与服务器连接断开！";
constexpr const char* kNoServerAnswer = "服务器未应答";

}  // namespace

void CMainLogic::loadVendorLibraries() { setVendorLibraries(SadpLibrary::instance(), HikSdk::instance()); }

// The new holder is swapped in under vendorLock_, but the previous one is stopped after the lock
// is released, so callers of hikvision() are not held up by that stop.
void CMainLogic::setVendorLibraries(SadpLibrary& sadp, HikSdk& sdk) {
  std::shared_ptr<HikvisionDevices> previous;
  {
    std::lock_guard lock(vendorLock_);
    previous = std::exchange(hikvision_, std::make_shared<HikvisionDevices>(sadp, sdk));
  }
  if (previous) previous->stop();
}

// A copy of the pointer: the caller keeps its holder alive even if setVendorLibraries replaces it
// meanwhile.
std::shared_ptr<HikvisionDevices> CMainLogic::hikvision() const {
  std::lock_guard lock(vendorLock_);
  return hikvision_;
}

void CMainLogic::stopVendorWork() {
  if (auto devices = hikvision()) devices->stop();
}

bool CMainLogic::searchHikvisionDevices() {
  auto devices = hikvision();
  return devices && devices->search();
}

std::vector<HikDevice> CMainLogic::hikDevices() const {
  auto devices = hikvision();
  return devices ? devices->devices() : std::vector<HikDevice>{};
}

// The callback keeps only a weak pointer, so a registration still running on the vendor thread
// does not keep the coordinator alive. Once the coordinator or its link is gone, it fails with
// kNoServerLink. The user id is read from the login results when the callback runs.
EhomeRegistrar CMainLogic::ehomeRegistrar() {
  std::weak_ptr<CMainLogic> weak = weak_from_this();
  return [weak](const EhomeRequest& request, EhomeAnswer& answer, std::string& errorText) {
    auto self = weak.lock();
    auto link = self ? self->serverLink() : nullptr;
    if (!link) {
      errorText = kNoServerLink;
      return false;
    }
    const EhomeDeviceRegistration registration{request.mac, request.nodeName, request.nodeType, request.cameraList,
                                               AppContext::instance().loginResults().userId};
    EhomeParams params;
    if (!link->registerEhomeDevice(registration, params, errorText)) {
      // Ensures a failure always carries some reason for the caller.
      if (errorText.empty()) errorText = kNoServerAnswer;
      return false;
    }
    answer = {params.EhomeIp, params.EhomePort, params.EhomeID};
    return true;
  };
}

// Without a vendor holder nothing is called and the result carries only the error text.
HikRegistrationResult CMainLogic::registerHikvisionDevice(const HikRegistrationRequest& request) {
  auto devices = hikvision();
  if (!devices) {
    HikRegistrationResult result;
    result.errorText = "device SDK not available";
    return result;
  }
  return devices->registerDevice(request, ehomeRegistrar());
}

// Unpacks the result into the out-parameters, overwriting every one of them even when the
// registration fails.
int CMainLogic::registerHikvisionDevice(const std::string& ip, const std::string& port, const std::string& user,
                                        const std::string& password, const std::string& mac,
                                        const std::string& nodeName, std::string& ehomeIp, std::string& ehomePort,
                                        std::string& ehomeId, std::string& errorText) {
  const HikRegistrationResult result = registerHikvisionDevice({ip, port, user, password, mac, nodeName});
  ehomeIp = result.ehomeIp;
  ehomePort = result.ehomePort;
  ehomeId = result.ehomeId;
  errorText = result.errorText;
  return result.code;
}

bool CMainLogic::registerHikvisionDeviceAsync(const HikRegistrationRequest& request, mc::WindowHandle window) {
  auto devices = hikvision();
  return devices && devices->registerDeviceAsync(request, ehomeRegistrar(), window);
}
