#include "discovery/CUDPSendSocket.h"

#include "core/OLog.h"
#include "discovery/LanResults.h"
#include "discovery/NetInterfaces.h"

CUDPSendSocket::CUDPSendSocket(boost::asio::io_service& service, const std::string& address, std::uint16_t port,
                               std::shared_ptr<LanResults> results)
    : socket_(std::make_shared<DatagramSocket>(service)), address_(address), port_(port), results_(std::move(results)) {}

void CUDPSendSocket::Send() {
  auto problem = [this](const std::string& text) {
    LOG_ERROR("LAN search: %s", text.c_str());
    results_->addProblem(text);
  };
  boost::system::error_code code;
  const auto target = boost::asio::ip::make_address_v4(address_, code);
  if (code) {
    problem("probe not sent: \"" + address_ + "\" is no IPv4 address");
    return;
  }
  std::string error;
  if (!socket_->open("", 0, error)) {
    problem("probe not sent: " + error);
    return;
  }
  const DatagramSocket::Endpoint to(target, port_);
  const std::string probe(kProbe);
  if (target != boost::asio::ip::address_v4::broadcast()) {
    if (!socket_->sendTo(probe, to, 0, error)) problem("probe to " + endpointText(to) + " not sent: " + error);
    return;
  }
  std::string listError;
  const auto interfaces = broadcastInterfaces(&listError);
  if (interfaces.empty())
    problem("probe not sent: no IPv4 interface that can broadcast is up" +
            (listError.empty() ? std::string() : " (" + listError + ")"));
  for (const auto& interface : interfaces) {
    if (socket_->sendTo(probe, to, interface.index, error)) {
      LOG_PROMPT("LAN search: probe sent to %s on %s (%s)", endpointText(to).c_str(), interface.name.c_str(),
                 interface.address.c_str());
    } else {
      problem("probe to " + endpointText(to) + " on " + interface.name + " not sent: " + error);
    }
  }
}

void CUDPSendSocket::Close() { socket_->close(); }
