/*
 * Lists the IPv4 interfaces that are up and can broadcast, read with getifaddrs, so a probe can be
 * sent out of each one by its index.
 */
#include "discovery/NetInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>

std::vector<Ipv4Interface> broadcastInterfaces(std::string* error) {
  std::vector<Ipv4Interface> interfaces;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    if (error) *error = std::string("getifaddrs: ") + std::strerror(errno);
    return interfaces;
  }
  // The deleter frees the list on every return path once it has been read.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) continue;
    const unsigned index = ::if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    bool known = false;
    // An interface with several IPv4 addresses appears once per address in the list; matching by
    // index keeps only its first.
    for (const auto& seen : interfaces) known = known || seen.index == index;
    if (known) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    interfaces.push_back({entry->ifa_name, index, text, (flags & IFF_MULTICAST) != 0});
  }
  return interfaces;
}
