/*
 * Pins down how literal IP addresses are read and sorted into kinds, and how those kinds decide
 * where fetches for a site may go. Text becomes an IpAddress through the ip helper, address_kind
 * classifies it, and FetchRule::for_site turns a site URL plus a resolver into a rule that is then
 * asked about targets. The same rule also yields a check function, whose answer is either nothing
 * or the refusal to show. Host names are resolved from a map held by the test, so the results do
 * not depend on DNS.
 */
#include "wp/address_rule.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orbisle {
namespace {

// Text that does not parse is recorded as a failure naming the text, and the caller gets a default
// address so that the remaining table rows still run. EXPECT is used because the ASSERT macros
// need a function that returns void.
IpAddress ip(std::string_view text)
{
    const auto address = IpAddress::parse(text);
    EXPECT_TRUE(address.has_value()) << text;
    return address.value_or(IpAddress{});
}

TEST(AddressRule, EveryFormOfAnAddressHasItsKind)
{
    struct Case {
        std::string_view address;
        AddressKind kind;
    };
    using enum AddressKind;
    for (const auto& c : std::vector<Case>{
             {"93.184.216.34", global},
             {"8.8.8.8", global},
             {"127.0.0.1", loopback},
             {"127.255.1.2", loopback},
             {"0.0.0.0", unusable},
             {"0.1.2.3", unusable},
             {"10.0.0.1", private_},
             {"172.16.0.1", private_},
             {"172.31.255.255", private_},
             {"172.32.0.1", global},
             {"192.168.1.1", private_},
             {"100.64.0.1", private_},
             {"100.128.0.1", global},
             {"169.254.169.254", link_local},
             {"224.0.0.1", unusable},
             {"239.255.255.250", unusable},
             {"240.0.0.1", unusable},
             {"255.255.255.255", unusable},
             {"192.0.2.1", unusable},
             {"198.18.0.1", unusable},
             {"203.0.113.9", unusable},
             {"2606:2800:220:1:248:1893:25c8:1946", global},
             {"::1", loopback},
             {"[::1]", loopback},
             {"::", unusable},
             {"fc00::1", private_},
             {"fd12:3456::1", private_},
             {"fe80::1", link_local},
             {"fe80::1%eth0", link_local},
             {"ff02::1", unusable},
             {"2001:db8::1", unusable},
             {"::ffff:127.0.0.1", loopback},
             {"::ffff:7f00:1", loopback},
             {"::ffff:10.1.2.3", private_},
             {"::ffff:169.254.169.254", link_local},
             {"::ffff:8.8.8.8", global},
             {"::127.0.0.1", unusable},
             {"64:ff9b::7f00:1", loopback},
             {"64:ff9b::808:808", global},
             {"2002:c0a8:0101::1", private_},
             {"2002:0808:0808::1", global},
         })
        EXPECT_EQ(address_kind(ip(c.address)), c.kind) << c.address;
}

TEST(AddressRule, OnlyLiteralAddressesParse)
{
    for (std::string_view text : {"localhost", "", "1.2.3", "256.1.1.1", "::ffff:1.2.3.4.5", "[127.0.0.1"})
        EXPECT_FALSE(IpAddress::parse(text).has_value()) << text;
    // A mapped address compares equal to the plain IPv4 one, so code that compares or prints
    // addresses need not treat the two spellings apart.
    EXPECT_EQ(ip("::ffff:127.0.0.1"), IpAddress::v4(127, 0, 0, 1));
    EXPECT_EQ(IpAddress::v4(10, 0, 0, 7).text(), "10.0.0.7");
    EXPECT_EQ(ip("FE80::0001").text(), "fe80::1");
}

// A site allows the internet and the kinds of address its own host is on,
// and those only when the host has no address elsewhere: a public name that
// also answers with a local address gains nothing local.
TEST(AddressRule, TargetsAreAllowedByTheKindOfTheSitesOwnAddress)
{
    const std::map<std::string, std::vector<IpAddress>> names{
        {"public.example", {ip("93.184.216.34"), ip("2606:2800:220:1:248:1893:25c8:1946")}},
        {"dev.local", {ip("127.0.0.1")}},
        {"intranet.lan", {ip("192.168.1.20")}},
        {"v6-intranet.lan", {ip("fd00::20")}},
        {"mapped.example", {ip("::ffff:127.0.0.1")}},
        {"metadata.example", {ip("169.254.169.254")}},
        {"mixed.example", {ip("93.184.216.34"), ip("10.0.0.5")}},
        {"mixed-loopback.example", {ip("127.0.0.1"), ip("2606:2800:220:1:248:1893:25c8:1946")}},
        {"lan-and-loopback.lan", {ip("192.168.1.20"), ip("::1")}},
        {"odd.example", {ip("127.0.0.1"), ip("0.0.0.0")}},
    };
    const Resolver fake = [&](const std::string& host) -> Result<std::vector<IpAddress>> {
        const auto it = names.find(host);
        if (it == names.end())
            return fail("Name or service not known");
        return it->second;
    };
    // The order here fixes the columns of every row below: one global address, three loopback, two
    // private, two link-local, two unusable. Rows are indexed without a bounds check, so a new
    // target needs a new value in each row.
    const std::vector<std::string_view> targets{"93.184.216.34", "127.0.0.1", "::1", "::ffff:127.0.0.2",
                                                "10.0.0.1", "fd00::1", "169.254.169.254", "fe80::1",
                                                "0.0.0.0", "224.0.0.1"};
    struct Case {
        std::string site_url;
        std::vector<bool> allowed; // per target, in the order above
    };
    for (const auto& c : std::vector<Case>{
             {"https://public.example/", {true, false, false, false, false, false, false, false, false, false}},
             {"https://unknown.example", {true, false, false, false, false, false, false, false, false, false}},
             {"not a url", {true, false, false, false, false, false, false, false, false, false}},
             {"http://dev.local:8080/blog", {true, true, true, true, false, false, false, false, false, false}},
             {"http://127.0.0.1:8080", {true, true, true, true, false, false, false, false, false, false}},
             {"http://[::1]:8080", {true, true, true, true, false, false, false, false, false, false}},
             {"http://mapped.example", {true, true, true, true, false, false, false, false, false, false}},
             {"http://intranet.lan", {true, false, false, false, true, true, false, false, false, false}},
             {"http://v6-intranet.lan", {true, false, false, false, true, true, false, false, false, false}},
             {"http://metadata.example", {true, false, false, false, false, false, true, true, false, false}},
             {"https://mixed.example", {true, false, false, false, false, false, false, false, false, false}},
             {"https://mixed-loopback.example", {true, false, false, false, false, false, false, false, false, false}},
             {"http://lan-and-loopback.lan", {true, true, true, true, true, true, false, false, false, false}},
             {"http://odd.example", {true, false, false, false, false, false, false, false, false, false}},
         }) {
        const FetchRule rule = FetchRule::for_site(c.site_url, fake);
        for (std::size_t i = 0; i < targets.size(); ++i)
            EXPECT_EQ(rule.allows(ip(targets[i])), c.allowed[i]) << c.site_url << " -> " << targets[i];
    }
}

TEST(AddressRule, TheCheckNamesTheRefusedAddress)
{
    // A default FetchRule belongs to no site and so allows no local kind. The check returns
    // nothing when the address may be used.
    const auto check = FetchRule{}.check();
    EXPECT_EQ(check(ip("93.184.216.34"), 443), std::nullopt);
    EXPECT_EQ(check(ip("::ffff:192.168.0.1"), 80),
              "Refused to fetch from 192.168.0.1: it is an address of this computer or a local network, and the "
              "site is not.");
}

TEST(AddressRule, UrlHostDropsBracketsPortAndUserInfo)
{
    EXPECT_EQ(url_host("http://[::1]:8080/a"), "::1");
    // The colon in "user:pw" comes before the "@" and must not be taken for the start of a port.
    // The host keeps its upper-case letter.
    EXPECT_EQ(url_host("https://user:pw@Example.com:443/x?y"), "Example.com");
    EXPECT_EQ(url_host("http://127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(url_host(""), std::nullopt);
}

} // namespace
} // namespace orbisle
