#!/usr/bin/env python3
"""Scripted HTTP test server for the download tests, on 127.0.0.1 (stdlib only).

    http_server.py --control DIR [--lifetime SECONDS] [--installer FAKE_INSTALLER_EXE] [--tls]
                   [--fixtures MADE_DIR]
    http_server.py --make-fixtures --control MADE_DIR --installer FAKE_INSTALLER_EXE

Start-up: with --installer, makes the test packages in DIR (see make_packages), then binds a free
port and writes it to DIR/port. Making the keys and the signed packages takes a while, so a test run
makes them once (--make-fixtures: packages and TLS keys into MADE_DIR, then exit) and every server
of the run copies them from there (--fixtures MADE_DIR; ignored while MADE_DIR is not complete). With --tls, also serves the same scenarios over TLS: DIR/tls_port
with a certificate for 127.0.0.1 issued by a test root (DIR/tls-root.der, trusted by nothing until a
test adds it), and DIR/tls_untrusted_port with a certificate from another root that no test trusts.
The server ends by itself after --lifetime seconds, or soon after DIR/stop appears.

Every request reads DIR/scenario.txt anew (key=value lines; missing keys take the defaults). A key
written "N.key" applies only to the N-th request since the scenario was written (1 = the first), over
the plain key; "503 then 200" is "1.status=503".
  status=200          status code; reason=... its text
  body=body.bin       file in DIR sent as the body ("" for none)
  length=auto         Content-Length: auto (the body's size), none (no header; the body ends with the
                      connection), or a number (declared, whatever is sent)
  location=...        Location header (for redirects)
  chunk=65536         bytes per write; delay_ms=0 pause after each write
  cut_after=N         send N bytes of the body, then close normally
  reset_after=N       send N bytes of the body, wait reset_wait_ms (300), then reset the connection (RST)
  stall_after=N       send N bytes, then send nothing until DIR/release appears (or the lifetime ends),
                      then close
  validators=on       ETag and Last-Modified headers: on (both), etag, lastmod, off (neither)
  etag="v1"           the ETag sent (change it to make an earlier one stale)
  ranges=on           "Range: bytes=N-" is answered with 206 and the rest of the body when If-Range
                      (if sent) equals the ETag or the Last-Modified date; off: Range is ignored
  range_short=N       a 206 ends N bytes short of the whole (its Content-Range says so)
  endless=off         on: after the body, zeros without end (until the client goes or the lifetime ends)
Each request is appended to DIR/requests.log as one JSON line: method, path, headers, body.

A request for /crl/<name> is no scenario's: it is answered with DIR/crl/<name> (the CRLs of the test
revocation root, see make_revocation) and logged to DIR/crl-requests.log instead.
"""
import argparse
import http.server
import hashlib
import json
import os
import shutil
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import zipfile

CONTROL = "."
DEADLINE = 0.0


LAST_MODIFIED = "Sat, 12 Dec 2026 10:00:00 GMT"
LOG_LOCK = threading.Lock()


def read_scenario(number):
    scenario, only = {}, {}
    try:
        with open(os.path.join(CONTROL, "scenario.txt"), encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if "=" in line:
                    key, value = line.split("=", 1)
                    key = key.strip()
                    prefix, dot, rest = key.partition(".")
                    if dot and prefix.isdigit():
                        if int(prefix) == number:
                            only[rest] = value
                    else:
                        scenario[key] = value
    except FileNotFoundError:
        pass
    scenario.update(only)
    return scenario


def log_request(entry):
    """Appends the request; returns its number since the scenario was written (1-based)."""
    with LOG_LOCK:
        path = os.path.join(CONTROL, "requests.log")
        try:
            with open(path, encoding="utf-8") as f:
                number = sum(1 for _ in f) + 1
        except FileNotFoundError:
            number = 1
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
        return number


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        if self.path.startswith("/crl/"):
            return self.send_crl()
        length = int(self.headers.get("Content-Length") or 0)
        payload = self.rfile.read(length) if length else b""
        number = log_request({"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                              "body": payload.decode("latin-1"), "tls": self.server.tls,
                              "time": round(time.time(), 3)})
        s = read_scenario(number)
        status = int(s.get("status", "200"))
        body = b""
        name = s.get("body", "body.bin")
        if name:
            try:
                with open(os.path.join(CONTROL, name), "rb") as f:
                    body = f.read()
            except FileNotFoundError:
                body = b""
        validators = s.get("validators", "on")
        etag = s.get("etag", '"v1"')
        extra = []
        if validators in ("on", "etag"):
            extra.append(("ETag", etag))
        if validators in ("on", "lastmod"):
            extra.append(("Last-Modified", LAST_MODIFIED))
        wanted = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        if (status == 200 and s.get("ranges", "on") == "on" and wanted.startswith("bytes=") and wanted.endswith("-")
                and (if_range is None or if_range in [v for k, v in extra])):
            first = int(wanted[6:-1])
            if first < len(body):
                status = 206
                last = len(body) - 1 - int(s.get("range_short", "0"))
                extra.append(("Content-Range", f"bytes {first}-{last}/{len(body)}"))
                body = body[first:last + 1]
        if s.get("ranges", "on") == "on":
            extra.append(("Accept-Ranges", "bytes"))
        self.send_response(status, s.get("reason") or None)
        for key, value in extra:
            self.send_header(key, value)
        declared = s.get("length", "auto")
        if declared == "auto":
            self.send_header("Content-Length", str(len(body)))
        elif declared != "none":
            self.send_header("Content-Length", declared)
        if "location" in s:
            self.send_header("Location", s["location"])
        self.send_header("Content-Type", s.get("content_type", "application/zip"))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        limit = len(body)
        mode = None
        for key in ("cut_after", "reset_after", "stall_after"):
            if key in s:
                mode, limit = key, min(int(s[key]), len(body))
        chunk = max(1, int(s.get("chunk", "65536")))
        delay = int(s.get("delay_ms", "0")) / 1000.0
        sent = 0
        try:
            while sent < limit:
                n = min(chunk, limit - sent)
                self.wfile.write(body[sent:sent + n])
                self.wfile.flush()
                sent += n
                if delay:
                    time.sleep(delay)
            if s.get("endless") == "on":
                zeros = bytes(chunk)
                while time.time() < DEADLINE:
                    self.wfile.write(zeros)
            if mode == "reset_after":
                # A reset drops what the client has not read yet; a moment first lets it read what came.
                time.sleep(int(s.get("reset_wait_ms", "300")) / 1000.0)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            elif mode == "stall_after":
                release = os.path.join(CONTROL, "release")
                while not os.path.exists(release) and time.time() < DEADLINE:
                    time.sleep(0.05)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def send_crl(self):
        with LOG_LOCK, open(os.path.join(CONTROL, "crl-requests.log"), "a", encoding="utf-8") as f:
            f.write(self.path + "\n")
        try:
            with open(os.path.join(CONTROL, "crl", os.path.basename(self.path)), "rb") as f:
                body, status = f.read(), 200
        except FileNotFoundError:
            body, status = b"", 404
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/pkix-crl")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = False


class TlsServer(Server):
    """The same server over TLS; the handshake runs in the request's own thread."""
    tls = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # a client that refuses the certificate ends here
        super().finish_request(request, client_address)


def make_tls(folder):
    """A test root with a certificate for 127.0.0.1, and a second root with its own such certificate."""
    keys = os.path.join(folder, "keys")
    os.makedirs(keys, exist_ok=True)
    result = {}
    for name in ("tls", "tls-other"):
        ca_key, ca_pem = os.path.join(keys, f"{name}-root.key"), os.path.join(keys, f"{name}-root.pem")
        key, csr, pem, ext = (os.path.join(keys, f"{name}-server.{x}") for x in ("key", "csr", "pem", "ext"))
        if os.path.exists(pem):  # made once for the run (--fixtures)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(pem, key)
            result[name] = context
            continue
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
             "-days", "30", "-subj", f"/CN=Velmora Test {name} Root {ROOT_TAG}",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n")
        run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
             "-out", pem, "-days", "30", "-extfile", ext])
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pem, key)
        result[name] = context
        if name == "tls":
            run(["openssl", "x509", "-in", ca_pem, "-outform", "DER", "-out", os.path.join(folder, "tls-root.der")])
    return result


# Each root's name is its own: the Root store of a Wine prefix keeps the roots of earlier test runs, and
# Wine's chain finds an issuer by name, so a second root of the same name with another key would break it.
ROOT_TAG = os.urandom(4).hex()


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_ca(folder, name):
    """A root certificate; returns (ca.pem, ca.key, ca.der) paths."""
    ca_key, ca_pem, ca_der = (os.path.join(folder, f"{name}-ca.{x}") for x in ("key", "pem", "der"))
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
         "-days", "30", "-subj", f"/CN=Velmora Test {name} Root {ROOT_TAG}",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "x509", "-in", ca_pem, "-outform", "DER", "-out", ca_der])
    return ca_pem, ca_key, ca_der


def make_leaf(folder, name, ca_pem, ca_key, common_name, extra=""):
    """A code-signing certificate issued by the given root; returns (cert.pem, key.pem) paths."""
    key, csr, pem, ext = (os.path.join(folder, f"{name}.{x}") for x in ("key", "csr", "pem", "ext"))
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", f"/CN={common_name}"])
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n" + extra)
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
         "-out", pem, "-days", "30", "-extfile", ext])
    return pem, key


def make_signer(folder, name):
    """A root and a code-signing certificate issued by it; returns (ca.der, cert.pem, key.pem) paths."""
    ca_pem, ca_key, ca_der = make_ca(folder, name)
    pem, key = make_leaf(folder, name, ca_pem, ca_key, f"Velmora Test {name} Publisher")
    return ca_der, pem, key


def sha1_of_cert(pem):
    der = subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER"], check=True, capture_output=True).stdout
    return hashlib.sha1(der).hexdigest()


def sign(unsigned, signed, cert, key):
    run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", "Velmora test installer",
         "-in", unsigned, "-out", signed])


def make_revocation(folder, keys, port, unsigned, package, extras):
    """A second trusted root whose code-signing certificates name a CRL on this server: two certificates
    it has revoked, one in good standing, and one whose CRL lies on a port where nothing answers."""
    # The root itself may come with the fixtures made once for a test run: every test exe of the run then
    # trusts the same root (Wine keeps the Root store it first read for the whole process).
    ca_pem, ca_key, ca_der = (os.path.join(keys, f"revoking-ca.{x}") for x in ("pem", "key", "der"))
    if not os.path.exists(ca_der):
        make_ca(keys, "revoking")
    shutil.copy(ca_der, os.path.join(folder, "revoking-ca.der"))
    # A path of this run's own, and one for each certificate: Wine keeps fetched CRLs in its URL cache and
    # finds nothing revoked in a CRL it takes from there, so each certificate's first check is the real one.
    token = os.urandom(8).hex()
    exe = "jre-7u60-windows-x64.exe"
    leaves = {}
    for name in ("revoked", "revoked2", "crlgood", "crloffline"):
        url = f"http://127.0.0.1:{1 if name == 'crloffline' else port}/crl/{token}/{name}/revoking.crl"
        leaves[name] = make_leaf(keys, name, ca_pem, ca_key, "Velmora Test trusted Publisher",
                                 f"crlDistributionPoints=URI:{url}\n")
        signed = os.path.join(folder, f"{name}.exe")
        sign(unsigned, signed, *leaves[name])
        package(f"{name}-x64.zip", [(exe, open(signed, "rb").read())] + extras)
    with open(os.path.join(keys, "revoking.cnf"), "w") as f:
        f.write(f"[ca]\ndefault_ca=d\n[d]\ndatabase={keys}/revoking-index.txt\ncrlnumber={keys}/revoking-crlnumber\n"
                "default_md=sha256\ndefault_crl_days=30\n")
    open(os.path.join(keys, "revoking-index.txt"), "w").close()
    with open(os.path.join(keys, "revoking-crlnumber"), "w") as f:
        f.write("01\n")
    config = ["-config", os.path.join(keys, "revoking.cnf"), "-keyfile", ca_key, "-cert", ca_pem]
    for name in ("revoked", "revoked2"):
        run(["openssl", "ca", *config, "-revoke", leaves[name][0]])
    crl_pem = os.path.join(keys, "revoking-crl.pem")
    run(["openssl", "ca", *config, "-gencrl", "-out", crl_pem])
    os.makedirs(os.path.join(folder, "crl"), exist_ok=True)
    run(["openssl", "crl", "-in", crl_pem, "-outform", "DER", "-out", os.path.join(folder, "crl", "revoking.crl")])


def with_uncovered_bytes(signed_bytes, where):
    """The signed file with 16 bytes the signature does not cover: after the certificate table ("after"),
    or inside its one entry, the entry's length and the table's size grown to hold them ("entry")."""
    data = bytearray(signed_bytes)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directory = pe + 24 + (96 if magic == 0x10B else 112) + 4 * 8
    start, size = struct.unpack_from("<II", data, directory)
    assert start + size == len(data), "the certificate table is expected at the end"
    extra = b"UNCOVERED BYTES!"
    if where == "entry":
        length = struct.unpack_from("<I", data, start)[0]
        struct.pack_into("<I", data, start, length + len(extra))
        struct.pack_into("<I", data, directory + 4, size + len(extra))
    return bytes(data) + extra


def pe_layout(data):
    """(offset of the certificate table's directory entry, sections as (raw start, raw size, virtual size))."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directory = pe + 24 + (96 if magic == 0x10B else 112) + 4 * 8
    table = pe + 24 + optional_size
    result = []
    for i in range(sections):
        virtual_size, _, raw_size, raw_start = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        result.append((raw_start, raw_size, virtual_size))
    return directory, result


def make_shipped(folder, keys, installer):
    """Copies of the shipped exe (built beside the test installer), signed by the build's own signing step
    (scripts/sign-exe.sh) with the test publisher's certificate: shipped-signed.exe; the same with one byte
    changed where no code runs (shipped-tampered.exe); signed under a root no test trusts
    (shipped-untrusted.exe); the exe as it was before signing (shipped-unsigned.exe)."""
    shipped = os.path.join(os.path.dirname(installer), "VelmoraSetup.exe")
    if not os.path.exists(shipped):
        return
    data = bytearray(open(shipped, "rb").read())
    directory, sections = pe_layout(data)
    start, size = struct.unpack_from("<II", data, directory)
    if size:  # a build that signed its exe: the signature off, as it was before signing
        del data[start:]
        struct.pack_into("<II", data, directory, 0, 0)
    unsigned = os.path.join(folder, "shipped-unsigned.exe")
    open(unsigned, "wb").write(bytes(data))
    sign_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "sign-exe.sh")
    for name, signer in (("shipped-signed.exe", "trusted"), ("shipped-untrusted.exe", "untrusted")):
        target = os.path.join(folder, name)
        shutil.copy(unsigned, target)
        env = dict(os.environ, VELMORA_SIGN_CERT=os.path.join(keys, f"{signer}.pem"),
                   VELMORA_SIGN_KEY=os.path.join(keys, f"{signer}.key"),
                   VELMORA_SIGN_ROOT=os.path.join(keys, f"{signer}-ca.pem"))
        env.pop("VELMORA_SIGN_TIMESTAMP_URL", None)
        env.pop("VELMORA_SIGN_KEY_PASS_FILE", None)
        run(["bash", sign_script, target], env=env)
    # One byte in the zeros that pad a section's raw data past its content: covered by the signature, read
    # by nothing, so the changed copy still starts and can tell that it does not verify.
    signed = bytearray(open(os.path.join(folder, "shipped-signed.exe"), "rb").read())
    raw_start, raw_size, virtual_size = next(s for s in sections if s[1] > s[2] + 16)
    signed[raw_start + virtual_size + 8] ^= 0x01
    open(os.path.join(folder, "shipped-tampered.exe"), "wb").write(bytes(signed))


def write_package(folder, name, entries):
    with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry_name, content in entries:
            if entry_name.endswith("/"):
                z.writestr(zipfile.ZipInfo(entry_name), b"")
            else:
                z.writestr(entry_name, content)


# What lies beside the installer in a package.
EXTRAS = [("jre/", b""), ("jre/bin/", b""), ("jre/bin/deep/lib.dll", b"library bytes"),
          ("jre/readme.txt", b"new readme\r\n")]


def add_revocation(folder, port):
    """The packages whose certificates name a CRL on this server's port: made by every server run, also
    from fixtures made once (see make_revocation)."""
    make_revocation(folder, os.path.join(folder, "keys"), port, os.path.join(folder, "unsigned.exe"),
                    lambda name, entries: write_package(folder, name, entries), EXTRAS)


def make_packages(folder, installer, port=None):
    """Test installers and packages. The signing keys are made here, for this run only. Without a port,
    the packages that name a CRL on the server are left for add_revocation."""
    keys = os.path.join(folder, "keys")
    os.makedirs(keys, exist_ok=True)
    trusted_ca, cert, key = make_signer(keys, "trusted")
    _, other_cert, other_key = make_signer(keys, "untrusted")
    # Another publisher whose certificate the trusted root issued: a valid chain, the wrong name.
    rival_cert, rival_key = make_leaf(keys, "rival", os.path.join(keys, "trusted-ca.pem"),
                                      os.path.join(keys, "trusted-ca.key"), "Velmora Test Rival Publisher")
    shutil.copy(trusted_ca, os.path.join(folder, "trusted-ca.der"))
    with open(os.path.join(folder, "trusted-thumbprint.txt"), "w") as f:
        f.write(sha1_of_cert(cert))
    unsigned = os.path.join(folder, "unsigned.exe")
    shutil.copy(installer, unsigned)
    signed = os.path.join(folder, "signed.exe")
    sign(unsigned, signed, cert, key)
    sign(unsigned, os.path.join(folder, "untrusted.exe"), other_cert, other_key)
    sign(unsigned, os.path.join(folder, "rival.exe"), rival_cert, rival_key)
    data = bytearray(open(signed, "rb").read())
    # A byte in the code section, away from the headers and the signature.
    data[0x600] ^= 0x01
    open(os.path.join(folder, "tampered.exe"), "wb").write(bytes(data))

    def package(name, entries):
        write_package(folder, name, entries)

    signed_bytes = open(signed, "rb").read()
    extras = EXTRAS
    for width in ("x64", "i586"):
        exe = f"jre-7u60-windows-{width}.exe"
        package(f"good-{width}.zip", [(exe, signed_bytes)] + extras)
        package(f"nested-{width}.zip", [(f"jre/bin/{exe}", signed_bytes)] + extras)
        for kind in ("unsigned", "untrusted", "tampered"):
            package(f"{kind}-{width}.zip", [(exe, open(os.path.join(folder, f"{kind}.exe"), "rb").read())] + extras)
        package(f"noinstaller-{width}.zip", extras)
        for i, evil in enumerate(["..\\..\\x.exe", "C:\\x.exe", "a:b", "CON", "../../y.exe"]):
            package(f"evil{i}-{width}.zip", [(exe, signed_bytes), (evil, b"evil")])
    # What may lie beside a genuine installer.
    exe = "jre-7u60-windows-x64.exe"
    unsigned_bytes = open(unsigned, "rb").read()
    rival_bytes = open(os.path.join(folder, "rival.exe"), "rb").read()
    package("rival-x64.zip", [(exe, rival_bytes)] + extras)
    package("unsigneddll-x64.zip", [(exe, signed_bytes), ("jre/bin/helper.dll", unsigned_bytes)] + extras)
    package("disguised-x64.zip", [(exe, signed_bytes), ("notes.txt", unsigned_bytes)] + extras)
    package("script-x64.zip", [(exe, signed_bytes), ("setup.cmd", b"@echo off\r\n")] + extras)
    package("rivaldll-x64.zip", [(exe, signed_bytes), ("helper.dll", rival_bytes)] + extras)
    package("signeddll-x64.zip", [(exe, signed_bytes), ("helper.dll", signed_bytes)] + extras)
    package("ratio-x64.zip", [(exe, signed_bytes), ("zeros.bin", bytes(20 << 20))])
    for where in ("after", "entry"):
        package(f"uncovered{where}-x64.zip", [(exe, with_uncovered_bytes(signed_bytes, where))] + extras)
    if port is not None:
        make_revocation(folder, keys, port, unsigned, package, extras)
    package("big-x64.zip", [(exe, signed_bytes), ("data.bin", os.urandom(2 << 20))])
    # An entry that declares 1 GiB of zeros in about 1 MiB of deflate.
    with zipfile.ZipFile(os.path.join(folder, "bomb-x64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(exe, signed_bytes)
        with z.open("zeros.bin", "w", force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(1024):
                f.write(block)
    good = bytearray(open(os.path.join(folder, "good-x64.zip"), "rb").read())
    # A flipped byte inside the first entry's data: the CRC check fails.
    good[60] ^= 0xFF
    open(os.path.join(folder, "corrupt-x64.zip"), "wb").write(bytes(good))
    open(os.path.join(folder, "notzip-x64.zip"), "wb").write(b"this is not a zip archive" * 10)
    make_damaged_packages(folder, signed_bytes, extras)
    make_shipped(folder, keys, installer)


def make_damaged_packages(folder, signed_bytes, extras):
    """Packages damaged after they were made, and packages with names no file may have."""
    exe = "jre-7u60-windows-x64.exe"
    good_path = os.path.join(folder, "good-x64.zip")
    good = open(good_path, "rb").read()

    def write(name, data):
        open(os.path.join(folder, name), "wb").write(bytes(data))

    write("truncated-x64.zip", good[:len(good) // 2])
    # The end record's central directory offset points past the end of the file.
    past = bytearray(good)
    struct.pack_into("<I", past, len(past) - 22 + 16, len(past) + 100)
    write("cdpast-x64.zip", past)
    with zipfile.ZipFile(good_path) as z:
        infos = z.infolist()
    # The installer flagged as encrypted, in its central and its local header.
    encrypted = bytearray(good)
    first = infos[0]
    struct.pack_into("<H", encrypted, first.header_offset + 6, first.flag_bits | 1)
    central = encrypted.find(b"PK\x01\x02")
    struct.pack_into("<H", encrypted, central + 8, first.flag_bits | 1)
    write("encrypted-x64.zip", encrypted)
    # The last entry (written after the installer) declares one byte less than it holds, in both headers;
    # and a copy with a flipped byte in that entry's data instead (its CRC fails).
    last = infos[-1]
    lie = bytearray(good)
    struct.pack_into("<I", lie, last.header_offset + 22, last.file_size - 1)
    central_last = lie.rfind(b"PK\x01\x02")
    struct.pack_into("<I", lie, central_last + 24, last.file_size - 1)
    write("sizelie-x64.zip", lie)
    crc = bytearray(good)
    name_length, extra_length = struct.unpack_from("<HH", crc, last.header_offset + 26)
    crc[last.header_offset + 30 + name_length + extra_length + 2] ^= 0xFF
    write("latercrc-x64.zip", crc)
    for i, evil in enumerate(["", "l" * 250 + ".txt", "/abs/x.exe", "jre/NUL.txt", "readme.txt:hidden"]):
        with zipfile.ZipFile(os.path.join(folder, f"badname{i}-x64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(exe, signed_bytes)
            z.writestr(zipfile.ZipInfo(evil), b"evil")
    # 3 MiB of text that deflates to about half: under a 2 MB limit as a download, over it unpacked.
    text = os.urandom(3 << 19).hex().encode()
    with zipfile.ZipFile(os.path.join(folder, "text-x64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(exe, signed_bytes)
        z.writestr("data.txt", text)


def main():
    global CONTROL, DEADLINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--control", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--installer")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--fixtures")
    parser.add_argument("--make-fixtures", action="store_true")
    args = parser.parse_args()
    CONTROL = args.control
    DEADLINE = time.time() + args.lifetime
    os.makedirs(CONTROL, exist_ok=True)
    if args.make_fixtures:
        make_packages(CONTROL, args.installer)
        make_ca(os.path.join(CONTROL, "keys"), "revoking")
        make_tls(CONTROL)
        open(os.path.join(CONTROL, "complete"), "w").close()
        return
    # The plain port is bound first: the test certificates name CRLs on it.
    plain = Server(("127.0.0.1", 0), Handler)
    try:
        if args.fixtures and os.path.exists(os.path.join(args.fixtures, "complete")):
            shutil.copytree(args.fixtures, CONTROL, dirs_exist_ok=True)
            os.remove(os.path.join(CONTROL, "complete"))
            add_revocation(CONTROL, plain.server_address[1])
        elif args.installer:
            make_packages(CONTROL, args.installer, plain.server_address[1])
        contexts = make_tls(CONTROL) if args.tls else {}
    except Exception as e:  # the test reads why start-up failed
        with open(os.path.join(CONTROL, "error.txt"), "w") as f:
            f.write(repr(e))
        sys.exit(1)
    def publish(server, name):
        threading.Thread(target=server.serve_forever, daemon=True).start()
        tmp = os.path.join(CONTROL, name + ".tmp")
        with open(tmp, "w") as f:
            f.write(str(server.server_address[1]))
        os.replace(tmp, os.path.join(CONTROL, name))

    # The plain port last: the tests wait for it and then find the others.
    if contexts:
        publish(TlsServer(("127.0.0.1", 0), Handler, contexts["tls"]), "tls_port")
        publish(TlsServer(("127.0.0.1", 0), Handler, contexts["tls-other"]), "tls_untrusted_port")
    publish(plain, "port")
    stop = os.path.join(CONTROL, "stop")
    while time.time() < DEADLINE and not os.path.exists(stop):
        time.sleep(0.2)
    os._exit(0)


if __name__ == "__main__":
    main()
