#!/usr/bin/env python3
"""Writes the seed corpora of the discovery fuzz targets (fuzz/corpus/<target>/).

Run from anywhere; existing seeds of the same names are overwritten.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
PROBE_ID = "urn:uuid:6f1c2a3e-0000-4000-8000-00000000f022"


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


HEAD = b"\x01\x01\x01\x01\x01"
write("lan_answer", "device", HEAD + b'{"devId":"D1","devType":"NVR","devIndexs":"16","ip":"10.77.1.2"}')
write("lan_answer", "gateway_first", HEAD + b'{"gatewayip":"10.77.1.254","devId":"D2","ip":"10.77.1.3"}')
write("lan_answer", "number_channels", HEAD + b'{"devId":"D3","devIndexs":4,"ip":"10.0.0.3"}')
write("lan_answer", "no_ip", HEAD + b'{"devId":"D4","devType":"IPC"}')
write("lan_answer", "trailing", HEAD + b'{"devId":"D5","ip":"10.0.0.5"} and then\x00rest')
write("lan_answer", "not_json", HEAD + b'devId":"x","ip":"1.2.3.4')
write("lan_answer", "nested", HEAD + b'[' * 40 + b']' * 40)

MATCH = """<?xml version="1.0" encoding="UTF-8"?>
<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:dn="http://www.onvif.org/ver10/network/wsdl">
<s:Header><a:RelatesTo>{relates}</a:RelatesTo><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action></s:Header>
<s:Body><d:ProbeMatches>{matches}</d:ProbeMatches></s:Body></s:Envelope>"""
ONE = """<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:{n}</a:Address></a:EndpointReference>
<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>
<d:Scopes>onvif://www.onvif.org/name/Gate%20{n} onvif://www.onvif.org/hardware/HW-{n}</d:Scopes>
<d:XAddrs>{xaddrs}</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>"""
write("ws_discovery", "one", MATCH.format(relates=PROBE_ID, matches=ONE.format(n=1, xaddrs="http://10.77.1.2/onvif/device_service")))
write("ws_discovery", "two", MATCH.format(relates=PROBE_ID, matches=ONE.format(n=1, xaddrs="http://10.77.1.2:8080/onvif")
                                        + ONE.format(n=2, xaddrs="http://[fe80::1]/onvif http://10.77.1.9/onvif")))
write("ws_discovery", "host_name", MATCH.format(relates=PROBE_ID, matches=ONE.format(n=3, xaddrs="http://camera.local/onvif")))
write("ws_discovery", "other_probe", MATCH.format(relates="urn:uuid:other", matches=ONE.format(n=4, xaddrs="http://10.0.0.4/")))
write("ws_discovery", "printer", MATCH.format(relates=PROBE_ID, matches=ONE.format(n=5, xaddrs="http://10.0.0.5/").replace(
    "dn:NetworkVideoTransmitter tds:Device", "wprt:PrintDeviceType")))
write("ws_discovery", "broken", MATCH.format(relates=PROBE_ID, matches=ONE.format(n=6, xaddrs="x"))[:300])


def record(serial, address, port, description):
    data = bytearray(532)
    data[12:12 + min(len(serial), 68)] = serial[:68]
    data[80:80 + len(address)] = address
    data[116:120] = struct.pack("<I", port)
    data[276:276 + min(len(description), 256)] = description[:256]
    return bytes(data)


write("search_record", "listed", record(b"DS-7608NI0120240101CCWCVU123456789", b"10.0.0.8", 8000, b"NVR"))
write("search_record", "wcvu_at_9", record(b"ABCDEFGHIWCVU", b"10.0.0.9", 8000, b"too early"))
write("search_record", "no_terminator", record(b"X" * 60 + b"WCVU1234", b"10.0.0.10", 8000, b"D" * 256))
