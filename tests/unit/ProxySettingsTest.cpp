// Which proxy a request goes through, from the environment as desktop tools read it.
#include "ProxySettings.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

ProxySettings From(const QMap<QString, QString>& environment)
{
    return ProxySettings::FromEnvironment([&](const char* name) { return environment.value(QLatin1String(name)); });
}

QString Route(const ProxySettings& settings, const char* target)
{
    return settings.For(QUrl(QLatin1String(target))).toString();
}

} // namespace

TEST(ProxySettings, EachSchemeTakesItsOwnProxyThenAllProxyAndLoopbackNeverAny)
{
    const ProxySettings settings = From({{"http_proxy", "proxy.lan:3128"}, {"ALL_PROXY", "socks5h://gate.lan"},
        {"HTTP_PROXY", "http://ignored.lan:1"}});
    EXPECT_EQ(Route(settings, "http://radio.example:8000/velmora.m3u"), "http://proxy.lan:3128")
        << "a bare host:port is an http proxy; the lower-case name wins";
    EXPECT_EQ(Route(settings, "https://radio.example/velmora.m3u"), "socks5://gate.lan") << "https falls back on all_proxy";
    for (const char* local : {"http://localhost:8000/", "http://127.0.0.7:8000/", "http://[::1]:8000/", "http://a.localhost/"})
        EXPECT_EQ(Route(settings, local), "") << local;
    EXPECT_EQ(Route(From({{"http_proxy", "ftp://odd.lan"}}), "http://radio.example/"), "")
        << "a proxy that speaks nothing known is no proxy";
    EXPECT_EQ(Route(From({{"https_proxy", "http://user:p%40ss@proxy.lan:8080"}}), "https://radio.example/"),
        "http://user:p%40ss@proxy.lan:8080") << "the credentials travel with it";
}

TEST(ProxySettings, NoProxyNamesHostsDomainsAddressesAndRanges)
{
    const ProxySettings settings = From({{"http_proxy", "http://proxy.lan:3128"},
        {"no_proxy", "example.org, .internal.lan,10.0.0.0/8,192.168.1.5,[fd00::1],radio.test:8000"}});
    for (const char* direct : {"http://example.org/", "http://www.example.org/", "http://a.internal.lan/",
             "http://internal.lan/", "http://10.1.2.3/", "http://192.168.1.5:8000/", "http://[fd00::1]/",
             "http://radio.test:9000/"})
        EXPECT_EQ(Route(settings, direct), "") << direct;
    for (const char* proxied : {"http://notexample.org/", "http://example.org.evil.net/", "http://11.0.0.1/",
             "http://192.168.1.6/", "http://[fd00::2]/"})
        EXPECT_EQ(Route(settings, proxied), "http://proxy.lan:3128") << proxied;
    EXPECT_EQ(Route(From({{"http_proxy", "proxy.lan:3128"}, {"NO_PROXY", "*"}}), "http://radio.example/"), "");
}
