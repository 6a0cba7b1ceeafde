/*
 * Reads the listen option and works out which page addresses to show for it. ParseListen splits
 * the text into a numeric or named address and a port, and CheckListen wraps it to produce an
 * error message. IsLocalOnly and PageUrls take the resulting address as a string; PageUrls
 * replaces a wildcard address, which a browser cannot usefully open, with those of the machine's
 * network interfaces.
 */
#include "web/listen_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/asio/ip/address.hpp>

namespace quillo {

// Splits at the last colon, since an IPv6 address contains colons itself: "[::1]:8080" gives
// address ::1 and port 8080. Text without a colon is a port alone and keeps the default address,
// while ":8080" has an empty address and is refused.
std::optional<TListenAddress> ParseListen(std::string_view text) {
  TListenAddress listen;
  const std::size_t colon = text.rfind(':');
  const bool bare = colon == std::string_view::npos;
  if (!bare) listen.Address = std::string(text.substr(0, colon));
  if (listen.Address.size() >= 2 && listen.Address.front() == '[' && listen.Address.back() == ']')
    listen.Address = listen.Address.substr(1, listen.Address.size() - 2);
  const std::string_view digits = bare ? text : text.substr(colon + 1);
  // At most five digits means stoi cannot overflow; values from 65536 to 99999 are caught after
  // the conversion.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const int value = std::stoi(std::string(digits));
  if (value > 65535 || listen.Address.empty()) return std::nullopt;
  listen.Port = static_cast<unsigned short>(value);
  // Made numeric because IsLocalOnly parses address literals and does not resolve names.
  if (listen.Address == "localhost") listen.Address = "127.0.0.1";
  return listen;
}

bool IsLocalOnly(const std::string& address) {
  boost::system::error_code error;
  const boost::asio::ip::address a = boost::asio::ip::make_address(address, error);
  return !error && (a == boost::asio::ip::address_v4::loopback() || a == boost::asio::ip::address_v6::loopback());
}

namespace {

std::string Url(const std::string& address, unsigned short port) {
  // A colon in the host marks IPv6, which needs brackets to keep it apart from the port.
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

}  // namespace

std::vector<std::string> PageUrls(const std::string& address, unsigned short port) {
  const bool any4 = address == "0.0.0.0", any6 = address == "::";
  if (!any4 && !any6) return {Url(address, port)};
  std::vector<std::string> urls, loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      // An interface entry may carry no address, so the pointer is tested before its family is
      // read.
      if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0) continue;
      char text[INET6_ADDRSTRLEN] = {};
      const int family = i->ifa_addr->sa_family;
      if (family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      } else if (family == AF_INET6 && any6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;  // needs a zone to be opened
        inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
      } else {
        continue;
      }
      ((i->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : urls).push_back(Url(text, port));
    }
    freeifaddrs(list);
  }
  urls.insert(urls.end(), loopback.begin(), loopback.end());
  // Reached with an empty list when the interfaces cannot be read or none qualifies; the caller
  // still gets one entry.
  if (urls.empty()) urls.push_back(Url(any4 ? "127.0.0.1" : "::1", port));
  return urls;
}

// An empty result means the text is acceptable; otherwise it is the message to show, naming the
// option and the rejected text.
std::string CheckListen(const std::string& option, const std::string& text) {
  if (ParseListen(text)) return "";
  return option + " takes PORT or ADDR:PORT (port 0 to 65535), not '" + text + "'";
}

}  // namespace quillo
