// Masking of secrets in texts bound for the log sink.
#include <gtest/gtest.h>

#include "core/Redact.h"

namespace {

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Redact, MasksEverySecretAndLeavesTheRest) {
    const Case cases[] = {
        {"cookie line", "Cookie: SID=abc; AID=def; BID=g1;\n", "Cookie: SID=***; AID=***; BID=***;\n"},
        {"empty cookie values", "Cookie: SID=; AID=; BID=;\n", "Cookie: SID=; AID=; BID=;\n"},
        {"set-cookie keeps attributes", "set-cookie: SID=xyz; Path=/; HttpOnly\r\n",
         "set-cookie: SID=***; Path=/; HttpOnly\r\n"},
        {"proxy authorization", "Proxy-Authorization: Basic dXNlcjpwdw==\r\nHost: h\r\n",
         "Proxy-Authorization: ***\r\nHost: h\r\n"},
        {"authorization", "authorization: Bearer abc\n", "authorization: ***\n"},
        {"json password", "{\n   \"email\" : \"a@b.c\",\n   \"password\" : \"p\\\"w\"\n}\n",
         "{\n   \"email\" : \"a@b.c\",\n   \"password\" : \"***\"\n}\n"},
        {"json keys of every kind",
         "{\"oldPassword\":\"o\",\"newPassword\":\"n\",\"securityKey\":\"k\",\"accessToken\":\"t\","
         "\"Token\":\"T\",\"linkUrl\":\"https://x/y\",\"name\":\"kept\"}",
         "{\"oldPassword\":\"***\",\"newPassword\":\"***\",\"securityKey\":\"***\",\"accessToken\":\"***\","
         "\"Token\":\"***\",\"linkUrl\":\"***\",\"name\":\"kept\"}"},
        {"json bare value", "{\"token\": 12345, \"n\": 1}", "{\"token\": ***, \"n\": 1}"},
        {"value that merely looks like a key", "{\"name\" : \"password\"}", "{\"name\" : \"password\"}"},
        {"form body", "email=a%40b.c&password=s3cret&remember=1", "email=a%40b.c&password=***&remember=1"},
        {"url token", "URL = https://h/login/tamble/?token=abc.def&x=1",
         "URL = https://h/login/tamble/?token=***&x=1"},
        {"proxy url", "ProxyURL = http://user:pw@proxy.local:8080", "ProxyURL = http://***@proxy.local:8080"},
        {"plain url untouched", "URL = https://api.example/api/1/drive/list:443",
         "URL = https://api.example/api/1/drive/list:443"},
        {"no secret", "nothing to see here", "nothing to see here"},
        // A stray quote mark shifts nothing: keys are found at every quote, never by pairing.
        {"stray quote earlier on the line", "ua a\"b {\"password\":\"hunter2\"}",
         "ua a\"b {\"password\":\"***\"}"},
        {"stray quote on the line before", "User-Agent: a\"b\n\"password\" : \"hunter2\"\n",
         "User-Agent: a\"b\n\"password\" : \"***\"\n"},
        {"unterminated secret value", "\"sid\": \"abc", "\"sid\": \"***"},
        {"two cookies in one set-cookie line", "Set-Cookie: SID=a1; AID=b2; Path=/\r\n",
         "Set-Cookie: SID=***; AID=***; Path=/\r\n"},
        {"comma-joined set-cookie", "Set-Cookie: SID=a1, AID=b2; Expires=Wed, 21 Oct 2026 07:28:00 GMT\n",
         "Set-Cookie: SID=***, AID=***; Expires=Wed, 21 Oct 2026 07:28:00 GMT\n"},
        {"secret header by its name", "X-Auth-Token: abc\nX-KOVA_BID: b-1\n",
         "X-Auth-Token: ***\nX-KOVA_BID: ***\n"},
        {"flags under secret-looking keys stay", "{\"hasPassword\": true, \"token\": null}",
         "{\"hasPassword\": true, \"token\": null}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact::text(c.in), c.out);
    }
}

TEST(Redact, HeaderBlocksAreMaskedLineByLine) {
    const Case cases[] = {
        {"decoded quote in a harmless header does not unmask the next lines",
         "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename*=UTF-8''a\"b.json\r\n"
         "Set-Cookie: SID=s-1; AID=a-1; Path=/\r\nCookie: BID=b-1\r\n",
         "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename*=UTF-8''a\"b.json\r\n"
         "Set-Cookie: SID=***; AID=***; Path=/\r\nCookie: BID=***\r\n"},
        {"user agent with a quote",
         "POST /api/1/account/login HTTP/1.1\nUser-Agent: a\"b\nCookie: SID=x; AID=y;\n",
         "POST /api/1/account/login HTTP/1.1\nUser-Agent: a\"b\nCookie: SID=***; AID=***;\n"},
        {"folded continuation of a secret header", "Authorization: Basic\n  dXNlcjpwdw==\nHost: h\n",
         "Authorization: ***\n ***\nHost: h\n"},
        {"request line with a token", "GET /x?access_token=abc HTTP/1.1\n",
         "GET /x?access_token=*** HTTP/1.1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact::headerBlock(c.in), c.out);
    }
}

TEST(Redact, JsonBodiesAreMaskedByWalkingTheirTree) {
    // Every secret below sits after an odd quote somewhere else in the body.
    const std::string in =
        R"({"name": "a\"b", "note": "say \"hi", "password": "pw-1",)"
        R"( "session": {"sid": "sid-2", "aid": 77, "bid": "bid-3", "Token": "t-4"},)"
        R"( "list": [{"accessToken": "t-5"}, "https://u:pw-6@h/x?token=t-7"],)"
        R"( "keys": {"securityKey": {"nested": "k-8"}}, "hasPassword": true, "refresh_token": null})";
    const std::string out = redact::body(in);
    for (const char* secret : {"pw-1", "sid-2", "77", "bid-3", "t-4", "t-5", "pw-6", "t-7", "k-8"}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in\n" << out;
    }
    for (const char* kept :
         {"a\\\"b", "say \\\"hi", "\"hasPassword\" : true", "\"refresh_token\" : null", "https://***@h/x"}) {
        EXPECT_NE(out.find(kept), std::string::npos) << kept << " in\n" << out;
    }
    // A body cut short (not JSON any more) is still masked line by line.
    const std::string cut = in.substr(0, in.find("\"keys\""));
    const std::string cutOut = redact::body(cut);
    for (const char* secret : {"pw-1", "sid-2", "bid-3", "t-4", "t-5", "pw-6", "t-7"}) {
        EXPECT_EQ(cutOut.find(secret), std::string::npos) << secret << " in\n" << cutOut;
    }
    // Deeply nested input is not parsed (and does not throw); it is masked as text.
    const std::string deep =
        std::string(100000, '[') + "{\"password\":\"deep-9\"}" + std::string(100000, ']');
    EXPECT_EQ(redact::body(deep).find("deep-9"), std::string::npos);
    EXPECT_EQ(redact::body(""), "");
    EXPECT_EQ(redact::body("plain words"), "plain words");
}

TEST(Redact, UrlsWithAndWithoutScheme) {
    const Case cases[] = {
        {"scheme", "http://bob:secret@proxy.local", "http://***@proxy.local"},
        {"socks scheme", "socks5://bob:secret@127.0.0.1", "socks5://***@127.0.0.1"},
        {"no scheme", "bob:secret@proxy.local", "***@proxy.local"},
        {"no scheme, user only", "bob@proxy.local", "***@proxy.local"},
        {"no userinfo", "proxy.local", "proxy.local"},
        {"at sign in the path is not userinfo", "proxy.local/a@b", "proxy.local/a@b"},
        {"query token", "https://h/p?id=1&token=abc", "https://h/p?id=1&token=***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact::url(c.in), c.out);
    }
}

TEST(Redact, SecretKeysAreMatchedWithoutRegardToCaseOrSeparators) {
    for (const char* key : {"password", "PASSWORD", "Token", "linkurl", "SecurityKey", "sid", "AID", "bid",
                            "access_token", "Refresh-Token", "pushToken", "mailPassword", "client_secret"}) {
        EXPECT_TRUE(redact::isSecretKey(key)) << key;
    }
    for (const char* key : {"email", "fileId", "passwordHint", "", "tokens_left", "sidebar"})
        EXPECT_FALSE(redact::isSecretKey(key)) << key;
}

}  // namespace
