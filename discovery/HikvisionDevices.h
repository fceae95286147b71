#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "common/WindowMessage.h"
#include "discovery/HikDevice.h"
#include "discovery/HikRegistration.h"

class HikSdk;
class SadpLibrary;
class ThreadPool;

// The coordinator's vendor device work: the devices of the last search, and
// one thread on which searches and registrations run, off the window thread.
//
// A search clears the list, runs the vendor search for its window, stops it
// and posts MSG_HK_DEVICES_FOUND to AppContext.mainHwnd (also when nothing
// was found, so the list on the page is emptied), lParam a HikSearchResult.
// The vendor calls back on its own thread; what it reports is collected under
// a lock and becomes the list once SADP_Stop has returned.
class HikvisionDevices {
 public:
  static constexpr std::chrono::milliseconds kSearchWindow{2000};

  // The libraries are process-wide and outlive this object.
  HikvisionDevices(SadpLibrary& sadp, HikSdk& sdk);
  ~HikvisionDevices();
  HikvisionDevices(const HikvisionDevices&) = delete;
  HikvisionDevices& operator=(const HikvisionDevices&) = delete;

  // Starts a search on the vendor thread and returns at once; false (nothing
  // started) while another search runs or after `stop`.
  bool search(std::chrono::milliseconds window = kSearchWindow);
  std::vector<HikDevice> devices() const;

  // The registration on the calling thread (which it blocks).
  HikRegistrationResult registerDevice(const HikRegistrationRequest& request, const EhomeRegistrar& registrar) const;
  // The same on the vendor thread; its result is posted to `window` as
  // MSG_HK_REGISTERED with a HikRegistrationResult. False after `stop`.
  bool registerDeviceAsync(const HikRegistrationRequest& request, EhomeRegistrar registrar,
                           mc::WindowHandle window);

  // Cuts a search's window short (the vendor search is still stopped
  // properly), waits for the running task and ends the thread.
  void stop();

 private:
  std::shared_ptr<ThreadPool> vendorThread();
  void runSearch(std::chrono::milliseconds window);
  // Waits for the window to pass or `stop`.
  void waitWindow(std::chrono::milliseconds window);

  SadpLibrary& sadp_;
  HikSdk& sdk_;
  mutable std::mutex lock_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  bool searching_ = false;
  std::vector<HikDevice> devices_;
  std::shared_ptr<ThreadPool> thread_;  // made on first use
};
