"""A time-stamp authority for signing test files, on 127.0.0.1 only.

RFC 3161 requests (application/timestamp-query) are answered by `openssl ts -reply`; legacy
Authenticode requests (base64 of a TimeStampRequest) by an `openssl cms` signature over the
request's content, which the signing tool stores as a PKCS#9 counter-signature.
"""
import base64
import os
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, HTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))


def der_item(data, pos):
    """(tag, content start, content end) of the DER item at pos."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, pos, pos + length


def legacy_request_content(request):
    """The octet string that a legacy TimeStampRequest asks to be counter-signed."""
    _, start, end = der_item(request, 0)
    pos = start
    last = None
    while pos < end:
        last = der_item(request, pos)
        pos = last[2]
    # content ContentInfo ::= SEQUENCE { OID data, [0] EXPLICIT OCTET STRING }
    _, cstart, _ = last
    _, _, oid_end = der_item(request, cstart)
    _, explicit_start, _ = der_item(request, oid_end)
    _, ostart, oend = der_item(request, explicit_start)
    return request[ostart:oend]


class Authority:
    def __init__(self, pki_dir, fake_time=None):
        """fake_time ("YYYY-MM-DD hh:mm:ss", UTC): the time the authority stamps, through faketime. The
        clock stands still there (-f): a clock that runs on stamps a second later on a loaded machine."""
        self.pki = pki_dir
        self.prefix = ["faketime", "-f", fake_time] if fake_time else []
        self.server = HTTPServer(("127.0.0.1", 0), self._handler())
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    @property
    def url(self):
        return "http://127.0.0.1:%d/" % self.server.server_address[1]

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def _run(self, args, data):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in")
            dst = os.path.join(tmp, "out")
            with open(src, "wb") as f:
                f.write(data)
            env = dict(os.environ, TSA_DIR=self.pki, CA_DIR=".", TZ="UTC")
            subprocess.run(self.prefix + [a.format(src=src, dst=dst, pki=self.pki) for a in args],
                           check=True, env=env, capture_output=True)
            with open(dst, "rb") as f:
                return f.read()

    def rfc3161(self, query):
        return self._run(["openssl", "ts", "-reply", "-config", os.path.join(HERE, "pki.cnf"),
                          "-queryfile", "{src}", "-out", "{dst}"], query)

    def legacy(self, body):
        content = legacy_request_content(base64.b64decode(body))
        signed = self._run(["openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap",
                            "-md", "sha256", "-outform", "DER", "-in", "{src}", "-out", "{dst}",
                            "-signer", "{pki}/tsa.pem", "-inkey", "{pki}/tsa.key"], content)
        return base64.b64encode(signed)

    def _handler(self):
        authority = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                try:
                    if self.headers.get("Content-Type") == "application/timestamp-query":
                        reply, kind = authority.rfc3161(body), "application/timestamp-reply"
                    else:
                        reply, kind = authority.legacy(body), "application/octet-stream"
                except (subprocess.CalledProcessError, IndexError, ValueError):
                    self.send_error(400)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        return Handler
