/*
 * Checks the two address tests of the window: is_page_origin accepts the app's own page, and
 * is_web_url accepts http and https addresses. Both are tried with near misses that a loose prefix
 * or substring comparison would let through.
 */
#include "window/shell_origin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orbisle {
namespace {

TEST(PageOrigin, AcceptsOnlyTheAppPage)
{
    for (const std::string uri : {"orbisle://app", "orbisle://app/", "orbisle://app/index.html",
                                  "orbisle://app/settings?x=1", "orbisle://app#top"}) {
        EXPECT_TRUE(is_page_origin(uri)) << uri;
    }
    for (const std::string uri : {"", "orbisle:", "orbisle://", "orbisle://application/index.html",
                                  "orbisle://app.example.com/", "orbisle://app:8080/", "orbisle://app@evil.example/",
                                  "orbisle://evil.example/app", "orbisle-file://localhost/tmp/a.jpg",
                                  "http://app/index.html", "https://example.com/orbisle://app/",
                                  "file:///orbisle://app", "about:blank", "data:text/html,orbisle://app",
                                  " orbisle://app/"}) {
        EXPECT_FALSE(is_page_origin(uri)) << uri;
    }
}

TEST(PageOrigin, WebUrlsAreHttpAndHttpsOnly)
{
    for (const std::string uri : {"http://example.com/", "https://example.com/wp-content/a.jpg", "HTTPS://EXAMPLE.COM"})
        EXPECT_TRUE(is_web_url(uri)) << uri;
    // httpx shares its first letters with http, and http:/a lacks the second slash. The scheme's
    // letter case does not matter, as HTTPS above shows.
    for (const std::string uri : {"file:///etc/passwd", "javascript:alert(1)", "orbisle://app/", "httpx://a", "http:/a",
                                  "mailto:a@example.com", ""})
        EXPECT_FALSE(is_web_url(uri)) << uri;
}

} // namespace
} // namespace orbisle
