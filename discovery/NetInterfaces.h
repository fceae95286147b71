#pragma once
#include <string>
#include <vector>

// An IPv4 network interface that is up and can broadcast (loopback excluded).
struct Ipv4Interface {
  std::string name;
  unsigned index = 0;
  std::string address;  // its first IPv4 address
  bool multicast = false;
};

// Every such interface once, in the system's order. Empty (with the system's
// reason in `error`) when the list cannot be read.
std::vector<Ipv4Interface> broadcastInterfaces(std::string* error = nullptr);
