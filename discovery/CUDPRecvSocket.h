#pragma once
#include <boost/asio/io_service.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "discovery/DatagramSocket.h"

class LanResults;

// The listener of the platform's probe: answers on UDP `port` of every local
// interface (the wildcard address: a host's "first" address is often not on
// the network the devices are on). Each answer is parsed as JSON and a device
// goes to the search's results; other datagrams are logged and skipped.
class CUDPRecvSocket : public std::enable_shared_from_this<CUDPRecvSocket> {
 public:
  static constexpr std::size_t kBufferSize = 1024;

  CUDPRecvSocket(boost::asio::io_service& service, std::uint16_t port, std::shared_ptr<LanResults> results);

  // Binds the port with broadcast reception and starts receiving. False, with
  // the reason logged and added to the results' problems, when it cannot (or
  // was closed before).
  bool Start();
  // Closes the socket: on return the port is free and no answer is handed on.
  void Close();

 private:
  void onDatagram(const std::uint8_t* data, std::size_t size, const DatagramSocket::Endpoint& from,
                  bool truncated);

  const std::shared_ptr<DatagramSocket> socket_;
  const std::uint16_t port_;
  const std::shared_ptr<LanResults> results_;
};
