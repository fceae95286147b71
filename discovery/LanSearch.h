#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/WindowMessage.h"
#include "discovery/LanDevice.h"

class CUDPRecvSocket;
class CUDPSendSocket;
class LanResults;
class OnvifProbe;
class ThreadPool;

// Finds devices on the local network: the platform's probe "SEARCH * TARVOLE"
// with its answers on the search's port, and a WS-Discovery Probe for ONVIF
// cameras, merged by address. Each device is posted to the window as
// MSG_DEVICE_FOUND with a LanDevice; a later record for the same address (the
// other source answered too) comes marked `update` and replaces it.
//
// Threads: Search, Stop, devices and the destructor belong to one thread (the
// window's). The sockets work on the search's own pool of one thread, which
// also posts the messages.
class LanSearch {
 public:
  static constexpr const char* kBroadcastAddress = "255.255.255.255";
  static constexpr std::uint16_t kProbePort = 48000;

  // Messages go to `window`, or to AppContext.mainHwnd when it is kNoWindow.
  explicit LanSearch(mc::WindowHandle window = mc::kNoWindow);
  ~LanSearch();
  LanSearch(const LanSearch&) = delete;
  LanSearch& operator=(const LanSearch&) = delete;

  // Ends a running search, then listens on `port` of every interface and
  // sends both probes to `address` ("255.255.255.255": every interface that
  // can broadcast, and the WS-Discovery multicast group).
  void Search(const std::string& address, std::uint16_t port);
  // Ends the search: the sockets are closed when it returns (the port is free
  // for the next search), and answers arriving later are not reported.
  void Stop();

  // The devices of the current or last search, one per address.
  std::vector<LanDevice> devices() const;
  // What went wrong in it (a port that could not be bound, a failed send).
  std::vector<std::string> problems() const;

 private:
  const mc::WindowHandle window_;
  std::shared_ptr<CUDPSendSocket> sender_;
  std::shared_ptr<CUDPRecvSocket> receiver_;
  std::shared_ptr<OnvifProbe> onvif_;
  std::shared_ptr<LanResults> results_;
  std::shared_ptr<ThreadPool> pool_;
};
