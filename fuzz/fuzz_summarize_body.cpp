// summarize_body shortens the body of an error answer for the message the
// user sees. Its input is whatever a server sent: any bytes.

#include "fuzz_check.hpp"

#include "core/text.hpp"
#include "wp/plugin_client.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A plain decoder, independent of the one under test: the character at `i`
// and its length, or length 0 when the bytes there are not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    // A length of 0 rejects lead bytes that cannot start a character: continuation bytes 0x80 to
    // 0xbf, 0xc0 and 0xc1, which could only begin overlong forms, and everything above 0xf4.
    std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xc2 && b0 <= 0xdf ? 2 : b0 >= 0xe0 && b0 <= 0xef ? 3
                                : b0 >= 0xf0 && b0 <= 0xf4 ? 4 : 0;
    // Checked before the loop below, so `s[i + k]` stays inside the text when a character is cut
    // short at the end.
    if (len == 0 || i + len > s.size())
        return 0;
    // The lead byte gives its payload bits and each continuation byte adds six. For c2 a0 that is
    // 0x02, then (0x02 << 6) | 0x20 = 0xa0, the no-break space.
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3f);
    }
    // Well-formed byte patterns can still be invalid: e0 80 80 decodes to 0, an overlong form, and
    // surrogates or values past 0x10ffff are no characters either.
    if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    out = c;
    return len;
}

bool valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        const std::size_t len = decode(s, i, c);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// The White_Space property of Unicode.
bool white(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Reference trim for valid UTF-8 input.
std::string_view trim(std::string_view s)
{
    // Validity is a precondition here, because a failed `decode` would leave `c` unset and the
    // results are not checked.
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t c;
        const std::size_t len = decode(s, begin, c);
        if (!white(c))
            break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Steps back over continuation bytes to the last character's lead byte. With "a" followed
        // by c2 a0, `end` is 3, `start` moves from 2 to 1, and `end` becomes 1.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80)
            --start;
        char32_t c;
        decode(s, start, c);
        if (!white(c))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string summary = orbisle::summarize_body(input);

    FUZZ_CHECK(summary.size() <= 503, "the summary is at most 500 bytes and the ellipsis");
    // Uses the library's own trim, since the reference one needs valid UTF-8 and these first
    // checks run on any bytes.
    const bool cut = orbisle::trim_unicode_whitespace(input).size() > 500;
    FUZZ_CHECK(!cut || summary.ends_with("..."), "a cut summary ends in an ellipsis");
    // The check above has established the three dots, so the subtraction cannot wrap.
    const std::string_view kept = cut ? std::string_view(summary).substr(0, summary.size() - 3)
                                      : std::string_view(summary);
    FUZZ_CHECK(input.find(kept) != std::string_view::npos, "the summary is a piece of the body");
    FUZZ_CHECK(kept.size() <= 500, "at most 500 bytes of the body are kept");

    if (!valid_utf8(input))
        return 0;

    // Valid text: the exact rules.
    const std::string_view trimmed = trim(input);
    if (trimmed.size() <= 500) {
        FUZZ_CHECK(summary == trimmed, "a short body is the trimmed body");
        FUZZ_CHECK(orbisle::summarize_body(summary) == summary, "summarising a short summary changes nothing");
    } else {
        FUZZ_CHECK(summary.ends_with("..."), "a long body ends in an ellipsis");
        FUZZ_CHECK(trimmed.starts_with(kept), "a long body keeps the start of the trimmed body");
        // A four-byte character that does not fit starts at byte 497 at the earliest, filling 497
        // to 500.
        FUZZ_CHECK(kept.size() >= 497, "the cut moves back over at most one character");
        FUZZ_CHECK(valid_utf8(kept), "the cut never splits a character");
        char32_t c;
        // The next character must be one that would not have fitted: with 499 bytes kept, a
        // two-byte character would reach 501.
        FUZZ_CHECK(decode(trimmed, kept.size(), c) > 0 && kept.size() + decode(trimmed, kept.size(), c) > 500,
                   "the cut is at the last character boundary at or before byte 500");
    }
    FUZZ_CHECK(orbisle::trim_unicode_whitespace(input) == trimmed, "trimming removes exactly Unicode white space");
    return 0;
}
