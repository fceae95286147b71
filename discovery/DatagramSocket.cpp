#include "discovery/DatagramSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kDatagramsPerWake = 64;  // then the pool's other work gets a turn

}  // namespace

std::string endpointText(const DatagramSocket::Endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

DatagramSocket::DatagramSocket(boost::asio::io_service& service) : socket_(service) {}

DatagramSocket::~DatagramSocket() = default;

bool DatagramSocket::open(const std::string& address, std::uint16_t port, std::string& error) {
  std::lock_guard lock(lock_);
  if (closed_) {
    error = "the search was stopped";
    return false;
  }
  boost::system::error_code code;
  socket_.open(boost::asio::ip::udp::v4(), code);
  if (!code) socket_.set_option(boost::asio::socket_base::broadcast(true), code);
  if (!code) socket_.non_blocking(true, code);
  if (code) {
    error = "cannot open a UDP socket: " + code.message();
    return false;
  }
  if (address.empty()) return true;
  const auto ip = boost::asio::ip::make_address_v4(address, code);
  if (!code) socket_.bind(Endpoint(ip, port), code);
  if (code) {
    error = "cannot listen on UDP " + address + ":" + std::to_string(port) + ": " + code.message();
    socket_.close(code);
    return false;
  }
  return true;
}

bool DatagramSocket::sendTo(const std::string& payload, const Endpoint& to, unsigned interfaceIndex,
                            std::string& error) {
  std::lock_guard lock(lock_);
  if (closed_ || !socket_.is_open()) {
    error = "the socket is closed";
    return false;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(to.port());
  target.sin_addr.s_addr = htonl(to.address().to_v4().to_uint());
  iovec part{const_cast<char*>(payload.data()), payload.size()};
  msghdr message{};
  message.msg_name = &target;
  message.msg_namelen = sizeof target;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // The interface travels as IP_PKTINFO: the limited broadcast and multicast
  // then leave through it whatever the routing table says.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (interfaceIndex != 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(interfaceIndex);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  }
  const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void DatagramSocket::startReceiving(std::size_t bufferSize, Handler handler) {
  std::lock_guard lock(lock_);
  if (closed_ || !socket_.is_open()) return;
  handler_ = std::move(handler);
  buffer_.assign(bufferSize, 0);
  awaitDatagram();
}

void DatagramSocket::awaitDatagram() {
  auto self = shared_from_this();
  socket_.async_wait(boost::asio::ip::udp::socket::wait_read,
                     [self](const boost::system::error_code& error) { self->onReadable(error); });
}

void DatagramSocket::onReadable(const boost::system::error_code& error) {
  std::lock_guard lock(lock_);
  if (error || closed_ || !socket_.is_open()) return;
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    sockaddr_in from{};
    iovec part{buffer_.data(), buffer_.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    if (n < 0) break;  // drained (EAGAIN), or an ICMP error reported on the socket
    const Endpoint sender(boost::asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
    if (handler_) handler_(buffer_.data(), static_cast<std::size_t>(n), sender, truncated);
  }
  awaitDatagram();
}

void DatagramSocket::close() {
  std::lock_guard lock(lock_);
  closed_ = true;
  handler_ = nullptr;
  boost::system::error_code ignored;
  socket_.close(ignored);
}

bool DatagramSocket::isOpen() {
  std::lock_guard lock(lock_);
  return !closed_ && socket_.is_open();
}
