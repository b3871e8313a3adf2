// UPnP pieces on their own: SSDP answers, the description's service and
// control URL, URL resolution, the element rule, the SOAP bodies, and the
// non-blocking HTTP client against a small TCP server thread.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>
#include "online/nat/http_request.h"
#include "support/online/http_standin.h"
#include "online/nat/upnp.h"
#include "platform/net.h"

namespace {

// Converts to host byte order, with the first octet in the top byte, the form in which the trust
// check takes the sender's address.
uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// Maps a failed lookup to a fixed word, so found and not found can both be checked by one string
// comparison. The buffer is read only on success.
std::string location_of(const char* answer) {
    char out[512];
    return qnet_ssdp_location(answer, out, sizeof(out)) ? out : "(none)";
}

} // namespace

// The header name matches in any letter case and blanks around the value are dropped. A location
// is then trusted only if it is plain http, names the sender itself, and that host is neither
// loopback nor public.
TEST(Ssdp, LocationHeaderAndTrust) {
    EXPECT_EQ(location_of("HTTP/1.1 200 OK\r\nLocation: http://10.9.0.2:5000/rootDesc.xml \r\n\r\n"),
              "http://10.9.0.2:5000/rootDesc.xml");
    EXPECT_EQ(location_of("HTTP/1.1 200 OK\r\nLOCATION:\thttp://a/\r\n"), "http://a/");
    // The wanted name is only the tail of this header, so a plain substring search would wrongly
    // accept it.
    EXPECT_EQ(location_of("HTTP/1.1 200 OK\r\nX-Location: http://a/\r\n"), "(none)");
    EXPECT_EQ(location_of("HTTP/1.1 200 OK\r\nlocation:   \r\nLocation: http://b/\r\n"), "http://b/")
        << "an empty value is skipped";

    uint32_t router = ip("10.9.0.2");
    EXPECT_TRUE(qnet_ssdp_location_trusted("http://10.9.0.2:5000/rootDesc.xml", router));
    EXPECT_TRUE(qnet_ssdp_location_trusted("http://169.254.1.1/d.xml", ip("169.254.1.1")));
    EXPECT_FALSE(qnet_ssdp_location_trusted("http://127.0.0.1:5000/rootDesc.xml", router)) << "not the sender";
    EXPECT_FALSE(qnet_ssdp_location_trusted("http://10.9.0.3:5000/rootDesc.xml", router)) << "another host";
    // Host and sender agree here and in the next case, so the refusal must come from the kind of
    // address and not from a mismatch.
    EXPECT_FALSE(qnet_ssdp_location_trusted("http://127.0.0.1:5000/", ip("127.0.0.1"))) << "loopback";
    EXPECT_FALSE(qnet_ssdp_location_trusted("http://203.0.113.9/", ip("203.0.113.9"))) << "public";
    EXPECT_FALSE(qnet_ssdp_location_trusted("https://10.9.0.2/", router));

    char text[256];
    // ASSERT, because the comparison below would read an unfilled buffer if building the text
    // failed.
    ASSERT_GT(qnet_ssdp_search_text(QNET_SSDP_TARGETS[0], text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                       "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
}

// The services rank by type and not by position: WANIPConnection:2 first, then WANIPConnection:1,
// then WANPPPConnection:1. Version 3 and an empty control URL count as no service.
TEST(UpnpDescription, ServiceOrderElementRuleAndResolution) {
    const std::string v1 = "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                           "<controlURL>/ctl/v1</controlURL></service>";
    // This control URL has no leading slash, so it also tests joining: onto the description's host
    // in the first row, and onto the URLBase directory in the fourth.
    const std::string v2 = "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
                           "<controlURL>ctl/IPConn</controlURL></service>";
    const std::string ppp = "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                            "<controlURL>/ppp</controlURL></service>";
    const char* desc_url = "http://10.9.0.2:5000/rootDesc.xml";
    struct Case {
        std::string text;
        const char* control;
        const char* type;
    } cases[] = {
        {v1 + v2, "http://10.9.0.2:5000/ctl/IPConn", "urn:schemas-upnp-org:service:WANIPConnection:2"},
        {ppp + v1, "http://10.9.0.2:5000/ctl/v1", "urn:schemas-upnp-org:service:WANIPConnection:1"},
        {ppp, "http://10.9.0.2:5000/ppp", "urn:schemas-upnp-org:service:WANPPPConnection:1"},
        {"<root><URLBase>http://10.9.0.2:6000/base/</URLBase>" + v2, "http://10.9.0.2:6000/base/ctl/IPConn",
         "urn:schemas-upnp-org:service:WANIPConnection:2"},
        {"<service><s:serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</s:serviceType>"
         "<s:controlURL>http://10.9.0.2:5000/abs</s:controlURL></service>",
         "http://10.9.0.2:5000/abs", "urn:schemas-upnp-org:service:WANIPConnection:1"},
        {"<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><controlURL></controlURL>"
         "</service>",
         nullptr, nullptr},
        {"<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:3</serviceType>"
         "<controlURL>/x</controlURL></service>",
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        char control[512], type[96];
        bool found = qnet_upnp_parse_description(c.text.c_str(), desc_url, control, sizeof(control), type, sizeof(type));
        // A null control in the table stands for "nothing found".
        EXPECT_EQ(found, c.control != nullptr) << c.text;
        // Both conditions are needed: the buffers mean something only when a service was found,
        // and a row without an expected URL has no string to compare.
        if (found && c.control) {
            EXPECT_STREQ(control, c.control) << c.text;
            EXPECT_STREQ(type, c.type) << c.text;
        }
    }
    char out[256];
    // A reference with a leading slash replaces the whole path of the base and keeps its scheme,
    // host and port.
    qnet_upnp_resolve_url("/ctl/IPConn", desc_url, out, sizeof(out));
    EXPECT_STREQ(out, "http://10.9.0.2:5000/ctl/IPConn");
    // A base without a path gets the missing slash. The next call has a base without a scheme, and
    // there the reference comes back unchanged.
    qnet_upnp_resolve_url("ctl", "http://r", out, sizeof(out));
    EXPECT_STREQ(out, "http://r/ctl");
    qnet_upnp_resolve_url("ctl", "no-scheme", out, sizeof(out));
    EXPECT_STREQ(out, "ctl");
    // A size of 12 leaves 11 characters and the terminator, so the result is cut but still ends
    // properly.
    qnet_upnp_resolve_url("/a/very/long/path", desc_url, out, 12);
    EXPECT_STREQ(out, "http://10.9");
    // Port and path do not count, only the host.
    EXPECT_TRUE(qnet_upnp_same_host("http://10.9.0.2:5000/x", "http://10.9.0.2/y"));
    EXPECT_FALSE(qnet_upnp_same_host("http://127.0.0.1:5000/x", desc_url));

    char value[64];
    // An element may carry a namespace prefix, as the s: row above shows, but the name must follow
    // the opening bracket or the prefix's colon directly. In the third case the x is part of the
    // name itself, so it is another element.
    EXPECT_FALSE(qnet_xml_element("</controlURL>", "controlURL", value, sizeof(value))) << "a closing tag";
    EXPECT_FALSE(qnet_xml_element("<a b:controlURL>", "controlURL", value, sizeof(value))) << "a space in the prefix";
    EXPECT_FALSE(qnet_xml_element("<xcontrolURL>v</xcontrolURL>", "controlURL", value, sizeof(value)));
    char address[16];
    EXPECT_TRUE(qnet_upnp_external_ip("<m:NewExternalIPAddress>203.0.113.5</m:NewExternalIPAddress>", address,
                                      sizeof(address)));
    EXPECT_STREQ(address, "203.0.113.5");
    // An all-zero address is well formed but useless as an external address, so it is refused just
    // like an empty one.
    EXPECT_FALSE(qnet_upnp_external_ip("<NewExternalIPAddress>0.0.0.0</NewExternalIPAddress>", address, 16));
    EXPECT_FALSE(qnet_upnp_external_ip("<NewExternalIPAddress></NewExternalIPAddress>", address, 16));
}

TEST(UpnpSoap, BodiesAndLimits) {
    const char* type = "urn:schemas-upnp-org:service:WANIPConnection:1";
    char body[2048];
    ASSERT_TRUE(qnet_upnp_add_mapping_body(type, 7777, "10.9.0.1", body, sizeof(body)));
    // Copied because body is overwritten by the delete request further down.
    std::string b = body;
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(b.rfind("<?xml version=\"1.0\"?>\r\n<s:Envelope", 0), 0u);
    // External and internal port are the same number, and the lease of 7200 seconds is two hours.
    EXPECT_NE(b.find("<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                     "<NewRemoteHost></NewRemoteHost><NewExternalPort>7777</NewExternalPort><NewProtocol>UDP"
                     "</NewProtocol><NewInternalPort>7777</NewInternalPort><NewInternalClient>10.9.0.1"
                     "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>Plumo netplay host"
                     "</NewPortMappingDescription><NewLeaseDuration>7200</NewLeaseDuration></u:AddPortMapping>"),
              std::string::npos);
    // Nothing may follow the envelope except one line break.
    const std::string tail = "</u:AddPortMapping></s:Body></s:Envelope>\r\n";
    EXPECT_EQ(b.substr(b.size() - tail.size()), tail);
    ASSERT_TRUE(qnet_upnp_delete_mapping_body(type, 7777, body, sizeof(body)));
    // The closing tag is part of the match, so no element may come after the protocol.
    EXPECT_NE(std::string(body).find("<NewExternalPort>7777</NewExternalPort><NewProtocol>UDP</NewProtocol>"
                                     "</u:DeletePortMapping>"),
              std::string::npos);
    // The type alone takes 1000 of the 1024 bytes, leaving 24 for the whole envelope. The buffer
    // has 2048, so the limit refuses it and not a lack of room.
    EXPECT_FALSE(qnet_upnp_external_ip_body(std::string(1000, 'x').c_str(), body, sizeof(body)))
        << "a body over 1024 bytes is not sent";
}

namespace {

// One-connection HTTP server on 127.0.0.1 that sends `reply` (in two
// parts, with a pause) and then closes, or stays open when hold is set.
struct HttpServer {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
    // Filled by the server thread before it sends the first reply byte. Tests read it once run()
    // has seen a complete reply.
    std::string request;
    // The socket listens before the thread starts, so a client may connect before accept is
    // reached. The reply is captured by value because the thread outlives this call.
    void start(std::string reply, bool hold = false, int pause_ms = 0) {
        listener = http_standin_listen("127.0.0.1", 0, &port);
        ASSERT_GE(listener, 0);
        thread = std::thread([this, reply, hold, pause_ms] {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n > 0) request.assign(buf, static_cast<size_t>(n));
            // Sending in two parts makes the client join separate reads; a 12-character reply goes
            // out as 6 and 6.
            size_t half = reply.size() / 2;
            // The client may have closed already, for example after cutting a long reply. The flag
            // turns that into a failed send instead of a SIGPIPE that ends the test program.
            send(fd, reply.data(), half, MSG_NOSIGNAL);
            if (pause_ms) usleep(static_cast<useconds_t>(pause_ms) * 1000);
            send(fd, reply.data() + half, reply.size() - half, MSG_NOSIGNAL);
            // 600 ms is longer than the 300 ms deadlines below, so the deadline passes while the
            // connection is still open.
            if (hold) usleep(600 * 1000);
            close(fd);
        });
    }
    std::string url(const char* path = "/d.xml") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // The join waits for the thread to get past accept, so every started server needs one client
    // connection.
    ~HttpServer() {
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
};

// Polls about once per millisecond, so the default limit of about 3 s outlasts the 2 s deadlines
// used below. If the limit runs out, the state from one last poll is returned, finished or not.
int run(QnetHttpRequest* r, int limit_ms = 3000) {
    for (int i = 0; i < limit_ms; ++i) {
        int st = qnet_http_poll(r);
        if (st == QNET_HTTP_COMPLETE || st == QNET_HTTP_FAILED) return st;
        qnet_sleep_us(1000);
    }
    return qnet_http_poll(r);
}

} // namespace

TEST(HttpClient, ContentLengthCloseCutAndDeadline) {
    // One request object serves all the blocks in turn and is freed once at the end.
    QnetHttpRequest r{};
    {
        HttpServer s;
        // Ten body bytes are sent but the length says 5, so the last five must not count. The
        // header's upper case and double space test how it is matched.
        s.start("HTTP/1.1 200 OK\r\nCONTENT-LENGTH:  5\r\n\r\nhelloEXTRA", true);
        ASSERT_EQ(qnet_http_begin(&r, s.url().c_str(), nullptr, nullptr, 2000), 0);
        EXPECT_EQ(run(&r), QNET_HTTP_COMPLETE) << "stops once the length arrived, before the server closes";
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.content_length, 5u);
        EXPECT_EQ(std::string(r.reply + r.header_length, 5), "hello");
        EXPECT_EQ(s.request.rfind("GET /d.xml HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                                      "\r\nUser-Agent: vintrel-net\r\nAccept: text/xml\r\nConnection: close\r\n\r\n",
                                  0),
                  0u);
    }
    {
        HttpServer s;
        // Without a length only the close marks the end, and the 50 ms pause in mid-reply must not
        // be taken for it.
        s.start("HTTP/1.1 500 Internal\r\n\r\nno length, read to the close", false, 50);
        ASSERT_EQ(qnet_http_begin(&r, s.url().c_str(), "urn:x#Add", "<b/>", 2000), 0);
        EXPECT_EQ(run(&r), QNET_HTTP_COMPLETE);
        EXPECT_EQ(r.status, 500);
        EXPECT_STREQ(r.reply + r.header_length, "no length, read to the close");
        EXPECT_NE(s.request.find("SOAPAction: \"urn:x#Add\"\r\nContent-Length: 4\r\n"), std::string::npos);
    }
    {
        HttpServer s;
        s.start("HTTP/1.1 200 OK\r\n\r\n" + std::string(70000, 'x'));
        ASSERT_EQ(qnet_http_begin(&r, s.url().c_str(), nullptr, nullptr, 2000), 0);
        EXPECT_EQ(run(&r), QNET_HTTP_COMPLETE);
        // The cap covers headers and body together, and the last byte is kept free so that the
        // reply can be read as a string.
        EXPECT_EQ(r.received, QNET_HTTP_REPLY_CAP - 1) << "cut at 65535 bytes";
    }
    {
        HttpServer s;
        // 100 bytes are promised and 5 arrive, so neither the length nor a close can end this
        // request before its deadline.
        s.start("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true);
        ASSERT_EQ(qnet_http_begin(&r, s.url().c_str(), nullptr, nullptr, 300), 0);
        EXPECT_EQ(run(&r), QNET_HTTP_COMPLETE) << "headers complete at the deadline: what came is kept";
    }
    {
        HttpServer s;
        s.start("HTTP/1.1 200", true);
        ASSERT_EQ(qnet_http_begin(&r, s.url().c_str(), nullptr, nullptr, 300), 0);
        EXPECT_EQ(run(&r), QNET_HTTP_FAILED) << "no complete headers by the deadline";
    }
    // A wrong scheme, an empty host or port 0 is refused by the begin call itself, so there is
    // nothing to poll.
    for (const char* bad : {"https://127.0.0.1/", "http:///x", "http://127.0.0.1:0/", "ftp://a/"})
        EXPECT_EQ(qnet_http_begin(&r, bad, nullptr, nullptr, 100), -1) << bad;
    char host[128], path[512];
    uint16_t port = 0;
    EXPECT_TRUE(qnet_parse_http_url("http://router", host, sizeof(host), &port, path, sizeof(path)));
    EXPECT_STREQ(host, "router");
    EXPECT_EQ(port, 80);
    EXPECT_STREQ(path, "/");
    qnet_http_free(&r);
}
