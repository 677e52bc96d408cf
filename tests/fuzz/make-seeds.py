#!/usr/bin/env python3
"""Writes the seed corpus of the reply fuzz target (see ReplyFuzz.cpp for the input format)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "reply")


def first(document, payload=b""):
    return struct.pack("<I", len(document)) + document + payload


def data(number, count, flag, part):
    return bytes([0, number & 0xFF, count & 0xFF, flag]) + struct.pack("<H", len(part)) + part


def error(code):
    return bytes([1, code & 0xFF, 0, 0, 0, 0])


def response(act, fields=b""):
    return (b"<?xml version='1.0' encoding='gb2312'?><Response><Act>%d</Act>" % act + fields +
            b"</Response>")


HEADER = b"<Status>0</Status><LastUpdate>2026</LastUpdate><DiskID>3</DiskID><PathName>/p</PathName>"
LISTING = (b"<Folder><FolderName>/a/</FolderName>\n <File>/b</File><!-- c -->"
           b"<File>x<i>y</i></File></Folder>")

SEEDS = {
    "get-one-part": bytes([1]) + data(1, 1, 1, first(response(2, HEADER), b"payload")),
    "get-three-parts": bytes([1]) + data(1, 3, 0, first(response(2, HEADER), b"one"))
    + data(2, 3, 0, b"two") + data(3, 3, 1, b"three"),
    "get-out-of-order": bytes([1]) + data(1, 3, 0, first(response(2), b"a")) + data(3, 3, 1, b"c")
    + data(2, 3, 0, b"b"),
    "get-part-zero": bytes([1]) + data(1, 2, 0, first(response(2))) + data(0, 2, 0, b"zero")
    + data(0x7F, 2, 1, b"end"),
    "list-one-part": bytes([0]) + data(1, 1, 1, first(response(1, HEADER), LISTING)),
    "list-split": bytes([0]) + data(1, 2, 0, first(response(1, HEADER), LISTING[:20]))
    + data(2, 2, 1, LISTING[20:]),
    "put-error-after-part": bytes([2]) + data(1, 3, 0, first(response(3, HEADER))) + error(-5)
    + error(-6),
    "rename-flag-every-part": bytes([4]) + data(1, 3, 1, first(response(5), b"1"))
    + data(2, 3, 1, b"2") + data(3, 3, 1, b"3"),
    "bad-length": bytes([1]) + data(1, 1, 1, b"\xff\xff\xff\x7f<Response/>"),
    "dtd": bytes([1]) + data(1, 1, 1, first(b"<!DOCTYPE r [<!ENTITY a 'aaaa'>]><Response><Act>2</Act></Response>")),
}

os.makedirs(HERE, exist_ok=True)
for name, seed in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(seed)
