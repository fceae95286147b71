// WS-Discovery: the Probe sent and the ProbeMatches understood.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <regex>
#include <set>

#include "discovery/WsDiscovery.h"

namespace {

// The probe id the test envelopes answer. Its third and fourth groups start with 4 and 8, the same
// form the message-id regex below requires.
const std::string kId = "urn:uuid:11111111-2222-4333-8444-555555555555";

// RelatesTo is wrapped in spaces, so a match against kId holds only if the parser ignores
// whitespace around the id.
std::string envelope(const std::string& relatesTo, const std::string& matches) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope"
  xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"
  xmlns:dn="http://www.onvif.org/ver10/network/wsdl">
<env:Header><wsa:MessageID>urn:uuid:reply</wsa:MessageID><wsa:RelatesTo> )" +
         relatesTo + R"( </wsa:RelatesTo></env:Header>
<env:Body><d:ProbeMatches>)" + matches + R"(</d:ProbeMatches></env:Body></env:Envelope>)";
}

// One ProbeMatch with a fixed endpoint address, types, scopes, XAddrs and MetadataVersion.
std::string match(const std::string& endpoint, const std::string& types, const std::string& scopes,
                  const std::string& xaddrs) {
  return "<d:ProbeMatch><wsa:EndpointReference><wsa:Address>" + endpoint +
         "</wsa:Address></wsa:EndpointReference><d:Types>" + types + "</d:Types><d:Scopes>" + scopes +
         "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs><d:MetadataVersion>3</d:MetadataVersion></d:ProbeMatch>";
}

TEST(WsDiscovery, TheProbeAsksForVideoTransmittersWithAFreshId) {
  const std::string first = wsd::newMessageId();
  // The pattern requires a lowercase UUID whose third group starts with 4 and fourth with 8, 9, a
  // or b.
  EXPECT_TRUE(std::regex_match(first, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first;
  std::set<std::string> ids;
  // A hundred calls must give a hundred distinct ids.
  for (int i = 0; i < 100; ++i) ids.insert(wsd::newMessageId());
  EXPECT_EQ(ids.size(), 100u);

  pugi::xml_document probe;
  // pugixml does not resolve namespaces, so elements are looked up by their literal prefixed names
  // (s:, a:, d:).
  ASSERT_TRUE(probe.load_string(wsd::probeMessage(first).c_str()));
  const auto root = probe.document_element();
  EXPECT_STREQ(root.name(), "s:Envelope");
  EXPECT_STREQ(root.attribute("xmlns:s").value(), "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_EQ(std::string(root.child("s:Header").child_value("a:MessageID")), first);
  EXPECT_EQ(std::string(root.child("s:Header").child_value("a:Action")),
            "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
  EXPECT_EQ(std::string(root.child("s:Body").child("d:Probe").child_value("d:Types")), "dn:NetworkVideoTransmitter");
}

TEST(WsDiscovery, MatchesBecomeDevices) {
  // Three matches: cam-1 with an IPv6 XAddr listed before an IPv4 one, cam-2 with an unprefixed
  // type and a host-name XAddr, and a printer that is not a video transmitter.
  const std::string xml =
      envelope(kId, match("urn:uuid:cam-1", "dn:NetworkVideoTransmitter tds:Device",
                          "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Front%20Gate "
                          "onvif://www.onvif.org/hardware/IPC-3000 onvif://www.onvif.org/location/city/x",
                          "http://[fe80::1]/onvif/device_service http://10.77.1.2:8080/onvif/device_service") +
                        match("urn:uuid:cam-2", "NetworkVideoTransmitter", "", "http://camera-2.local/onvif") +
                        match("urn:uuid:printer", "wprt:PrintDeviceType", "", "http://10.77.1.9/"));
  std::string whyNot;
  const auto matches = wsd::parseProbeMatches(xml, kId, &whyNot);
  ASSERT_EQ(matches.size(), 2u) << whyNot << " (the printer is left out)";

  // The IPv4 XAddr is chosen over the IPv6 one listed first, and the port is kept in
  // serviceAddress. The name scope's %20 is decoded to a space.
  const auto first = wsd::deviceFromMatch(matches[0], "10.77.1.200");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ipAddress, "10.77.1.2") << "the service address's IPv4 host";
  EXPECT_EQ(first->serviceAddress, "http://10.77.1.2:8080/onvif/device_service");
  EXPECT_EQ(first->deviceId, "urn:uuid:cam-1");
  EXPECT_EQ(first->name, "Front Gate");
  EXPECT_EQ(first->hardware, "IPC-3000");
  // All four scopes are kept, including the location scope the device does not use.
  EXPECT_EQ(first->scopes.size(), 4u);
  EXPECT_EQ(first->sources, kOnvifDiscovery);

  const auto second = wsd::deviceFromMatch(matches[1], "10.77.1.3");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ipAddress, "10.77.1.3") << "a host name: the sender's address";
  EXPECT_EQ(second->serviceAddress, "http://camera-2.local/onvif");
  // When the XAddr host is a name and the sender address is IPv6, there is no IPv4 address to use,
  // so no device is made.
  EXPECT_FALSE(wsd::deviceFromMatch(matches[1], "fe80::2").has_value());
}

TEST(WsDiscovery, WhatIsNoAnswerToThisProbe) {
  const std::string good = match("urn:uuid:a", "dn:NetworkVideoTransmitter", "", "http://10.0.0.2/");
  struct Case {
    const char* what;
    std::string xml;
    std::string reason;
  };
  // A missing RelatesTo counts as "not to this probe", like a foreign one. An envelope cut at 200
  // characters fails as XML. A matches list holding only a printer gives its own reason.
  const Case cases[] = {
      {"another probe's answer", envelope("urn:uuid:someone-else", good), "not to this probe"},
      {"no RelatesTo", R"(<e:Envelope xmlns:e="x"><e:Body><d:ProbeMatches xmlns:d="y">)" + good +
                           "</d:ProbeMatches></e:Body></e:Envelope>",
       "not to this probe"},
      {"not XML", "SEARCH * TARVOLE", "not XML"},
      {"cut short", envelope(kId, good).substr(0, 200), "not XML"},
      {"not SOAP", "<html><body>hello</body></html>", "not a SOAP envelope"},
      {"a Probe, not matches",
       R"(<s:Envelope xmlns:s="x"><s:Header><a:RelatesTo xmlns:a="y">)" + kId +
           R"(</a:RelatesTo></s:Header><s:Body><d:Probe xmlns:d="z"/></s:Body></s:Envelope>)",
       "no ProbeMatches"},
      {"no video transmitter", envelope(kId, match("urn:uuid:p", "wprt:PrintDeviceType", "", "http://10.0.0.3/")),
       "no ProbeMatch of a NetworkVideoTransmitter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whyNot;
    EXPECT_TRUE(wsd::parseProbeMatches(c.xml, kId, &whyNot).empty());
    // whyNot must contain the expected reason, not equal it.
    EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
  }
}

TEST(WsDiscovery, ScopeValuesArePercentDecoded) {
  const std::vector<std::string> scopes = {"onvif://www.onvif.org/name/%E5%A4%A7%E9%97%A8", "onvif://www.onvif.org/name/",
                                           "onvif://www.onvif.org/hardware/A%2", "onvif://www.onvif.org/hardware/B%zz"};
  // The escapes are decoded as bytes, so a multibyte sequence comes back as the UTF-8 text
  // expected here. The empty name scope that follows does not replace it.
  EXPECT_EQ(wsd::scopeValue(scopes, "name"), "大门");
  // "%2" lacks its second hex digit and stays literal.
  EXPECT_EQ(wsd::scopeValue(scopes, "hardware"), "A%2") << "a cut escape stays as it is";
  // No scope with that key gives an empty string.
  EXPECT_EQ(wsd::scopeValue(scopes, "location"), "");
}

}  // namespace
