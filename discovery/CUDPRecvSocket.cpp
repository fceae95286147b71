#include "discovery/CUDPRecvSocket.h"

#include "core/OLog.h"
#include "discovery/LanAnswer.h"
#include "discovery/LanResults.h"

CUDPRecvSocket::CUDPRecvSocket(boost::asio::io_service& service, std::uint16_t port,
                               std::shared_ptr<LanResults> results)
    : socket_(std::make_shared<DatagramSocket>(service)), port_(port), results_(std::move(results)) {}

bool CUDPRecvSocket::Start() {
  std::string error;
  if (!socket_->open("0.0.0.0", port_, error)) {
    LOG_ERROR("LAN search: %s", error.c_str());
    results_->addProblem(error);
    return false;
  }
  // The handler holds the listener only weakly: closing the socket is what
  // ends the search, not the last reference going away.
  std::weak_ptr<CUDPRecvSocket> weak = weak_from_this();
  socket_->startReceiving(kBufferSize, [weak](const std::uint8_t* data, std::size_t size,
                                              const DatagramSocket::Endpoint& from, bool truncated) {
    if (auto self = weak.lock()) self->onDatagram(data, size, from, truncated);
  });
  return true;
}

void CUDPRecvSocket::Close() { socket_->close(); }

void CUDPRecvSocket::onDatagram(const std::uint8_t* data, std::size_t size, const DatagramSocket::Endpoint& from,
                                bool truncated) {
  const std::string sender = endpointText(from);
  if (truncated) {
    LOG_WARNING("LAN search: answer from %s ignored: longer than %zu bytes", sender.c_str(), kBufferSize);
    return;
  }
  std::string whyNot;
  const auto device = parseLanAnswer(data, size, &whyNot);
  if (!device) {
    LOG_WARNING("LAN search: answer of %zu bytes from %s ignored: %s", size, sender.c_str(), whyNot.c_str());
    return;
  }
  results_->add(*device);
}
