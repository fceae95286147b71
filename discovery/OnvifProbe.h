#pragma once
#include <boost/asio/io_service.hpp>
#include <memory>
#include <string>

#include "discovery/DatagramSocket.h"

class LanResults;

// The WS-Discovery side of a LAN search: one socket on a free local port
// sends the Probe (to the multicast group out of every interface that can
// multicast when the search's target is the limited broadcast address,
// otherwise to the target's port 3702) and receives the ProbeMatches, each
// matching device going to the search's results.
class OnvifProbe : public std::enable_shared_from_this<OnvifProbe> {
 public:
  static constexpr std::size_t kBufferSize = 16384;

  OnvifProbe(boost::asio::io_service& service, const std::string& target, std::shared_ptr<LanResults> results);

  // Opens the socket, starts receiving and sends the Probe; on the pool's
  // thread. Failures are logged and added to the results' problems.
  void Start();
  void Close();

 private:
  void onDatagram(const std::uint8_t* data, std::size_t size, const DatagramSocket::Endpoint& from,
                  bool truncated);

  const std::shared_ptr<DatagramSocket> socket_;
  const std::string target_;
  const std::string messageId_;
  const std::shared_ptr<LanResults> results_;
};
