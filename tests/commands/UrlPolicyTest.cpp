#include "commands/UrlPolicy.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* url;
    bool opened;
};

class WebAddress : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WebAddress, OnlyHttpAndHttpsWithAHost) { EXPECT_EQ(isWebAddress(GetParam().url), GetParam().opened); }

INSTANTIATE_TEST_SUITE_P(Urls, WebAddress,
                         ::testing::Values(UrlCase{"https://example.org/manual", true},
                                           UrlCase{"http://example.org", true}, UrlCase{"HTTPS://Example.org", true},
                                           UrlCase{"file:///bin/sh", false}, UrlCase{"/usr/bin/xterm", false},
                                           UrlCase{"C:\\Windows\\System32\\calc.exe", false},
                                           UrlCase{"javascript:alert(1)", false}, UrlCase{"mailto:a@b.org", false},
                                           UrlCase{"ftp://example.org/file", false},
                                           UrlCase{"vexoral-handler://run", false}, UrlCase{"https://", false},
                                           UrlCase{"", false}));

} // namespace
