#pragma once
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One IPv4 UDP socket on a pool's service, for the probes and their answers.
// Its receive loop hands every datagram to a handler on the pool's thread.
// `close` may come from any thread: once it returns the socket is closed (its
// port free again) and the handler is not called any more, also not for a
// datagram that had already arrived. Every use of the socket is under one
// lock, so a close never meets a receive or a send half-way.
class DatagramSocket : public std::enable_shared_from_this<DatagramSocket> {
 public:
  using Endpoint = boost::asio::ip::udp::endpoint;
  // The datagram's bytes (at most the buffer size), its sender, and whether
  // it was longer than the buffer (then cut). Called under the socket's lock.
  using Handler = std::function<void(const std::uint8_t* data, std::size_t size, const Endpoint& from,
                                     bool truncated)>;

  explicit DatagramSocket(boost::asio::io_service& service);
  ~DatagramSocket();
  DatagramSocket(const DatagramSocket&) = delete;
  DatagramSocket& operator=(const DatagramSocket&) = delete;

  // Opens it for IPv4 with broadcast allowed; binds (address, port) when
  // `address` is not empty. False with what failed and the system's reason.
  bool open(const std::string& address, std::uint16_t port, std::string& error);
  // Sends out of the interface with `interfaceIndex` (0: as the routes say).
  // False with the system's reason; nothing is resent.
  bool sendTo(const std::string& payload, const Endpoint& to, unsigned interfaceIndex, std::string& error);
  // Starts the receive loop with a buffer of `bufferSize` bytes.
  void startReceiving(std::size_t bufferSize, Handler handler);
  void close();
  bool isOpen();

 private:
  void awaitDatagram();
  void onReadable(const boost::system::error_code& error);

  std::mutex lock_;
  boost::asio::ip::udp::socket socket_;
  bool closed_ = false;
  Handler handler_;
  std::vector<std::uint8_t> buffer_;
};

// "address:port" of an endpoint, for log lines.
std::string endpointText(const DatagramSocket::Endpoint& endpoint);
