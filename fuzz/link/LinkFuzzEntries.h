#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// Entry points shared by the fuzz targets and by the tests that replay their
// corpora. Each traps when an invariant breaks.
namespace link_fuzz {

// A logic-server link connected to a loopback server that takes every request
// and never answers: the input plays the server's side. Kept for many inputs
// (a fuzz run makes one); every thread it starts is joined when it goes.
class ServerReplies {
 public:
  ServerReplies();
  ~ServerReplies();
  ServerReplies(const ServerReplies&) = delete;
  ServerReplies& operator=(const ServerReplies&) = delete;

  // data[0] picks a request (server list, login, node list, on-line state,
  // camera list, catalogue version, playback, camera deletion, EHome
  // parameters), which is made on a thread of its own; the rest, cut at zero
  // bytes, are JSON texts the link receives as command bodies while the
  // request waits, followed by a reply of the request's kind that ends it.
  // A request that succeeds must hand back the fields of one reply of its
  // kind with status 1, never another kind's or a mixture; notices 14 and 15
  // reach the owner exactly when they name an id and a state, in order; every
  // message of clientType 2 reaches the owner, nothing else does.
  int run(const std::uint8_t* data, std::size_t size);

 private:
  struct World;
  std::unique_ptr<World> world_;
};

}  // namespace link_fuzz
