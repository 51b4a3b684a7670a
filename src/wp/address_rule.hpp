#pragma once

// Where a fetch on a site's behalf may connect. A site names the public URL of
// each file, and a compromised or careless site could name an address of the
// user's own computer or network (a router's admin page, a local service).
// Such fetches are refused unless the site itself lives only on addresses of
// such kinds (a development site on localhost, an intranet site). The rule is
// applied to the address actually connected to, so it also holds after name
// resolution, after every redirect and against DNS answers that change.

#include "core/error.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// An IPv4 or IPv6 address; IPv4 is kept in its IPv4-mapped IPv6 form.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};

    // A literal IPv4 or IPv6 address (brackets and an IPv6 zone are allowed).
    static std::optional<IpAddress> parse(std::string_view text);
    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    bool is_v4() const;
    std::string text() const;

    bool operator==(const IpAddress&) const = default;
};

enum class AddressKind {
    global,     // reachable on the internet
    loopback,   // this computer: 127.0.0.0/8, ::1
    private_,   // the local network: 10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7
    link_local, // 169.254/16, fe80::/10 (also cloud metadata services)
    unusable,   // unspecified, multicast, broadcast, reserved, documentation
};

// The kind of an address; IPv4 written inside IPv6 (mapped, NAT64, 6to4)
// counts as the IPv4 address it carries.
AddressKind address_kind(const IpAddress& address);

// The addresses a host name stands for; an error when it has none.
using Resolver = std::function<Result<std::vector<IpAddress>>(const std::string& host)>;
Result<std::vector<IpAddress>> resolve_with_system(const std::string& host);

// The host of an http(s) URL, without IPv6 brackets; nothing when the URL
// cannot be read.
std::optional<std::string> url_host(std::string_view url);

// Decides whether a connection to an address and port may carry a request:
// nothing when it may, the refusal text when not.
using PeerCheck = std::function<std::optional<std::string>(const IpAddress& address, int port)>;

class FetchRule {
public:
    // Global addresses only.
    FetchRule() = default;
    // Global addresses, and those of the kinds the site's own host resolves
    // to when every address of the host is of this computer or a local
    // network. A host that does not resolve, or that has any other address,
    // allows global addresses only.
    static FetchRule for_site(std::string_view site_url, const Resolver& resolve = resolve_with_system);

    bool allows(const IpAddress& address) const;
    // The rule as a connection check, refusing with "Refused to fetch from
    // {address}: it is an address of this computer or a local network, and
    // the site is not."
    PeerCheck check() const;

private:
    bool m_loopback = false;
    bool m_private = false;
    bool m_link_local = false;
};

} // namespace orbisle
