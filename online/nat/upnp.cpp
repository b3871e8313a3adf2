// UPnP texts: the SSDP search and answers, the device description, control URLs and SOAP bodies.
#include "online/nat/upnp.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include "online/nat/http_request.h"
#include "online/local_address.h"

// Writes the texts a UPnP port mapping needs and picks the answers apart with plain string
// searches, not an XML parser. The pieces chain: a search text brings an answer,
// qnet_ssdp_location takes the URL out of it, the description found there gives a control URL and
// a service type, and the SOAP bodies are written for that type. Element lookups all go through
// element_value, and the three bodies share soap_body. Results land in caller buffers, and no
// state is kept between calls.
const char* const QNET_SSDP_TARGETS[2] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                          "urn:schemas-upnp-org:service:WANIPConnection:1"};

namespace {

// The order is the order of preference: qnet_upnp_parse_description searches the whole description
// for one entry before it tries the next.
const char* const kServiceTypes[] = {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                     "urn:schemas-upnp-org:service:WANIPConnection:1",
                                     "urn:schemas-upnp-org:service:WANPPPConnection:1"};
constexpr const char* kDescription = "Plumo netplay host";
constexpr size_t kAddLimit = 2048;
constexpr size_t kSmallLimit = 1024;

// Cuts without telling the caller: 600 bytes into a capacity of 512 leave 511 and the terminator.
void cut_copy(char* out, size_t capacity, const char* from, size_t length) {
    if (!capacity) return;
    size_t n = length < capacity - 1 ? length : capacity - 1;
    memcpy(out, from, n);
    out[n] = 0;
}

// Where the element's value starts (after '>'), or null.
const char* element_value(const char* text, const char* name) {
    size_t len = strlen(name);
    for (const char* p = strstr(text, name); p; p = strstr(p + 1, name)) {
        // The name must be followed directly by '>', so a tag with attributes does not match. The
        // test against text keeps p[-1] inside the string.
        if (p[len] != '>' || p == text) continue;
        if (p[-1] == '<') return p + len + 1;
        if (p[-1] != ':') continue;
        const char* q = p - 1;
        while (q > text && q[-1] != '<' && q[-1] != '/' && q[-1] != ' ' && q[-1] != '>') --q;
        // For "<u:Name>" q stops on 'u' with '<' before it and the value is found; for "</u:Name>"
        // it stops after '/', so a closing tag is refused. An empty prefix, "<:Name>", fails the
        // last test.
        if (q > text && q[-1] == '<' && q < p - 1) return p + len + 1;
    }
    return nullptr;
}

bool soap_body(const char* service_type, const char* action, const std::string& args, size_t limit, char* out,
               size_t capacity) {
    int n = snprintf(out, capacity,
                     "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%s "
                     "xmlns:u=\"%s\">%s</u:%s></s:Body></s:Envelope>\r\n",
                     action, service_type, args.c_str(), action);
    // Refuses a formatting error, a text cut by the buffer and one over the limit. After false,
    // out may still hold a partial body.
    return n > 0 && static_cast<size_t>(n) < capacity && static_cast<size_t>(n) <= limit;
}

// The value goes in as it stands, without escaping; an empty one still gives an opening and a
// closing tag.
std::string arg(const char* name, const std::string& value) {
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

} // namespace

size_t qnet_ssdp_search_text(const char* target, char* out, size_t capacity) {
    int n = snprintf(out, capacity,
                     "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: "
                     "%s\r\n\r\n",
                     target);
    // The length leaves out the terminator; 0 means the text did not fit or could not be
    // formatted.
    return n > 0 && static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : 0;
}

bool qnet_ssdp_location(const char* answer, char* out, size_t capacity) {
    if (capacity) out[0] = 0;
    for (const char* line = answer; line && *line;) {
        const char* end = strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
        // The length test keeps line[8] within this line. The header name matches in any case, but
        // the colon must follow it directly.
        if (len > 8 && line[8] == ':' && strncasecmp(line, "location", 8) == 0) {
            const char* v = line + 9;
            const char* stop = line + len;
            while (v < stop && (*v == ' ' || *v == '\t')) ++v;
            while (stop > v && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r' || stop[-1] == '\n')) --stop;
            // A header with an empty value does not end the search; later lines are still tried.
            if (stop > v) {
                cut_copy(out, capacity < 512 ? capacity : 512, v, static_cast<size_t>(stop - v));
                return true;
            }
        }
        line = end ? end + 1 : nullptr;
    }
    return false;
}

bool qnet_ssdp_location_trusted(const char* location, uint32_t source) {
    char host[128], path[512];
    uint16_t port = 0;
    if (!qnet_parse_http_url(location, host, sizeof(host), &port, path, sizeof(path))) return false;
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) != 1 || ntohl(a.s_addr) != source) return false;
    int cls = qnet_address_class(source);
    return cls == 0 || cls == 3;
}

bool qnet_xml_element(const char* text, const char* name, char* out, size_t capacity) {
    if (capacity) out[0] = 0;
    const char* v = text ? element_value(text, name) : nullptr;
    if (!v) return false;
    // The value runs to the next closing tag of whatever name, so this suits elements that hold
    // text alone. For "<a><b>x</b></a>", asking for "a" gives "<b>x".
    const char* end = strstr(v, "</");
    cut_copy(out, capacity, v, end ? static_cast<size_t>(end - v) : strlen(v));
    return true;
}

void qnet_upnp_resolve_url(const char* control, const char* base, char* out, size_t capacity) {
    if (!capacity) return;
    std::string result = control;
    const char* scheme = base ? strstr(base, "://") : nullptr;
    // A control URL with its own scheme, or a base without one, leaves the control text unchanged.
    if (!strstr(control, "://") && scheme) {
        const char* slash = strchr(scheme + 3, '/');
        std::string origin(base, slash ? static_cast<size_t>(slash - base) : strlen(base));
        std::string path = slash ? slash : "/";
        if (origin.size() > 255) origin.resize(255);
        if (path.size() > 511) path.resize(511);
        if (control[0] == '/') result = origin + control;
        else result = origin + path.substr(0, path.rfind('/') + 1) + control;
    }
    cut_copy(out, capacity, result.c_str(), result.size());
}

bool qnet_upnp_same_host(const char* a, const char* b) {
    char ha[128], hb[128], path[512];
    uint16_t pa = 0, pb = 0;
    // Hosts are compared as text and nothing is looked up, so a name and its own address count as
    // different. Ports and paths may differ.
    return qnet_parse_http_url(a, ha, sizeof(ha), &pa, path, sizeof(path)) &&
           qnet_parse_http_url(b, hb, sizeof(hb), &pb, path, sizeof(path)) && strcasecmp(ha, hb) == 0;
}

bool qnet_upnp_parse_description(const char* text, const char* description_url, char* control_url,
                                 size_t control_capacity, char* service_type, size_t service_capacity) {
    if (control_capacity) control_url[0] = 0;
    if (service_capacity) service_type[0] = 0;
    if (!text) return false;
    char base[256];
    // A missing or empty URLBase falls back to the URL the description came from.
    if (!qnet_xml_element(text, "URLBase", base, sizeof(base)) || !base[0])
        snprintf(base, sizeof(base), "%s", description_url ? description_url : "");
    for (const char* type : kServiceTypes) {
        for (const char* block = strstr(text, "<service>"); block; block = strstr(block + 1, "<service>")) {
            const char* end = strstr(block, "</service>");
            size_t len = end ? static_cast<size_t>(end - block) : strlen(block);
            char chunk[2048];
            // Searching a copy of one service block keeps a missing controlURL from being taken
            // out of the next service.
            cut_copy(chunk, sizeof(chunk), block, len);
            char found[160], control[512];
            if (!qnet_xml_element(chunk, "serviceType", found, sizeof(found)) || strcmp(found, type) != 0) continue;
            if (!qnet_xml_element(chunk, "controlURL", control, sizeof(control)) || !control[0]) continue;
            qnet_upnp_resolve_url(control, base, control_url, control_capacity);
            snprintf(service_type, service_capacity, "%s", type);
            return true;
        }
    }
    return false;
}

bool qnet_upnp_add_mapping_body(const char* service_type, uint16_t port, const char* internal_client, char* out,
                                size_t capacity) {
    std::string p = std::to_string(port);
    // The same port is used outside and inside. The empty remote host admits any sender, and the
    // lease is in seconds, so 7200 is two hours.
    std::string args = arg("NewRemoteHost", "") + arg("NewExternalPort", p) + arg("NewProtocol", "UDP") +
                       arg("NewInternalPort", p) + arg("NewInternalClient", internal_client) + arg("NewEnabled", "1") +
                       arg("NewPortMappingDescription", kDescription) + arg("NewLeaseDuration", "7200");
    return soap_body(service_type, "AddPortMapping", args, kAddLimit, out, capacity);
}

bool qnet_upnp_external_ip_body(const char* service_type, char* out, size_t capacity) {
    return soap_body(service_type, "GetExternalIPAddress", "", kSmallLimit, out, capacity);
}

bool qnet_upnp_delete_mapping_body(const char* service_type, uint16_t port, char* out, size_t capacity) {
    // Remote host, external port and protocol identify a mapping, so they must equal those sent by
    // qnet_upnp_add_mapping_body.
    std::string args =
        arg("NewRemoteHost", "") + arg("NewExternalPort", std::to_string(port)) + arg("NewProtocol", "UDP");
    return soap_body(service_type, "DeletePortMapping", args, kSmallLimit, out, capacity);
}

bool qnet_upnp_external_ip(const char* reply, char* out, size_t capacity) {
    char value[64];
    if (!qnet_xml_element(reply, "NewExternalIPAddress", value, sizeof(value))) value[0] = 0;
    in_addr a{};
    // The endpoint is published as a dotted quad: anything else is no address.
    if (!value[0] || strcmp(value, "0.0.0.0") == 0 || inet_pton(AF_INET, value, &a) != 1) {
        if (capacity) out[0] = 0;
        return false;
    }
    snprintf(out, capacity, "%s", value);
    return true;
}
