/*
 * Checks which addresses isWebAddress() accepts: a table of addresses runs through one test, and
 * only http and https addresses that name a host pass.
 */
#include "commands/UrlPolicy.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* name;
    const char* url;
    bool opened;
};

class WebAddress : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WebAddress, OnlyHttpAndHttpsWithAHost) { EXPECT_EQ(isWebAddress(GetParam().url), GetParam().opened); }

INSTANTIATE_TEST_SUITE_P(
    Urls, WebAddress,
    ::testing::Values(UrlCase{"Https", "https://example.org/manual", true}, UrlCase{"Http", "http://example.org", true},
                      UrlCase{"UpperCaseScheme", "HTTPS://Example.org", true},
                      UrlCase{"FileUrl", "file:///bin/sh", false}, UrlCase{"LocalPath", "/usr/bin/xterm", false},
                      UrlCase{"WindowsPath", "C:\\Windows\\System32\\calc.exe", false},
                      UrlCase{"JavaScript", "javascript:alert(1)", false}, UrlCase{"Mailto", "mailto:a@b.org", false},
                      UrlCase{"Ftp", "ftp://example.org/file", false},
                      UrlCase{"CustomScheme", "vexoral-handler://run", false},
                      UrlCase{"HttpsWithoutHost", "https://", false}, UrlCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<UrlCase>& row) { return std::string(row.param.name); });

} // namespace
