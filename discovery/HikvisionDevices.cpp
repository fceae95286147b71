#include "discovery/HikvisionDevices.h"

#include <exception>

#include "common/Messages.h"
#include "core/AppContext.h"
#include "core/OLog.h"
#include "core/ThreadPool.h"
#include "discovery/HikSdk.h"
#include "discovery/SadpLibrary.h"

namespace {

// What the vendor's callbacks of one search report, from the vendor's thread.
struct SearchCollector {
  std::mutex lock;
  std::vector<HikDevice> devices;
};

void onSearchRecord(const void* record, void* user) {
  if (!user || !record) return;
  try {
    auto& collector = *static_cast<SearchCollector*>(user);
    std::lock_guard lock(collector.lock);
    addSearchRecord(static_cast<const std::uint8_t*>(record), collector.devices);
  } catch (const std::exception&) {
    // Nothing may cross into the vendor's thread; the record is skipped.
  }
}

// Stops the vendor search when the search leaves, however it leaves.
class SearchStop {
 public:
  explicit SearchStop(const SadpLibrary& sadp) : sadp_(sadp) {}
  ~SearchStop() { sadp_.stop(); }
  SearchStop(const SearchStop&) = delete;
  SearchStop& operator=(const SearchStop&) = delete;

 private:
  const SadpLibrary& sadp_;
};

}  // namespace

HikvisionDevices::HikvisionDevices(SadpLibrary& sadp, HikSdk& sdk) : sadp_(sadp), sdk_(sdk) {}

HikvisionDevices::~HikvisionDevices() { stop(); }

std::shared_ptr<ThreadPool> HikvisionDevices::vendorThread() {
  std::lock_guard lock(lock_);
  if (stopped_) return nullptr;
  if (!thread_) thread_ = ThreadPool::create(1);
  return thread_;
}

bool HikvisionDevices::search(std::chrono::milliseconds window) {
  auto thread = vendorThread();
  if (!thread) return false;
  {
    std::lock_guard lock(lock_);
    if (searching_) return false;
    searching_ = true;
    devices_.clear();
  }
  // `this` outlives the task: stop() (also run by the destructor) joins the
  // vendor thread. A task holding a strong reference could instead make the
  // last owner the vendor thread itself, which cannot join itself.
  thread->post([this, window] { runSearch(window); });
  return true;
}

void HikvisionDevices::runSearch(std::chrono::milliseconds window) {
  SearchCollector collector;
  HikSearchResult result = kHikSearchNotAvailable;
  if (!sadp_.available()) {
    LOG_ERROR("%s", sadp_.error().c_str());
  } else {
    const SearchStop stop(sadp_);
    if (sadp_.start(onSearchRecord, 0, &collector) != 0) {
      result = kHikSearchDone;
      waitWindow(window);
    } else {
      result = kHikSearchNotStarted;
      LOG_ERROR("device search: SADP_Start_V30 did not start a search");
    }
  }
  // SADP_Stop has returned: no callback touches the collector any more.
  {
    std::lock_guard lock(lock_);
    std::lock_guard collected(collector.lock);
    devices_ = collector.devices;
    searching_ = false;
  }
  LOG_PROMPT("device search: %zu device(s), result %d", collector.devices.size(), static_cast<int>(result));
  mc::post<mc::msg::MSG_HK_DEVICES_FOUND>(AppContext::instance().mainHwnd.load(), 0, result);
}

void HikvisionDevices::waitWindow(std::chrono::milliseconds window) {
  std::unique_lock lock(lock_);
  stopping_.wait_for(lock, window, [this] { return stopped_; });
}

std::vector<HikDevice> HikvisionDevices::devices() const {
  std::lock_guard lock(lock_);
  return devices_;
}

HikRegistrationResult HikvisionDevices::registerDevice(const HikRegistrationRequest& request,
                                                       const EhomeRegistrar& registrar) const {
  return registerHikDevice(sdk_, request, registrar);
}

bool HikvisionDevices::registerDeviceAsync(const HikRegistrationRequest& request, EhomeRegistrar registrar,
                                           mc::WindowHandle window) {
  auto thread = vendorThread();
  if (!thread) return false;
  thread->post([this, request, registrar = std::move(registrar), window] {
    auto result = std::make_shared<HikRegistrationResult>(registerDevice(request, registrar));
    mc::post<mc::msg::MSG_HK_REGISTERED>(window, result, 0, result->code);
  });
  return true;
}

void HikvisionDevices::stop() {
  std::shared_ptr<ThreadPool> thread;
  {
    std::lock_guard lock(lock_);
    stopped_ = true;
    thread.swap(thread_);
  }
  stopping_.notify_all();
  if (thread) thread->stop();
}
