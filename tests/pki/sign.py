#!/usr/bin/env python3
"""Signs one test file with a certificate of the test PKI.

sign.py PKI_DIR CERT_NAME IN OUT [--timestamp rfc3161|legacy|none] [--tsa-time TIME] [--tamper]
--tsa-time "YYYY-MM-DD hh:mm:ss" (UTC) makes the time-stamp authority stamp that time.
--tamper changes one byte of the signed file's code or cabinet data after signing (the signature
stays).
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tsa  # noqa: E402


def sign(args, url):
    cmd = ["osslsigncode", "sign", "-certs", os.path.join(args.pki, args.cert + ".pem"),
           "-key", os.path.join(args.pki, args.cert + ".key"), "-h", "sha256",
           "-in", args.input, "-out", args.output + ".tmp"]
    if url:
        cmd += ["-ts" if args.timestamp == "rfc3161" else "-t", url]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.exit("osslsigncode failed for %s:\n%s" % (args.input, done.stdout.decode(errors="replace")))


def tamper(path):
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if path.endswith(".cab.tmp"):
            # The stored (uncompressed) member data of the test cabinets.
            pos = data.rfind(b"payload\r\n")
        else:
            # Past the headers, inside the first section: a code byte, not the signature.
            pos = 0x400 + 16
        data[pos] ^= 0xFF
        f.seek(0)
        f.write(data)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("pki")
    p.add_argument("cert")
    p.add_argument("input")
    p.add_argument("output")
    p.add_argument("--timestamp", choices=["rfc3161", "legacy", "none"], default="rfc3161")
    p.add_argument("--tsa-time")
    p.add_argument("--tamper", action="store_true")
    args = p.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    if os.path.exists(args.output + ".tmp"):
        os.remove(args.output + ".tmp")
    if args.timestamp == "none":
        sign(args, None)
    else:
        with tsa.Authority(args.pki, args.tsa_time) as authority:
            sign(args, authority.url)
    if args.tamper:
        tamper(args.output + ".tmp")
    shutil.move(args.output + ".tmp", args.output)


if __name__ == "__main__":
    main()
