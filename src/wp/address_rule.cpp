/*
 * Sorts IP addresses into kinds and decides from them which addresses a fetch for a site may
 * connect to. Addresses from literals and from the system resolver are brought into one 16-byte
 * form, so a single classifier serves both. A rule is built by taking the host out of the site's
 * URL, parsing or resolving it, and recording which local kinds it lives on. Each later connection
 * is then classified the same way and compared with those recorded kinds, without another lookup.
 */
#include "wp/address_rule.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace orbisle {

namespace {

constexpr std::array<std::uint8_t, 12> mapped_prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Compares the first `bits` bits, a byte at a time. The list must hold at least bits / 8 bytes,
// rounded up, because its length is not checked.
bool has_prefix(const IpAddress& address, std::initializer_list<std::uint8_t> prefix, int bits)
{
    auto it = prefix.begin();
    for (int i = 0; bits > 0; ++i, ++it, bits -= 8) {
        // The last byte may count only in part: with 7 bits left the mask is 0xfe, so 0xfd matches
        // a prefix of 0xfc, while 0xfe does not.
        const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((address.bytes[i] & mask) != (*it & mask))
            return false;
    }
    return true;
}

AddressKind v4_kind(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    if (a == 127)
        return AddressKind::loopback;
    // The masks keep only the network bits of the second byte: 172.31 gives 31 & 0xf0 = 16 and
    // matches, 172.32 gives 32 and does not. Likewise 100.64 to 100.127 match.
    if (a == 10 || (a == 172 && (b & 0xf0) == 16) || (a == 192 && b == 168) || (a == 100 && (b & 0xc0) == 64))
        return AddressKind::private_;
    if (a == 169 && b == 254)
        return AddressKind::link_local;
    // 0/8 reaches this computer on Linux; the rest are multicast, reserved,
    // broadcast, protocol, benchmarking and documentation ranges.
    if (a == 0 || a >= 224 || (a == 192 && b == 0 && (c == 0 || c == 2)) || (a == 198 && (b & 0xfe) == 18) ||
        (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113))
        return AddressKind::unusable;
    return AddressKind::global;
}

} // namespace

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    IpAddress address;
    std::copy(mapped_prefix.begin(), mapped_prefix.end(), address.bytes.begin());
    address.bytes[12] = a;
    address.bytes[13] = b;
    address.bytes[14] = c;
    address.bytes[15] = d;
    return address;
}

bool IpAddress::is_v4() const
{
    return std::equal(mapped_prefix.begin(), mapped_prefix.end(), bytes.begin());
}

std::optional<IpAddress> IpAddress::parse(std::string_view text)
{
    // Brackets go first, so that "[fe80::1%eth0]" becomes "fe80::1%eth0" and then loses its zone,
    // which inet_pton would not accept.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    if (const auto zone = text.find('%'); zone != std::string_view::npos)
        text = text.substr(0, zone);
    const std::string literal(text);
    IpAddress address;
    in_addr v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) {
        std::copy(mapped_prefix.begin(), mapped_prefix.end(), address.bytes.begin());
        // inet_pton writes network byte order, so the four bytes can be copied as they stand,
        // first octet first.
        std::memcpy(address.bytes.data() + 12, &v4, 4);
        return address;
    }
    if (inet_pton(AF_INET6, literal.c_str(), address.bytes.data()) == 1)
        return address;
    return std::nullopt;
}

std::string IpAddress::text() const
{
    // Zero-filled, so a failed conversion would give an empty string.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (is_v4())
        inet_ntop(AF_INET, bytes.data() + 12, buffer, sizeof buffer);
    else
        inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

AddressKind address_kind(const IpAddress& address)
{
    const auto& b = address.bytes;
    if (address.is_v4() || has_prefix(address, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}, 96))
        return v4_kind(b[12], b[13], b[14]);
    if (has_prefix(address, {0x20, 0x02}, 16))
        return v4_kind(b[2], b[3], b[4]);
    if (has_prefix(address, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128))
        return AddressKind::loopback;
    if (has_prefix(address, {0xfc}, 7) || has_prefix(address, {0xfe, 0xc0}, 10) ||
        has_prefix(address, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48))
        return AddressKind::private_;
    if (has_prefix(address, {0xfe, 0x80}, 10))
        return AddressKind::link_local;
    // Global unicast is 2000::/3, less documentation. Everything else
    // (unspecified, IPv4-compatible, multicast, discard, reserved) is unusable.
    if (has_prefix(address, {0x20}, 3) && !has_prefix(address, {0x20, 0x01, 0x0d, 0xb8}, 32))
        return AddressKind::global;
    return AddressKind::unusable;
}

Result<std::vector<IpAddress>> resolve_with_system(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found); code != 0)
        return fail(gai_strerror(code));
    // Takes ownership only after success; the list is freed on every return below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    std::vector<IpAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        IpAddress address;
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::copy(mapped_prefix.begin(), mapped_prefix.end(), address.bytes.begin());
            std::memcpy(address.bytes.data() + 12, &in->sin_addr, 4);
        } else if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    if (addresses.empty())
        return fail("no address for " + host);
    return addresses;
}

std::optional<std::string> url_host(std::string_view url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    // The temporary string supplies the terminating null that a string_view does not promise.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return std::nullopt;
    std::string text(host);
    // The host was allocated by curl, so it is released here once copied.
    curl_free(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    return text;
}

FetchRule FetchRule::for_site(std::string_view site_url, const Resolver& resolve)
{
    FetchRule rule;
    const auto host = url_host(site_url);
    if (!host)
        return rule;
    std::vector<IpAddress> addresses;
    // A literal address needs no lookup, so the resolver is not called for it.
    if (const auto literal = IpAddress::parse(*host))
        addresses.push_back(*literal);
    else if (auto resolved = resolve(*host))
        addresses = std::move(*resolved);
    // A host with any address outside this computer and its networks is a
    // site of the internet, whatever else its DNS answers: a public name that
    // also lists 127.0.0.1 or a LAN address must not open the way there.
    const auto local = [](const IpAddress& address) {
        const AddressKind kind = address_kind(address);
        return kind == AddressKind::loopback || kind == AddressKind::private_ || kind == AddressKind::link_local;
    };
    // Unusable addresses count as not local, so one of them also leaves the rule at global only.
    // An empty list passes this test, but then the loop below sets nothing, with the same result.
    if (!std::ranges::all_of(addresses, local))
        return rule;
    for (const auto& address : addresses) {
        switch (address_kind(address)) {
        case AddressKind::loopback: rule.m_loopback = true; break;
        case AddressKind::private_: rule.m_private = true; break;
        case AddressKind::link_local: rule.m_link_local = true; break;
        case AddressKind::global:
        case AddressKind::unusable: break;
        }
    }
    return rule;
}

bool FetchRule::allows(const IpAddress& address) const
{
    switch (address_kind(address)) {
    case AddressKind::global: return true;
    case AddressKind::loopback: return m_loopback;
    case AddressKind::private_: return m_private;
    case AddressKind::link_local: return m_link_local;
    case AddressKind::unusable: return false;
    }
    return false;
}

PeerCheck FetchRule::check() const
{
    // Captures a copy of the rule, so the check may outlive the object it came from. The port
    // plays no part in the decision.
    return [rule = *this](const IpAddress& address, int) -> std::optional<std::string> {
        if (rule.allows(address))
            return std::nullopt;
        return "Refused to fetch from " + address.text() +
               ": it is an address of this computer or a local network, and the site is not.";
    };
}

} // namespace orbisle
