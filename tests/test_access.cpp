// SPDX-License-Identifier: MIT
// Who parport web lets in: the token, the Host and Origin rules, the cookie.
#include <gtest/gtest.h>

#include <set>

#include "web/access.h"

namespace {

TEST(Access, TokensAre256RandomBitsInHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string token = web::newToken();
        ASSERT_EQ(token.size(), 2 * web::kTokenBytes);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Access, SameTokenOnlyWhenEqual) {
    const std::string token = web::newToken();
    EXPECT_TRUE(web::sameToken(token, token));
    std::string changed = token;
    changed.back() = changed.back() == '0' ? '1' : '0';
    EXPECT_FALSE(web::sameToken(changed, token));
    EXPECT_FALSE(web::sameToken(token.substr(0, token.size() - 1), token));
    EXPECT_FALSE(web::sameToken(token + "0", token));
    EXPECT_FALSE(web::sameToken("", token));
}

struct HostCase {
    const char* host;
    bool allowed;
};

TEST(Access, HostNamesTheServerAndItsPort) {
    const std::vector<std::string> own{"aula-pi", "aula-pi.local"};
    const HostCase cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"LocalHost:8080", true},
        {"[::1]:8080", true},
        {"192.168.1.20:8080", true},
        {"aula-pi:8080", true},
        {"AULA-PI.local:8080", true},
        {"127.0.0.1:8081", false},     // another port
        {"127.0.0.1", false},          // no port
        {"evil.example:8080", false},  // a name a DNS answer could point here
        {"127.0.0.1.evil.example:8080", false},
        {"aula-pi.evil.example:8080", false},
        {"[::1]8080", false},
        {"::1:8080", false},
        {"127.0.0.1:80x", false},
        {"127.0.0.1:99999", false},
        {":8080", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(web::hostAllowed(c.host, 8080, own), c.allowed) << c.host;
}

TEST(Access, OriginIsTheServersOwn) {
    EXPECT_TRUE(web::originAllowed("http://127.0.0.1:8080", "http", "127.0.0.1:8080"));
    EXPECT_TRUE(web::originAllowed("HTTP://LOCALHOST:8080", "http", "localhost:8080"));
    EXPECT_TRUE(web::originAllowed("https://aula-pi:8443", "https", "aula-pi:8443"));
    EXPECT_FALSE(web::originAllowed("https://127.0.0.1:8080", "http", "127.0.0.1:8080"));
    EXPECT_FALSE(web::originAllowed("http://127.0.0.1:8081", "http", "127.0.0.1:8080"));
    EXPECT_FALSE(web::originAllowed("http://evil.example", "http", "127.0.0.1:8080"));
    EXPECT_FALSE(web::originAllowed("null", "http", "127.0.0.1:8080"));
    EXPECT_FALSE(web::originAllowed("", "http", "127.0.0.1:8080"));
}

TEST(Access, CookieValueByName) {
    EXPECT_EQ(web::cookieValue("parport_web=abc", "parport_web"), "abc");
    EXPECT_EQ(web::cookieValue("a=1; parport_web=abc; b=2", "parport_web"), "abc");
    EXPECT_EQ(web::cookieValue("xparport_web=abc", "parport_web"), std::nullopt);
    EXPECT_EQ(web::cookieValue("a=1", "parport_web"), std::nullopt);
    EXPECT_EQ(web::cookieValue("", "parport_web"), std::nullopt);
}

}  // namespace
