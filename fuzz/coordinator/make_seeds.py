#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_expiry_version (fuzz/corpus/expiry_version/).

Each seed: four bytes of today's date (year offset from 1970 as two bytes, month - 1,
day - 1), then the expiry text, the client's version, the offered and the declined
version separated by zero bytes.
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "expiry_version")


def write(name, year, month, day, expiry, client, offered, declined=""):
    os.makedirs(ROOT, exist_ok=True)
    offset = year - 1970
    head = bytes([offset >> 8, offset & 0xFF, month - 1, day - 1])
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(head + b"\0".join(t.encode("utf-8") for t in (expiry, client, offered, declined)))


write("expired_yesterday", 2026, 12, 13, "2026-12-12", "1.2.9", "1.2.10")
write("expires_today", 2026, 12, 13, "2026-12-13 23:59:59", "1.9.9", "2.0.0")
write("not_a_date", 2026, 12, 13, "2026/12/01", "2.0.0", "1.5.0")
write("declined", 2026, 12, 13, "", "1.2.9", "1.3.0", "1.3.0")
write("older_third_piece", 2026, 1, 1, "9999-12-31", "1.2.1", "1.1.9")
write("four_pieces", 1970, 1, 1, "1969-12-31", "1.2.3.4", "1.2.3.9")
write("piece_counts_differ", 2000, 2, 29, "2000-02-29", "1.2.5", "1.3")
