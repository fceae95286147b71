#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/LanDevice.h"

// ONVIF WS-Discovery (SOAP 1.2 over UDP): a Probe for network video
// transmitters to the multicast group, ProbeMatches answered to the sender.
namespace wsd {

inline constexpr const char* kMulticastAddress = "239.255.255.250";
inline constexpr std::uint16_t kPort = 3702;

// A fresh "urn:uuid:..." (random, version 4).
std::string newMessageId();

// The Probe message with `messageId`, asking for NetworkVideoTransmitter.
std::string probeMessage(const std::string& messageId);

struct ProbeMatch {
  std::string endpoint;  // EndpointReference/Address
  std::vector<std::string> types;
  std::vector<std::string> scopes;
  std::vector<std::string> xaddrs;
};

// The ProbeMatch entries of a ProbeMatches message that relates to
// `messageId` and names a NetworkVideoTransmitter among its types. A text that
// is no such message (not XML, another action, another RelatesTo) gives none,
// with the reason in `whyNot` when given.
std::vector<ProbeMatch> parseProbeMatches(std::string_view xml, const std::string& messageId,
                                          std::string* whyNot = nullptr);

// The device a match describes: its address is the host of the first service
// address with an IPv4 host, else `sourceAddress` (the datagram's sender).
// Empty when neither is an IPv4 address.
std::optional<LanDevice> deviceFromMatch(const ProbeMatch& match, const std::string& sourceAddress);

// The value of an onvif://www.onvif.org/<kind>/<value> scope, percent-decoded.
std::string scopeValue(const std::vector<std::string>& scopes, const std::string& kind);

}  // namespace wsd
