#pragma once
#include <boost/asio/io_service.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "discovery/DatagramSocket.h"

class LanResults;

// The sender of the platform's probe "SEARCH * TARVOLE" (16 bytes, no
// terminator) from an unbound local port. To the limited broadcast address
// it goes out of every IPv4 interface that is up and can broadcast (an
// operator with two networks sees both), otherwise once to the target.
class CUDPSendSocket : public std::enable_shared_from_this<CUDPSendSocket> {
 public:
  static constexpr const char* kProbe = "SEARCH * TARVOLE";

  CUDPSendSocket(boost::asio::io_service& service, const std::string& address, std::uint16_t port,
                 std::shared_ptr<LanResults> results);

  // Sends the probe; runs on the pool's thread. A failed send is logged (and
  // added to the results' problems); nothing is resent.
  void Send();
  void Close();

 private:
  const std::shared_ptr<DatagramSocket> socket_;
  const std::string address_;
  const std::uint16_t port_;
  const std::shared_ptr<LanResults> results_;
};
