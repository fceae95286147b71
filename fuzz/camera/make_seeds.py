#!/usr/bin/env python3
"""Writes the seed corpora of the camera fuzz targets (fuzz/corpus/<target>/).

Run from anywhere; existing seeds of the same names are overwritten.
"""
import base64
import json
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def frame(body):
    return struct.pack("<i", len(body)) + body


def words(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def video(tag, payload, declared=None, word5=0, sequence=1, key=True, stamp=1000):
    length = len(payload) if declared is None else declared
    picture = (352 << 20) | (288 << 1) | (1 if key else 0)
    return b"V" + words(ord(tag) << 16, stamp, length, sequence, picture, word5) + payload


def audio(tag, payload, declared=None, codec=3):
    length = len(payload) if declared is None else declared
    return b"V" + words(ord(tag) << 16, 0, length, 8000 | (16 << 16) | (1 << 24) | (codec << 28), 0) + payload


def command(msg_type, params):
    text = json.dumps({"version": 1, "appId": 1, "clientType": 2, "msgType": msg_type, "TimeSep": 5,
                       "params": params}, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    return b"1" + base64.b64encode(text.encode("utf-8")) + b"\0"


write("relay_bodies", "live_video_and_audio",
      frame(video("V", bytes(range(100)))) + frame(audio("A", bytes(160))) + frame(video("V", b"\0\0\1\x65", sequence=2)))
write("relay_bodies", "playback_time",
      frame(video("R", bytes(40), word5=2 | 3 << 6 | 15 << 10 | 8 << 15 | 5 << 20)) + frame(audio("P", bytes(50), codec=0)))
write("relay_bodies", "bad_lengths",
      frame(video("V", bytes(100), declared=101)) + frame(video("V", b"", declared=0)) +
      frame(audio("A", bytes(300), declared=500)) + frame(b"V\0\0\x56") + frame(video("X", bytes(10))))
write("relay_bodies", "commands",
      frame(command(17, {"status": "1", "ViedoQP": "7", "AudioType": "2"})) + frame(b"2abc\0") +
      frame(command(15, {"status": "1", "errorMsg": "ok"})))
# The target's link clock reads 10 333 at the first body and 333 ms more at each
# further one, the buffers' clock 1 000 000 ms ahead of it, and the offset comes
# from the first frame (stamped 1000): the second frame, stamped 1 001 333, is
# due exactly when it arrives, so the playout delay holds it; it comes out two
# bodies later, while bodies that queue nothing are handled.
write("relay_bodies", "frame-held-by-playout-delay",
      frame(video("V", bytes(range(40)))) + frame(video("V", bytes(range(40, 80)), sequence=2, key=False, stamp=1001333)) +
      frame(bytes(192)) * 3)

write("record_search", "two_days", b"2014-07-01;2014-07-02\x000-60|120-150;")
write("record_search", "repeated_day", b"d1;d2;d1\x000-10;20-30;40-50")
write("record_search", "odd_stretches", b"d1\x00100-200-300|-5||7-")
write("record_search", "mismatch", b"a;b;c\x001-2;3-4")


def reply_texts(*messages):
    return b"\0".join(json.dumps({"version": 1, "appId": 1, "clientType": 2, "msgType": t, "TimeSep": 5, "params": p},
                                 separators=(",", ":"), ensure_ascii=False).encode("utf-8") for t, p in messages)


write("relay_replies", "settings_and_quality",
      reply_texts((17, {"status": "1", "EnableQP": "1", "ViedoQP": "3", "PTZ": "1", "Audio": "0", "Speak": "1",
                        "SetTime": "1", "AudioType": "2"}),
                  (17, {"status": "0", "ViedoQP": "9"}), (16, {"ViedoQP": "7"}), (16, {"ViedoQP": "-2147483648"})))
write("relay_replies", "play_speed_and_state",
      reply_texts((5, {"speed": "2"}), (6, {"speed": "0.0625"}), (5, {"speed": "1e400"}), (6, {"speed": "nan"}),
                  (5, {"speed": "-3"}), (8, {"type": "0"}), (8, {}), (6, {"status": "1"}), (7, {"status": "1"})))
write("relay_replies", "login_and_notices",
      reply_texts((1, {"status": "0", "errorMsg": "设备已离线"}), (1, {"status": "1"}),
                  (15, {"status": "0", "errorMsg": "设备已删除"}), (15, {"status": "1", "errorMsg": "设备已上线"})))
write("relay_replies", "broken_texts", b"{\"msgType\":5,\"params\":{\"speed\":\"4\"}" + b"\0" + b"\xff\xfe" + b"\0" +
      reply_texts((4, {"status": "1", "data": "2024-05-01", "time": "0-60"}), (10, {"presetIdList": "1;2"})))
