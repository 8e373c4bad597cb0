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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact::secrets(c.in), c.out);
    }
}

TEST(Redact, SecretKeysAreMatchedWithoutRegardToCase) {
    for (const char* key : {"password", "PASSWORD", "Token", "linkurl", "SecurityKey", "sid"}) {
        EXPECT_TRUE(redact::isSecretKey(key)) << key;
    }
    for (const char* key : {"email", "fileId", "passwordHint", ""})
        EXPECT_FALSE(redact::isSecretKey(key)) << key;
}

}  // namespace
