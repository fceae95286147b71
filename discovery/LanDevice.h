#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where a device on the local network was heard from (bits of LanDevice::sources).
enum LanSource : std::uint32_t {
  kLanProbe = 1,        // answered the platform's probe "SEARCH * TARVOLE"
  kOnvifDiscovery = 2,  // answered a WS-Discovery Probe for network video transmitters
};

// One device found on the local network, one per address and search. It is
// the payload of MSG_DEVICE_FOUND (held by a shared pointer that belongs to
// the receiving window once delivered).
struct LanDevice {
  std::string deviceId;    // "devId" of the probe answer; the endpoint address of a WS-Discovery-only device
  std::string ipAddress;   // "ip" of the answer (not the datagram's source); the host of the service address
  std::string deviceType;  // "devType"; "NVR" and "IPC" are registered as such, any other type with its channels
  std::int32_t channelCount = 0;  // "devIndexs" as a number; 0 when missing or not numeric
  std::uint32_t sources = 0;      // LanSource bits

  // Known only from WS-Discovery.
  std::string name;            // scope onvif://www.onvif.org/name/...
  std::string hardware;        // scope onvif://www.onvif.org/hardware/...
  std::string serviceAddress;  // the first address of its device service (XAddrs)
  std::vector<std::string> scopes;

  // Set on a record for an address that this search posted before (another
  // source answered for it, or told more): it replaces that row.
  bool update = false;
};

// "lan", "onvif" or "lan+onvif".
std::string lanSourceText(std::uint32_t sources);
