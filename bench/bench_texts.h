// The system's own texts for the benchmarks: the portal request the agent sends
// the service, the service's connected status message, the agent's status reply
// to the GUI, a per-user settings file as the agent leaves it after a sign-in,
// and a host-information report of the layout the GUI reads (generate-time, then
// categories: host-info with interfaces, products under "list", missing patches).
#pragma once

#include <string>

namespace bench_texts {

// A request of n same-named children, <request><e>1</e>...</request>: the case
// whose reading once grew with the square of the siblings (130,000 took 5.4 s).
inline std::string ManySiblings(int n) {
    // Linear growth is what makes the text useful as a load: doubling n doubles the input, so a
    // reader whose time more than doubles is rescanning siblings. The children are identical and
    // carry no index, so a lookup by name cannot tell them apart except by position. With n of 0
    // the loop adds nothing and the result is an empty request element of 19 bytes, which is still
    // well formed.
    std::string text = "<request>";
    // Each child is 8 bytes and the opening tag is 9, so text ends up with 8n + 9 bytes and the
    // spare 32 covers the tag: for n = 130,000 it reserves 1,040,032 and fills 1,040,009. That
    // keeps the appends from reallocating. The cast comes before the multiplication so that the
    // product is computed in size_t, not in int, where it would overflow from n = 268,435,456 on.
    // n has to be zero or more: a value such as -5 wraps to a huge size and reserve throws
    // std::length_error.
    text.reserve(static_cast<size_t>(n) * 8 + 32);
    // If the child's text changes, the factor 8 in the reserve above has to follow its new length.
    // No white space goes between the children, so a parser meets elements only and no text nodes
    // among them.
    for (int i = 0; i < n; ++i)
        text += "<e>1</e>";
    // The closing tag comes after the loop, so that all children share one parent. The finished
    // text has 8n + 19 bytes; n = 3 gives 9 + 24 + 10 = 43.
    return text + "</request>";
}

// Keep this an array, not a pointer: bench_cipher takes sizeof of it as the frame length, which
// counts the final NUL, and a pointer would give 8 bytes on a 64-bit system. That length is also
// the key by which plain_of picks this text, so it must differ from 100, 4096, 131072 and the size
// of kServiceStatus. plain_of tests the request first, so with equal sizes the status run would
// encipher the request instead. Editing the text changes the benchmark's argument and so the run's
// name. With inline, the including sources share one definition.
inline const char kPortalRequest[] =
    "<request><type>portal</type><portal>portal.example.test</portal><pid>21364</pid><user>demo</user>"
    "<passwd>#demo-password</passwd><path>/home/demo/.Corvane</path><checkupdate>no</checkupdate>"
    "<allow-cached-portal>yes</allow-cached-portal><remember-me>yes</remember-me>"
    "<retrieve-cache-only>no</retrieve-cache-only><manual-select-gateway-ip></manual-select-gateway-ip>"
    "<portal-certificate-verification>yes</portal-certificate-verification><win-user></win-user>"
    "<proxy-agent-refreshtoken>false</proxy-agent-refreshtoken><user-profile-type>0</user-profile-type>"
    "<preferred-gateway></preferred-gateway><preferred-gateway-address></preferred-gateway-address>"
    "<saved-user>demo</saved-user><saved-passwd>demo-password</saved-passwd><portal-2fa>no</portal-2fa>"
    "<use-ssl-tunnel>no</use-ssl-tunnel><gid>1001</gid><uid>1001</uid><domain></domain>"
    "<default-browser>-10</default-browser></request>";

// Adjacent literals are joined with nothing between them, so a space at a break has to stand
// inside the quotes: the East location is split after its space and still reads East coast. The
// first gateway entry holds a notification with a nested response and a nested entry of its own,
// so the first closing entry tag ends the inner element and not the gateway; a reader has to
// follow the nesting. The password expiry likewise occurs both at the top level and inside that
// gateway. As with the request, bench_cipher uses sizeof of this array both as length and as
// selector, so its size must stay unique among kSizes.
inline const char kServiceStatus[] =
    "<response><type>status</type><status>Connected</status><portal-status>Connected</portal-status>"
    "<state>Connected</state><error></error><on-demand>no</on-demand><user-name>demo</user-name>"
    "<username-type>regular</username-type><connect-mode>0</connect-mode><server-ip>198.51.100.7</server-ip>"
    "<server-ipv6></server-ipv6><local-ip>10.8.0.2</local-ip><local-ipv6>fd00:8::2</local-ipv6>"
    "<protocol>IPSec</protocol><byte-sent>18734521</byte-sent><byte-received>264519870</byte-received>"
    "<packet-sent>160233</packet-sent><packet-received>201877</packet-received>"
    "<incorrect-packet-sent>0</incorrect-packet-sent><incorrect-packet-received>3</incorrect-packet-received>"
    "<uptime>5417</uptime><product-version>6.1.2-17</product-version><version>6.1.2-17</version>"
    "<passwd-expire-days>21</passwd-expire-days><discover-ready>yes</discover-ready><wkr-log>no</wkr-log>"
    "<gateway-list type=\"external\" user=\"demo\">"
    "<entry><gateway>gw-east.example.test</gateway><description>East</description><tunnel>yes</tunnel>"
    "<location>East "
    "coast</location><authenticated>yes</authenticated><passwd-expire-days>21</passwd-expire-days>"
    "<login-time>12/15/2026 21:05:12</login-time><lifetime>86400</lifetime>"
    "<last_hip_sent>12/15/2026 21:05:14</last_hip_sent>"
    "<gateway-hip-response><response status=\"success\"><notification><hip-notification>"
    "<entry name=\"patch-management\"><value>1</value><message>2 missing updates: install them before "
    "12/20/2026 &amp; "
    "restart.</message><show-notification-as>system-tray-balloon</show-notification-as></entry>"
    "</hip-notification></notification></response></gateway-hip-response></entry>"
    "<entry><gateway>gw-west.example.test</gateway><description>West</description><tunnel>no</tunnel>"
    "<location>West coast</location><authenticated>no</authenticated><login-time></login-time>"
    "<lifetime></lifetime></entry>"
    "<entry><gateway>gw-central.example.test</gateway><description>Central</description><tunnel>no</tunnel>"
    "<location>Central</location><authenticated>no</authenticated><login-time></login-time>"
    "<lifetime></lifetime></entry>"
    "</gateway-list><portal>portal.example.test</portal></response>";

// This is a sample in its own right and not a conversion of kServiceStatus: it lists two gateways
// where that text has three, puts West first, marks its tunnel yes where the other says no, and
// leaves East's login time empty. Do not use one as the expected output for the other. The shape
// differs too, with gateway elements holding name and ip children in place of entry elements. The
// type element is written without inner spaces, the exact form AgentRoundTrip in bench_roundtrip
// searches for in a deciphered reply. One closing name tag is split across two literals and
// becomes whole when they are joined.
inline const char kGuiStatusReply[] =
    "<response><type>status</type><state>Connected</state><error></error><location>West coast</location>"
    "<user-name>demo</user-name><network-type>external</network-type><gateway-list><gateway><name>West</name>"
    "<ip>gw-west.example.test</ip><tunnel>yes</tunnel><priority>-1</priority><auth>no</auth>"
    "<internal>no</internal><login-time></login-time><lifetime></lifetime></gateway><gateway><name>East</"
    "name>"
    "<ip>gw-east.example.test</ip><tunnel>yes</tunnel><priority>-1</priority><auth>yes</auth>"
    "<internal>no</internal><login-time></login-time><lifetime></lifetime></gateway></gateway-list>"
    "<portal-status>Connected</portal-status><last-url>portal.example.test</last-url><disable>no</disable>"
    "<on-demand>no</on-demand><qor-fips-initialization-status>2</qor-fips-initialization-status></response>";

// LatestCP holds a sample enciphered pair, not one of a real key.
inline const char kUserSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Corvane>
	<Settings>
		<LatestCP>Yk3q0dV8Jr2XmTfP1wLs9QhZc4Nu6EaG7oRbKiMy5tWvHgDjFxSe+pUlOzBnCA/I</LatestCP>
		<username>demo</username>
		<ConfFromPortal>8</ConfFromPortal>
		<ConfFromPortal3>0</ConfFromPortal3>
		<Configurations>26</Configurations>
		<HipCheckInterval>0</HipCheckInterval>
		<UserOverrides>0</UserOverrides>
		<DisallowLocalAccess>false</DisallowLocalAccess>
		<DisplayWelcome>1</DisplayWelcome>
		<LocalBioEnabled>0</LocalBioEnabled>
		<LocalSSLEnabled>0</LocalSSLEnabled>
		<IncludeDebugLog>0</IncludeDebugLog>
		<DiagAndLog>0</DiagAndLog>
		<DisplayTrafficBlockingMsg>1</DisplayTrafficBlockingMsg>
		<OtherDisableStarted>0</OtherDisableStarted>
		<agent-user-override-timeout>0</agent-user-override-timeout>
		<ssl-only-selection>0</ssl-only-selection>
		<mfa-prompt-suppress-time>0</mfa-prompt-suppress-time>
		<Configurations2>11</Configurations2>
		<Configurations3>0</Configurations3>
		<InitRun>1</InitRun>
		<LastUrl>portal.example.test</LastUrl>
	</Settings>
	<Settings\portal.example.test>
		<LatestCP>Yk3q0dV8Jr2XmTfP1wLs9QhZc4Nu6EaG7oRbKiMy5tWvHgDjFxSe+pUlOzBnCA/I</LatestCP>
		<username>demo</username>
		<HipCheckInterval>0</HipCheckInterval>
		<UserOverrides>0</UserOverrides>
		<DisplayWelcome>1</DisplayWelcome>
		<LocalBioEnabled>0</LocalBioEnabled>
		<LocalSSLEnabled>0</LocalSSLEnabled>
		<DisplayTrafficBlockingMsg>1</DisplayTrafficBlockingMsg>
		<ConfFromPortal>8</ConfFromPortal>
		<Configurations>26</Configurations>
		<Configurations2>11</Configurations2>
		<ConfFromPortal3>0</ConfFromPortal3>
		<Configurations3>0</Configurations3>
		<AuthTypes>32</AuthTypes>
		<OtherDisableStarted>0</OtherDisableStarted>
		<agent-user-override-timeout>0</agent-user-override-timeout>
		<ssl-only-selection>0</ssl-only-selection>
		<mfa-prompt-suppress-time>0</mfa-prompt-suppress-time>
	</Settings\portal.example.test>
	<QorMSAgent>
		<DebugLevel>5</DebugLevel>
		<WKRLog>0</WKRLog>
		<Client.DebugLevel>5</Client.DebugLevel>
		<Service.DebugLevel>5</Service.DebugLevel>
		<SearchOrder>1</SearchOrder>
	</QorMSAgent>
</Corvane>
)";

// plain_of repeats this text without its NUL, so copies follow each other directly. The 100-byte
// sample ends after 20 of the 32 digits in the md5-sum value, the 4 KiB one stops partway through
// the report, and the 128 KiB one wraps round several times. Such cuts are not well-formed XML,
// which does not matter to a cipher that sees bytes only.
inline const char kHipReport[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<hip-report name="hip-report">
	<md5-sum>5c0e1f7a9b3d24e8a61f0c9d7e2b4a13</md5-sum>
	<user-name>demo</user-name>
	<domain></domain>
	<host-name>desk-0412</host-name>
	<host-id>4c4c4544-0051-3510-8035-c4c04f4b3732</host-id>
	<ip-address>10.8.0.2</ip-address>
	<ipv6-address>fd00:8::2</ipv6-address>
	<hip-report-version>4</hip-report-version>
	<generate-time>12/15/2026 21:05:13</generate-time>
	<categories>
		<entry name="host-info">
			<client-version>6.1.2-17</client-version>
			<os>Linux Debian GNU/Linux 12 (bookworm)</os>
			<os-vendor>Linux</os-vendor>
			<domain></domain>
			<host-name>desk-0412</host-name>
			<host-id>4c4c4544-0051-3510-8035-c4c04f4b3732</host-id>
			<network-interface>
				<entry name="enp0s31f6">
					<description>enp0s31f6</description>
					<mac-address>8c-16-45-2a-91-0e</mac-address>
					<ip-address>
						<entry name="192.168.20.41"/>
					</ip-address>
					<ipv6-address>
						<entry name="fe80::8e16:45ff:fe2a:910e"/>
					</ipv6-address>
				</entry>
				<entry name="wlp2s0">
					<description>wlp2s0</description>
					<mac-address>a4-34-d9-7c-05-b1</mac-address>
					<ip-address>
						<entry name="192.168.1.17"/>
					</ip-address>
					<ipv6-address>
						<entry name="fe80::a634:d9ff:fe7c:5b1"/>
						<entry name="2001:db8:14:2a00::17"/>
					</ipv6-address>
				</entry>
				<entry name="tun0">
					<description>tun0</description>
					<mac-address></mac-address>
					<ip-address>
						<entry name="10.8.0.2"/>
					</ip-address>
					<ipv6-address>
						<entry name="fd00:8::2"/>
					</ipv6-address>
				</entry>
			</network-interface>
		</entry>
		<entry name="anti-malware">
			<list>
				<entry>
					<ProductInfo>
						<Prod vendor="Sample Security Ltd." name="Sample Endpoint Protection" version="11.4.2.113" defver="2026.12.15.04" engver="11.4.0.98" datemon="12" dateday="15" dateyear="2026" prodType="3" osType="1"/>
						<real-time-protection>yes</real-time-protection>
						<last-full-scan-time>12/14/2026 02:00:07</last-full-scan-time>
					</ProductInfo>
				</entry>
				<entry>
					<ProductInfo>
						<Prod vendor="Open Scanner Project" name="Open Scanner Daemon" version="1.0.7" defver="27123" engver="1.0.7" datemon="12" dateday="14" dateyear="2026" prodType="3" osType="1"/>
						<real-time-protection>no</real-time-protection>
						<last-full-scan-time>n/a</last-full-scan-time>
					</ProductInfo>
				</entry>
			</list>
		</entry>
		<entry name="disk-backup">
			<list>
				<entry>
					<ProductInfo>
						<Prod vendor="Backup Tools Inc." name="Snapshot Backup" version="3.2.1"/>
						<last-backup-time>12/15/2026 01:30:00</last-backup-time>
					</ProductInfo>
				</entry>
			</list>
		</entry>
		<entry name="disk-encryption">
			<list>
				<entry>
					<ProductInfo>
						<Prod vendor="Linux" name="dm-crypt LUKS" version="2.6.1"/>
						<drives>
							<entry>
								<drive-name>/</drive-name>
								<enc-state>encrypted</enc-state>
							</entry>
							<entry>
								<drive-name>/home</drive-name>
								<enc-state>encrypted</enc-state>
							</entry>
							<entry>
								<drive-name>/boot</drive-name>
								<enc-state>unencrypted</enc-state>
							</entry>
							<entry>
								<drive-name>All</drive-name>
								<enc-state>partial</enc-state>
							</entry>
						</drives>
					</ProductInfo>
				</entry>
			</list>
		</entry>
		<entry name="firewall">
			<list>
				<entry>
					<ProductInfo>
						<Prod vendor="netfilter project" name="nftables" version="1.0.6"/>
						<is-enabled>yes</is-enabled>
					</ProductInfo>
				</entry>
				<entry>
					<ProductInfo>
						<Prod vendor="Sample Security Ltd." name="Sample Host Firewall" version="11.4.2.113"/>
						<is-enabled>no</is-enabled>
					</ProductInfo>
				</entry>
			</list>
		</entry>
		<entry name="patch-management">
			<list>
				<entry>
					<ProductInfo>
						<Prod vendor="Debian" name="APT" version="2.6.1"/>
						<is-enabled>yes</is-enabled>
					</ProductInfo>
				</entry>
				<entry>
					<ProductInfo>
						<Prod vendor="Patch Service Corp." name="Patch Agent" version="8.0.3"/>
						<is-enabled>yes</is-enabled>
					</ProductInfo>
				</entry>
			</list>
			<missing-patches>
				<entry>
					<title>openssl security update</title>
					<description>Several issues were found in OpenSSL&#174;, a toolkit for TLS and general purpose cryptography, including a timing side channel &amp; a crash on malformed input.</description>
					<product>openssl</product>
					<vendor>Debian</vendor>
					<info-url>https://security.example.test/advisories/2026-0412</info-url>
					<kb-article-id>DSA-2026-0412</kb-article-id>
					<security-bulletin-id>CVE-2026-10412</security-bulletin-id>
					<severity>3</severity>
					<category>security</category>
					<is-installed>no</is-installed>
				</entry>
				<entry>
					<title>linux kernel update</title>
					<description>Fixes a use-after-free in the network stack &lt;netfilter&gt; that a local user could use to gain privileges.</description>
					<product>linux-image-amd64</product>
					<vendor>Debian</vendor>
					<info-url>https://security.example.test/advisories/2026-0415</info-url>
					<kb-article-id>DSA-2026-0415</kb-article-id>
					<security-bulletin-id>CVE-2026-10415</security-bulletin-id>
					<severity>4</severity>
					<category>security</category>
					<is-installed>no</is-installed>
				</entry>
				<entry>
					<title>tzdata update</title>
					<description>Time zone rules for the year 2027 for several regions, including M&#252;nster test data.</description>
					<product>tzdata</product>
					<vendor>Debian</vendor>
					<info-url>https://security.example.test/updates/2026-0399</info-url>
					<kb-article-id>DLA-2026-0399</kb-article-id>
					<security-bulletin-id></security-bulletin-id>
					<severity>1</severity>
					<category>recommended</category>
					<is-installed>yes</is-installed>
				</entry>
				<entry>
					<title>curl security update</title>
					<description>A malicious server could make curl use a freed buffer when it follows a redirect with credentials.</description>
					<product>curl</product>
					<vendor>Debian</vendor>
					<info-url>https://security.example.test/advisories/2026-0401</info-url>
					<kb-article-id>DSA-2026-0401</kb-article-id>
					<security-bulletin-id>CVE-2026-10401</security-bulletin-id>
					<severity>2</severity>
					<category>security</category>
					<is-installed>yes</is-installed>
				</entry>
			</missing-patches>
		</entry>
		<entry name="data-loss-prevention">
			<list/>
		</entry>
	</categories>
</hip-report>
)";

}  // namespace bench_texts
