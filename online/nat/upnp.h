// UPnP gateway control: the SSDP search and its LOCATION answers, the
// device description's WAN connection service, control URL resolution,
// and the SOAP bodies of AddPortMapping, GetExternalIPAddress and
// DeletePortMapping.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr const char* QNET_SSDP_ADDRESS = "239.255.255.250";
constexpr uint16_t QNET_SSDP_PORT = 1900;
extern const char* const QNET_SSDP_TARGETS[2];

// The M-SEARCH datagram for one search target.
size_t qnet_ssdp_search_text(const char* target, char* out, size_t capacity);
// The LOCATION header's value of an SSDP answer; false when there is none.
bool qnet_ssdp_location(const char* answer, char* out, size_t capacity);
// True when a LOCATION may be fetched: "http://" to the answer's own
// source address (host order), which must be private or link-local.
bool qnet_ssdp_location_trusted(const char* location, uint32_t source);

// Value of the first <name> or <prefix:name> element at or after text.
bool qnet_xml_element(const char* text, const char* name, char* out, size_t capacity);
bool qnet_upnp_parse_description(const char* description, const char* description_url, char* control_url,
                                 size_t control_capacity, char* service_type, size_t service_capacity);
void qnet_upnp_resolve_url(const char* control_url, const char* base_url, char* out, size_t capacity);
// True when both URLs are "http://" and name the same host.
bool qnet_upnp_same_host(const char* a, const char* b);

// SOAP bodies (false when the body does not fit its limit).
bool qnet_upnp_add_mapping_body(const char* service_type, uint16_t port, const char* internal_client, char* out,
                                size_t capacity);
bool qnet_upnp_external_ip_body(const char* service_type, char* out, size_t capacity);
bool qnet_upnp_delete_mapping_body(const char* service_type, uint16_t port, char* out, size_t capacity);
// The external address of a GetExternalIPAddress reply ("" when absent or 0.0.0.0).
bool qnet_upnp_external_ip(const char* reply, char* out, size_t capacity);
