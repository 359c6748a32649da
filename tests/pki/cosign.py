#!/usr/bin/env python3
"""Joins the Authenticode signatures of two signed copies of one PE file into one two-signer signature.

cosign.py FIRST SECOND OUT [--forge]
OUT is FIRST whose signature also holds SECOND's signer (and certificates) as signer 1. Both copies
sign the same contents, so signer 1 is genuine. --forge breaks signer 1's signature value, as a signer
block copied from another file would be.
"""
import argparse
import struct
import sys


def der_item(data, pos):
    """(start, content start, end) of the DER item at pos."""
    length = data[pos + 1]
    content = pos + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[content:content + count], "big")
        content += count
    return pos, content, content + length


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + head + content


def children(data, item):
    _, pos, end = item
    result = []
    while pos < end:
        child = der_item(data, pos)
        result.append(child)
        pos = child[2]
    return result


def signed_data_parts(pkcs7):
    """version, digest algorithms, content, certificates content, signer infos (as lists of items)."""
    top = der_item(pkcs7, 0)
    explicit = children(pkcs7, top)[1]
    signed = children(pkcs7, explicit)[0]
    parts = children(pkcs7, signed)
    if len(parts) != 5 or pkcs7[parts[3][0]] != 0xA0:
        sys.exit("unexpected SignedData layout")
    return parts


def pe_signature(data):
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        sys.exit("not a PE32 file")
    directory = optional + 96 + 4 * 8
    offset, size = struct.unpack_from("<II", data, directory)
    blob = data[offset + 8:offset + size]
    return optional, directory, offset, blob[:der_item(blob, 0)[2]]


def join(first, second, forge):
    a = signed_data_parts(first)
    b = signed_data_parts(second)
    piece = lambda data, item: data[item[0]:item[2]]
    inner = lambda data, item: data[item[1]:item[2]]
    certificates = inner(first, a[3]) + inner(second, b[3])
    signer = bytearray(inner(second, b[4]))
    if forge:
        # The signer info is: version, issuer and serial, digest algorithm, [0] attributes, signature
        # algorithm, signature value, [1] unsigned attributes; flip a byte of the value.
        info = der_item(signer, 0)
        value = children(signer, info)[5]
        signer[value[1] + 8] ^= 0xFF
    signers = inner(first, a[4]) + bytes(signer)
    body = piece(first, a[0]) + piece(first, a[1]) + piece(first, a[2]) + der(0xA0, certificates) + der(0x31, signers)
    oid = piece(first, children(first, der_item(first, 0))[0])
    return der(0x30, oid + der(0xA0, der(0x30, body)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("first")
    p.add_argument("second")
    p.add_argument("output")
    p.add_argument("--forge", action="store_true")
    args = p.parse_args()
    with open(args.first, "rb") as f:
        data = bytearray(f.read())
    with open(args.second, "rb") as f:
        second = f.read()
    optional, directory, offset, first_sig = pe_signature(data)
    pkcs7 = join(first_sig, pe_signature(second)[3], args.forge)
    padded = pkcs7 + b"\0" * (-len(pkcs7) % 8)
    entry = struct.pack("<IHH", 8 + len(padded), 0x0200, 0x0002) + padded
    struct.pack_into("<II", data, directory, offset, len(entry))
    # The checksum lies outside the signed hash; zero means "not set".
    struct.pack_into("<I", data, optional + 64, 0)
    with open(args.output, "wb") as f:
        f.write(data[:offset] + entry)


if __name__ == "__main__":
    main()
