#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_server_replies (fuzz/corpus/server_replies/).

Each seed: one byte choosing the request, then JSON texts separated by zero bytes.
Run from anywhere; existing seeds of the same names are overwritten.
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "server_replies")

REQUESTS = {"query": 0, "login": 1, "nodes": 2, "online": 3, "cameras": 4, "version": 5, "playback": 6,
            "delete": 7, "ehome": 8}


def message(msg_type, params, client_type=2, time_sep=1):
    return json.dumps({"version": 1, "appId": 1, "clientType": client_type, "msgType": msg_type,
                       "TimeSep": time_sep, "params": params}, ensure_ascii=False, separators=(",", ":"))


def write(name, request, *texts):
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(bytes([REQUESTS[request]]) + b"\0".join(t.encode("utf-8") for t in texts))


write("query_ok", "query", message(1, {"status": "1", "LogicServerIp": "127.0.0.1", "LogicServerPort": "7001"}))
write("login_ok", "login", message(2, {"status": "1", "userId": "u1", "viewNewVersion": "2.0.1", "sysTime": "x",
                                       "longitude": "121.47", "latitude": "31.23", "nodeVersion": "7"}))
write("login_without_position", "login", message(2, {"status": "1", "userId": "u1", "longitude": "121.47"}))
write("login_refused", "login", message(2, {"status": "0", "errorMsg": "密码错误"}))
write("nodes_with_notices", "nodes",
      message(14, {"nodeId": "n1", "active": "0"}),
      message(15, {"cameraId": "c1", "active": ""}),
      message(3, {"status": "1", "nodeIdList": "n1;n2", "nodeNameList": "甲;乙", "cameraCountList": "4;2147483647",
                  "cameraVersionList": "1;2", "nodeTypeList": "9;16"}),
      message(15, {"cameraId": "c1", "active": "1"}))
write("online_other_client_type", "online",
      message(4, {"status": "1", "nodeIdList": "bogus"}, client_type=1),
      message(4, {"status": "1", "nodeIdList": "n1", "cameraIdList": "c1"}))
write("cameras_two_replies", "cameras",
      message(5, {"status": "1", "cameraIdList": "../../x;大门", "expiredList": "2020-01-01;",
                  "transpondIPList": "127.0.0.1;127.0.0.1", "transpondPortList": "9000;9001"}),
      message(5, {"status": "1", "cameraIdList": "c9"}))
write("version_wrong_kind_first", "version", message(3, {"status": "1", "version": "no"}),
      message(22, {"status": "1", "version": "12"}))
write("playback_other_camera", "playback",
      message(16, {"status": "1", "msgType": "Playback", "cameraId": "cam-2", "playBackId": "wrong"}),
      message(16, {"status": "1", "msgType": "Playback", "cameraId": "cam-1", "playBackId": "p-7"}))
write("delete_refused", "delete", message(45, {"status": "0", "errorMsg": "不能删除"}))
write("ehome_broken_json", "ehome", '{"version":1,"msgType":99,"params":{', "not json at all",
      message(99, {"status": "1", "EhomeIp": "10.0.0.1", "EhomePort": "7660", "EhomeID": "e1"}))
