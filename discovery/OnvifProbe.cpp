/*
 * Runs the WS-Discovery half of a search. Start checks the target, opens a socket on a port the
 * system picks and arms receiving, then sends the Probe carrying messageId_. Every datagram that
 * comes back is parsed against that id, and each match becomes a device in the shared LanResults.
 * Close only closes the socket.
 */
#include "discovery/OnvifProbe.h"

#include "core/OLog.h"
#include "discovery/LanResults.h"
#include "discovery/NetInterfaces.h"
#include "discovery/WsDiscovery.h"

OnvifProbe::OnvifProbe(boost::asio::io_service& service, const std::string& target,
                       std::shared_ptr<LanResults> results)
    : socket_(std::make_shared<DatagramSocket>(service)),
      target_(target),
      messageId_(wsd::newMessageId()),
      results_(std::move(results)) {}

void OnvifProbe::Start() {
  // Each failure is both logged and kept in the results, so the caller can show it after the
  // search.
  auto problem = [this](const std::string& text) {
    LOG_ERROR("WS-Discovery: %s", text.c_str());
    results_->addProblem("WS-Discovery: " + text);
  };
  boost::system::error_code code;
  const auto target = boost::asio::ip::make_address_v4(target_, code);
  if (code) {
    problem("probe not sent: \"" + target_ + "\" is no IPv4 address");
    return;
  }
  std::string error;
  if (!socket_->open("0.0.0.0", 0, error)) {
    problem(error);
    return;
  }
  // The receive handler holds only a weak reference, so once the probe is released, datagrams
  // still arriving are dropped rather than keeping it alive.
  std::weak_ptr<OnvifProbe> weak = weak_from_this();
  socket_->startReceiving(kBufferSize, [weak](const std::uint8_t* data, std::size_t size,
                                              const DatagramSocket::Endpoint& from, bool truncated) {
    if (auto self = weak.lock()) self->onDatagram(data, size, from, truncated);
  });

  const std::string probe = wsd::probeMessage(messageId_);
  // Any target other than the limited broadcast address gets a single unicast Probe, with no
  // interface chosen.
  if (target != boost::asio::ip::address_v4::broadcast()) {
    const DatagramSocket::Endpoint to(target, wsd::kPort);
    if (!socket_->sendTo(probe, to, 0, error)) problem("probe to " + endpointText(to) + " not sent: " + error);
    return;
  }
  const DatagramSocket::Endpoint group(boost::asio::ip::make_address_v4(wsd::kMulticastAddress), wsd::kPort);
  std::size_t tried = 0;
  for (const auto& interface : broadcastInterfaces()) {
    if (!interface.multicast) continue;
    ++tried;
    if (socket_->sendTo(probe, group, interface.index, error)) {
      LOG_PROMPT("WS-Discovery: probe %s sent on %s", messageId_.c_str(), interface.name.c_str());
    } else {
      problem("probe to " + endpointText(group) + " on " + interface.name + " not sent: " + error);
    }
  }
  // When no interface can multicast, nothing was sent, and that is reported as one problem.
  if (tried == 0) problem("probe not sent: no IPv4 interface that can multicast is up");
}

void OnvifProbe::Close() { socket_->close(); }

void OnvifProbe::onDatagram(const std::uint8_t* data, std::size_t size, const DatagramSocket::Endpoint& from,
                            bool truncated) {
  const std::string sender = endpointText(from);
  if (truncated) {
    LOG_WARNING("WS-Discovery: answer from %s ignored: longer than %zu bytes", sender.c_str(), kBufferSize);
    return;
  }
  std::string whyNot;
  const auto matches =
      wsd::parseProbeMatches(std::string_view(reinterpret_cast<const char*>(data), size), messageId_, &whyNot);
  if (matches.empty()) {
    LOG_WARNING("WS-Discovery: answer of %zu bytes from %s ignored: %s", size, sender.c_str(), whyNot.c_str());
    return;
  }
  for (const auto& match : matches) {
    // The datagram's source address serves only when no XAddr names an IPv4 host; the results
    // merge devices by address.
    if (auto device = wsd::deviceFromMatch(match, from.address().to_string())) results_->add(*device);
  }
}
