#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/WindowMessage.h"
#include "discovery/LanDevice.h"

// The devices of one LAN search, one per address, and the window that hears
// of them. The sockets of the search add what they hear on the search pool's
// thread; the window thread reads copies. Once closed (the search stopped or
// was replaced) nothing is added or posted any more.
class LanResults {
 public:
  // Messages go to `window`, or to AppContext.mainHwnd (read at each post)
  // when it is kNoWindow.
  explicit LanResults(mc::WindowHandle window) : window_(window) {}

  // Merges `device` into the entry with its address: a new address is
  // appended and posted with MSG_DEVICE_FOUND; an answer that tells more about
  // a known address (another source, or fields it lacked) posts the merged
  // record marked `update`; a plain repeat posts nothing.
  void add(const LanDevice& device);
  void close();
  bool closed() const;
  std::vector<LanDevice> devices() const;

  // What went wrong in the search (kept for the caller; logged where it happened).
  void addProblem(std::string text);
  std::vector<std::string> problems() const;

 private:
  void post(const LanDevice& device) const;

  const mc::WindowHandle window_;
  mutable std::mutex lock_;
  bool closed_ = false;
  std::vector<LanDevice> devices_;
  std::vector<std::string> problems_;
};

// Merges what `from` tells about the same address into `into`; true when
// `into` changed. The platform probe's id, type and channels win over
// WS-Discovery's endpoint id; WS-Discovery adds name, hardware, service
// address and scopes.
bool mergeLanDevice(LanDevice& into, const LanDevice& from);
