/*
 * Trims, checks and lower-cases UTF-8 text held as bytes. Trimming and checking share one strict
 * decoder, which reports an invalid sequence as length 0. Trimming stops at such a sequence, while
 * the check fails on it.
 */
#include "core/text.hpp"

#include <cstdint>

namespace orbisle {

namespace {

// U+200B and U+FEFF are not in this set, so trimming keeps them.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Decodes the character starting at `i`; returns its length, 0 if invalid.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out)
{
    // `i` must be below s.size(). `out` is written only on success.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if ((b0 & 0xe0) == 0xc0) {
        len = 2;
        c = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3;
        c = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80)
            return 0;
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3f);
    }
    // Overlong forms, surrogates and values beyond Unicode are invalid.
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF, for example, gives 0x2F, below the 0x80 needed for two bytes.
    if (c < min_for_len[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    out = c;
    return len;
}

// Start of the character that ends at `end` (exclusive), or npos.
std::size_t start_of_last(std::string_view s, std::size_t end)
{
    std::size_t i = end;
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80)
            return i;
        // No character is longer than four bytes, so the search ends there.
        if (end - i >= 4)
            break;
    }
    return std::string_view::npos;
}

} // namespace

std::string_view trim_unicode_whitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c;
        const auto len = decode_at(text, begin, c);
        if (len == 0 || !is_white_space(c))
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto start = start_of_last(text, end);
        if (start == std::string_view::npos || start < begin)
            break;
        char32_t c;
        const auto len = decode_at(text, start, c);
        // The character must end exactly at `end`. For the bytes 20 80 the space decodes to length
        // 1, not 2, so both stay.
        if (len != end - start || !is_white_space(c))
            break;
        end = start;
    }
    // The result points into the caller's text and must not outlive it.
    return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const auto len = decode_at(text, i, c);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    // Bytes of multi-byte characters lie outside A to Z and pass unchanged.
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

} // namespace orbisle
