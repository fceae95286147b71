/*
 * Keeps one LanDevice per IP address for a search and posts each new or enriched record to a
 * window; mergeLanDevice decides whether a repeated answer tells anything new. Every member takes
 * lock_, and posting happens while it is held, so the messages of one LanResults leave in the
 * order add saw them.
 */
#include "discovery/LanResults.h"

#include <memory>

#include "common/Messages.h"
#include "core/AppContext.h"

namespace {

// Only an empty field is filled, and only from a non-empty value, so the first source to name a
// field keeps it.
bool fill(std::string& field, const std::string& value) {
  if (!field.empty() || value.empty()) return false;
  field = value;
  return true;
}

}  // namespace

bool mergeLanDevice(LanDevice& into, const LanDevice& from) {
  bool changed = false;
  // This is the first probe answer for an address heard so far only by WS-Discovery. Its id, type
  // and channels replace the endpoint id even when they are empty.
  const bool probeNews = (from.sources & kLanProbe) && !(into.sources & kLanProbe);
  if (probeNews) {
    into.deviceId = from.deviceId;
    into.deviceType = from.deviceType;
    into.channelCount = from.channelCount;
    changed = true;
  } else if (!(into.sources & kLanProbe)) {
    changed |= fill(into.deviceId, from.deviceId);
  }
  if (from.sources & ~into.sources) {
    into.sources |= from.sources;
    changed = true;
  }
  changed |= fill(into.name, from.name);
  changed |= fill(into.hardware, from.hardware);
  changed |= fill(into.serviceAddress, from.serviceAddress);
  if (into.scopes.empty() && !from.scopes.empty()) {
    into.scopes = from.scopes;
    changed = true;
  }
  return changed;
}

void LanResults::add(const LanDevice& device) {
  std::lock_guard lock(lock_);
  if (closed_) return;
  for (auto& known : devices_) {
    if (known.ipAddress != device.ipAddress) continue;
    if (!mergeLanDevice(known, device)) return;
    LanDevice merged = known;
    // Only the posted copy carries update; the stored entry keeps whatever it had.
    merged.update = true;
    post(merged);
    return;
  }
  devices_.push_back(device);
  devices_.back().update = false;
  post(devices_.back());
}

void LanResults::post(const LanDevice& device) const {
  const mc::WindowHandle window = window_ != mc::kNoWindow ? window_ : AppContext::instance().mainHwnd.load();
  mc::post<mc::msg::MSG_DEVICE_FOUND>(window, device);
}

void LanResults::close() {
  std::lock_guard lock(lock_);
  closed_ = true;
}

bool LanResults::closed() const {
  std::lock_guard lock(lock_);
  return closed_;
}

std::vector<LanDevice> LanResults::devices() const {
  std::lock_guard lock(lock_);
  return devices_;
}

void LanResults::addProblem(std::string text) {
  std::lock_guard lock(lock_);
  problems_.push_back(std::move(text));
}

std::vector<std::string> LanResults::problems() const {
  std::lock_guard lock(lock_);
  return problems_;
}
