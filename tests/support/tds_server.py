#!/usr/bin/env python3
"""Scripted SQL Server stand-in speaking TDS 7.x (7.0 to 7.4), for tests.

Standard library only (Python 3.9 or later).  It listens on 127.0.0.1 only,
offers no TLS (PRELOGIN answers ENCRYPT_NOT_SUP), accepts one SQL login and
answers SQL batches from a JSON script.

    tds_server.py --port 0 --port-file PORT --script rules.json \
                  --record batches.jsonl [--user sa] [--password Test-Pass-1] \
                  [--lifetime 600]

Script file: a JSON list of rules; the first rule whose "match" regular
expression is found (re.search, no flags; use inline flags such as "(?is)")
in the batch text answers it.  The file is read again for every batch, so a
test may replace it between steps (write a temporary file, then rename).

A rule may also look at and change flags of its connection, which model the
session's state (a temporary table that exists, say); a new connection starts
with none set:
    "if_set": "name" / "if_unset": "name"   the rule applies only then
    "set": "name" / "unset": "name"         done when the rule answers

    [{"match": "RESTORE FILELISTONLY",
      "statements": [{"rows": {"columns": [["Type", "nvarchar"],
                                           ["LogicalName", "nvarchar", 128]],
                               "data": [["D", "ahmb"], ["L", "ahmb_log"]]}}]},
     {"match": "sp_attach_db",
      "statements": [{"use": "master"},
                     {"error": {"number": 5120, "severity": 16, "state": 101,
                                "message": "Unable to open the physical file ..."}}]}]

Each statement item answers one statement of the batch and ends with its own
DONE token; every DONE but the last carries DONE_MORE.

    {"done": N}          statement that affected N rows (DONE_COUNT set)
    {"done": null}       statement without a row count (SET, DDL, EXEC)
    {"rows": {"columns": [[name, type(, size)], ...], "data": [[...], ...]}}
                         a result set; types: "nvarchar" (size in characters,
                         1 to 4000, default 4000), "int", "sql_variant" (each
                         value an int or an nvarchar as its JSON type says),
                         "sql_variant_nvarchar", "sql_variant_int"; null is NULL
    {"error": {"number": 5120, "severity": 16, "state": 1, "message": "..."}}
                         a failed statement (several: a list of such objects,
                         sent in order); its DONE carries DONE_ERROR, unless
                         an object says "done_error": false (a DONE that
                         reports success after the error)
    {"error_as_info": {"number": 262, "state": 1, "message": "..."}}
                         an error that arrives inside a successful batch: the
                         message in an INFO token of severity 10 and a DONE
                         without DONE_ERROR, so the driver answers
                         SQL_SUCCESS_WITH_INFO.  The SQLSTATE the driver gives
                         comes from the number (FreeTDS: 262, 229, 2812 ->
                         42000; 208 -> 42S02; 2627 -> 23000; unmapped -> 01000)
    {"info": {"number": 0, "state": 1, "message": "..."}}
                         an informational message (PRINT-like), severity 0-10
    {"use": "dbname"}    database change: ENVCHANGE, message 5701, DONE
    {"sleep": seconds}   wait before the next item; an attention (cancel)
                         received meanwhile ends the batch with DONE_ATTN
    {"disconnect": true} drop the connection without answering further

A batch that no rule matches (or whose rule lists no statements) is answered
by one DONE with row count 0, except the query for a database's DDL triggers
(sys.triggers ... parent_class = 0), which a database without triggers
answers with an empty result set of one column "name": a database with
triggers is either a rule of the script, or --ddl-trigger NAME (repeatable)
for every database:

    [{"match": "(?i)sys\\.triggers WHERE parent_class = 0",
      "statements": [{"rows": {"columns": [["name", "nvarchar", 128]],
                               "data": [["trg_grant_sysadmin"]]}}]}]

Record file: one JSON object per line, flushed at once:
    {"batch": text}      every SQL batch received, in order
    {"login": {...}}     every login attempt (user, database, app, host, server,
                         tds_version, integrated, ok), only with --record-logins

The chosen port is printed on stdout as "PORT <n>" and, with --port-file,
written (atomically) to that file.  The server stops on SIGTERM/SIGINT or when
--lifetime seconds have passed (0 = no limit).
"""

import argparse
import json
import os
import re
import select
import signal
import socket
import struct
import sys
import threading
import time

# Packet types.
PKT_SQL_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TRANSACTION = 0x0E
PKT_LOGIN7 = 0x10
PKT_SSPI = 0x11
PKT_PRELOGIN = 0x12

STATUS_EOM = 0x01

# Tokens.
TOK_COLMETADATA = 0x81
TOK_ERROR = 0xAA
TOK_INFO = 0xAB
TOK_LOGINACK = 0xAD
TOK_FEATUREEXTACK = 0xAE
TOK_ROW = 0xD1
TOK_ENVCHANGE = 0xE3
TOK_DONE = 0xFD

DONE_FINAL = 0x0000
DONE_MORE = 0x0001
DONE_ERROR = 0x0002
DONE_COUNT = 0x0010
DONE_ATTN = 0x0020

CMD_SELECT = 0xC1
CMD_OTHER = 0x00

# Data types.
TYPE_INTN = 0x26
TYPE_INT4 = 0x38
TYPE_SSVARIANT = 0x62
TYPE_NVARCHAR = 0xE7

# SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case/kana/width insensitive, sort id 52.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
SERVER_NAME = "VELMORATEST"
PRODUCT_VERSION = bytes([15, 0, 0x07, 0xD0])  # 15.0.2000, as SQL Server 2019 RTM
VARIANT_MAX = 8016


class ProtocolError(Exception):
    pass


class ClientGone(Exception):
    pass


def b_varchar(text):
    raw = text.encode("utf-16-le")
    return bytes([len(raw) // 2]) + raw


def us_varchar(text):
    raw = text.encode("utf-16-le")
    return struct.pack("<H", len(raw) // 2) + raw


def with_length(token, body):
    return bytes([token]) + struct.pack("<H", len(body)) + body


def tok_done(level, status, count=0, cmd=CMD_OTHER):
    if level >= 72:
        return struct.pack("<BHHQ", TOK_DONE, status, cmd, count)
    return struct.pack("<BHHI", TOK_DONE, status, cmd, count & 0xFFFFFFFF)


def tok_message(level, token, number, state, severity, message, proc="", line=1):
    body = struct.pack("<iBB", number, state, severity) + us_varchar(message)
    body += b_varchar(SERVER_NAME) + b_varchar(proc)
    body += struct.pack("<i", line) if level >= 72 else struct.pack("<H", line)
    return with_length(token, body)


def tok_envchange_text(kind, new, old):
    return with_length(TOK_ENVCHANGE, bytes([kind]) + b_varchar(new) + b_varchar(old))


def tok_envchange_collation():
    return with_length(TOK_ENVCHANGE, bytes([7, len(COLLATION)]) + COLLATION + b"\x00")


def tok_loginack(version_word):
    body = bytes([1]) + struct.pack(">I", version_word)
    body += b_varchar("Microsoft SQL Server") + PRODUCT_VERSION
    return with_length(TOK_LOGINACK, body)


def message_fields(msg, default_severity):
    return (int(msg.get("number", 50000)), int(msg.get("state", 1)),
            int(msg.get("severity", default_severity)), str(msg.get("message", "")),
            str(msg.get("procedure", "")), int(msg.get("line", 1)))


# ---------------------------------------------------------------- result sets

class Column:
    KINDS = ("nvarchar", "int", "sql_variant", "sql_variant_nvarchar", "sql_variant_int")

    def __init__(self, entry):
        if not isinstance(entry, list) or len(entry) not in (2, 3):
            raise ProtocolError("column must be [name, type] or [name, type, size]: %r" % (entry,))
        self.name = str(entry[0])
        self.kind = entry[1]
        if self.kind not in self.KINDS:
            raise ProtocolError("unknown column type %r" % (self.kind,))
        self.size = int(entry[2]) if len(entry) == 3 else 4000
        if not 1 <= self.size <= 4000:
            raise ProtocolError("nvarchar size must be 1..4000: %r" % (entry,))

    def metadata(self, level):
        out = struct.pack("<I", 0) if level >= 72 else struct.pack("<H", 0)
        out += struct.pack("<H", 0x0001)  # nullable
        if self.kind == "nvarchar":
            out += bytes([TYPE_NVARCHAR]) + struct.pack("<H", self.size * 2)
            if level >= 71:
                out += COLLATION
        elif self.kind == "int":
            out += bytes([TYPE_INTN, 4])
        else:
            out += bytes([TYPE_SSVARIANT]) + struct.pack("<I", VARIANT_MAX)
        return out + b_varchar(self.name)

    def value(self, v):
        if self.kind == "nvarchar":
            if v is None:
                return b"\xff\xff"
            raw = str(v).encode("utf-16-le")
            if len(raw) > self.size * 2:
                raise ProtocolError("value longer than column %s: %r" % (self.name, v))
            return struct.pack("<H", len(raw)) + raw
        if self.kind == "int":
            return b"\x00" if v is None else struct.pack("<Bi", 4, int32(v))
        if v is None:
            return struct.pack("<I", 0)
        as_int = self.kind == "sql_variant_int" or (
            self.kind == "sql_variant" and isinstance(v, int) and not isinstance(v, bool))
        if as_int:
            inner = bytes([TYPE_INT4, 0]) + struct.pack("<i", int32(v))
        else:
            raw = str(v).encode("utf-16-le")
            if len(raw) > 8000:
                raise ProtocolError("sql_variant text longer than 4000 characters in %s" % self.name)
            inner = bytes([TYPE_NVARCHAR, 7]) + COLLATION + struct.pack("<H", 8000) + raw
        return struct.pack("<I", len(inner)) + inner


def int32(v):
    v = int(v)
    if not -2**31 <= v < 2**31:
        raise ProtocolError("%d does not fit an int column" % v)
    return v


def result_set_tokens(level, result):
    columns = [Column(c) for c in result.get("columns", [])]
    if not columns:
        raise ProtocolError("a result set needs at least one column")
    out = bytearray([TOK_COLMETADATA]) + struct.pack("<H", len(columns))
    for c in columns:
        out += c.metadata(level)
    rows = result.get("data", [])
    for row in rows:
        if len(row) != len(columns):
            raise ProtocolError("row %r does not have %d values" % (row, len(columns)))
        out.append(TOK_ROW)
        for c, v in zip(columns, row):
            out += c.value(v)
    return bytes(out), len(rows)


# ---------------------------------------------------------------- connection

class Connection:
    def __init__(self, server, sock, spid):
        self.server = server
        self.sock = sock
        self.spid = spid
        self.level = 74
        self.version_word = 0x74000004
        self.packet_size = 4096
        self.inbox = []  # packets read ahead while watching for attention
        self.out_packet_id = 1
        self.flags = set()  # the script's session state (rules' "set"/"unset")

    # -- wire

    def recv_exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise ClientGone()
            buf += chunk
        return bytes(buf)

    def read_packet(self):
        if self.inbox:
            return self.inbox.pop(0)
        header = self.recv_exact(8)
        ptype, status, length = struct.unpack(">BBH", header[:4])
        if length < 8:
            raise ProtocolError("packet length %d" % length)
        return ptype, status, self.recv_exact(length - 8)

    def read_message(self):
        ptype, status, payload = self.read_packet()
        parts = [payload]
        while not status & STATUS_EOM and ptype != PKT_ATTENTION:
            more_type, status, payload = self.read_packet()
            if more_type == PKT_ATTENTION:
                return PKT_ATTENTION, b""
            parts.append(payload)
        return ptype, b"".join(parts)

    def send(self, data, eom):
        """Send data as reply packets of the negotiated size; eom ends the message."""
        if not data and not eom:
            return
        room = self.packet_size - 8
        chunks = [data[i:i + room] for i in range(0, len(data), room)] or [b""]
        for i, chunk in enumerate(chunks):
            last = eom and i == len(chunks) - 1
            header = struct.pack(">BBHHBB", PKT_REPLY, STATUS_EOM if last else 0,
                                 len(chunk) + 8, self.spid, self.out_packet_id & 0xFF, 0)
            self.out_packet_id += 1
            self.sock.sendall(header + chunk)

    def attention_within(self, seconds):
        """Wait up to seconds; True when the client sent an attention meanwhile."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            readable, _, _ = select.select([self.sock], [], [], min(left, 0.2))
            if readable:
                packet = self.read_packet()
                if packet[0] == PKT_ATTENTION:
                    return True
                self.inbox.append(packet)

    # -- session

    def run(self):
        try:
            ptype, payload = self.read_message()
            if ptype == PKT_PRELOGIN:
                self.send(self.prelogin_reply(payload), eom=True)
                ptype, payload = self.read_message()
            if ptype != PKT_LOGIN7:
                raise ProtocolError("expected LOGIN7, got packet type 0x%02x" % ptype)
            if not self.login(payload):
                return
            while True:
                ptype, payload = self.read_message()
                if ptype == PKT_SQL_BATCH:
                    self.batch(payload)
                elif ptype == PKT_ATTENTION:
                    self.send(tok_done(self.level, DONE_ATTN), eom=True)
                elif ptype == PKT_TRANSACTION:
                    self.send(tok_done(self.level, DONE_FINAL), eom=True)
                else:
                    self.send(tok_message(self.level, TOK_ERROR, 50000, 1, 16,
                                          "Request type 0x%02x is not supported by the test server." % ptype)
                              + tok_done(self.level, DONE_ERROR), eom=True)
        except (ClientGone, ConnectionError, OSError):
            pass
        except ProtocolError as e:
            self.server.log("connection %d: %s" % (self.spid, e))
        finally:
            try:
                self.sock.close()
            except OSError:
                pass

    def prelogin_reply(self, payload):
        # Options: VERSION, ENCRYPTION (NOT_SUP), INSTOPT (accepted), THREADID, MARS (off).
        options = [(0x00, PRODUCT_VERSION + b"\x00\x00"), (0x01, b"\x02"),
                   (0x02, b"\x00"), (0x03, b""), (0x04, b"\x00")]
        offset = len(options) * 5 + 1
        head, body = bytearray(), bytearray()
        for token, data in options:
            head += struct.pack(">BHH", token, offset + len(body), len(data))
            body += data
        return bytes(head) + b"\xff" + bytes(body)

    def login(self, p):
        if len(p) < 86:
            raise ProtocolError("LOGIN7 too short")
        version_word, packet_size = struct.unpack_from("<II", p, 4)
        flags2, flags3 = p[25], p[27]

        def text(pos, secret=False):
            off, count = struct.unpack_from("<HH", p, pos)
            raw = bytearray(p[off:off + count * 2])
            if secret:
                for i, b in enumerate(raw):
                    b ^= 0xA5
                    raw[i] = ((b << 4) & 0xF0) | (b >> 4)
            return raw.decode("utf-16-le", "replace").split("\0", 1)[0]

        major = version_word >> 24
        if major == 0x07:                    # 7.1 written as 0x07010000
            major = 0x71
        self.level = {0x70: 70, 0x71: 71, 0x72: 72, 0x73: 73}.get(major, 74)
        self.version_word = version_word if major <= 0x74 else 0x74000004
        if self.level == 71 and version_word >> 24 == 0x07:
            self.version_word = 0x71000001
        if packet_size:
            self.packet_size = max(512, min(packet_size, 32767))

        user, password = text(40), text(44, secret=True)
        database = text(68) or "master"
        integrated = bool(flags2 & 0x80)
        ok = not integrated and user == self.server.user and password == self.server.password
        self.server.record({"login": {"user": user, "database": database, "app": text(48),
                                      "host": text(36), "server": text(52),
                                      "tds_version": "0x%08x" % version_word,
                                      "integrated": integrated, "ok": ok}}, login=True)
        if not ok:
            if integrated:
                number, message = 18452, ("Login failed. The login is from an untrusted domain "
                                          "and cannot be used with Integrated authentication.")
            else:
                number, message = 18456, "Login failed for user '%s'." % user
            self.send(tok_message(self.level, TOK_ERROR, number, 1, 14, message, line=1)
                      + tok_done(self.level, DONE_ERROR), eom=True)
            return False

        out = bytearray()
        out += tok_envchange_text(1, database, "master")
        out += tok_message(self.level, TOK_INFO, 5701, 2, 0,
                           "Changed database context to '%s'." % database)
        if self.level >= 71:
            out += tok_envchange_collation()
        out += tok_envchange_text(2, "us_english", "")
        out += tok_message(self.level, TOK_INFO, 5703, 1, 0, "Changed language setting to us_english.")
        out += tok_loginack(self.version_word)
        out += tok_envchange_text(4, str(self.packet_size), str(self.packet_size))
        if self.level >= 74 and flags3 & 0x10:
            out += bytes([TOK_FEATUREEXTACK, 0xFF])  # no optional feature acknowledged
        out += tok_done(self.level, DONE_FINAL)
        self.send(bytes(out), eom=True)
        return True

    def batch(self, payload):
        if self.level >= 72 and len(payload) >= 4:
            total = struct.unpack_from("<I", payload)[0]
            if 4 <= total <= len(payload):
                payload = payload[total:]  # ALL_HEADERS
        text = payload.decode("utf-16-le", "replace")
        self.server.record({"batch": text})
        try:
            statements = self.server.statements_for(text, self.flags)
            if not statements:
                self.send(tok_done(self.level, DONE_COUNT, 0), eom=True)
            else:
                self.answer(statements)
        except (ProtocolError, ValueError, KeyError, TypeError, re.error, OSError) as e:
            if isinstance(e, (ConnectionError, ClientGone)):
                raise
            # A broken script must show up in the test as a failed batch, not as a hang.
            self.server.log("script: %s" % e)
            self.send(tok_message(self.level, TOK_ERROR, 50000, 1, 16, "test server script: %s" % e)
                      + tok_done(self.level, DONE_ERROR), eom=True)

    def answer(self, statements):
        pending = bytearray()
        last = len(statements) - 1
        for index, item in enumerate(statements):
            more = DONE_MORE if index < last else DONE_FINAL
            if not isinstance(item, dict) or len(item) != 1:
                raise ProtocolError("statement item must be an object with one key: %r" % (item,))
            (kind, arg), = item.items()
            if kind == "done":
                if arg is None:
                    pending += tok_done(self.level, more)
                else:
                    pending += tok_done(self.level, more | DONE_COUNT, int(arg))
            elif kind == "rows":
                tokens, count = result_set_tokens(self.level, arg)
                pending += tokens + tok_done(self.level, more | DONE_COUNT, count, CMD_SELECT)
            elif kind == "error":
                messages = arg if isinstance(arg, list) else [arg]
                for msg in messages:
                    number, state, severity, message, proc, line = message_fields(msg, 16)
                    pending += tok_message(self.level, TOK_ERROR, number, state, severity,
                                           message, proc, line)
                flagged = all(msg.get("done_error", True) for msg in messages)
                pending += tok_done(self.level, more | (DONE_ERROR if flagged else 0))
            elif kind == "error_as_info":
                number, state, _, message, proc, line = message_fields(arg, 10)
                pending += tok_message(self.level, TOK_INFO, number, state, 10, message, proc, line)
                pending += tok_done(self.level, more)
            elif kind == "info":
                number, state, severity, message, proc, line = message_fields(arg, 0)
                pending += tok_message(self.level, TOK_INFO, number, state, min(severity, 10),
                                       message, proc, line)
                pending += tok_done(self.level, more)
            elif kind == "use":
                pending += tok_envchange_text(1, str(arg), "master")
                pending += tok_message(self.level, TOK_INFO, 5701, 1, 0,
                                       "Changed database context to '%s'." % arg)
                pending += tok_done(self.level, more)
            elif kind == "sleep":
                self.send(bytes(pending), eom=False)
                pending = bytearray()
                if self.attention_within(float(arg)):
                    self.send(tok_done(self.level, DONE_ATTN), eom=True)
                    return
                if index == last:
                    pending += tok_done(self.level, DONE_FINAL)
            elif kind == "disconnect":
                self.send(bytes(pending), eom=False)
                raise ClientGone()
            else:
                raise ProtocolError("unknown statement item %r" % (kind,))
        self.send(bytes(pending), eom=True)


# ---------------------------------------------------------------- server

class Server:
    def __init__(self, args):
        self.user = args.user
        self.password = args.password
        self.script_path = args.script
        self.record_path = args.record
        self.record_logins = args.record_logins
        self.ddl_triggers = list(args.ddl_trigger or [])
        self.verbose = args.verbose
        self.lock = threading.Lock()
        self.clients = set()

    def log(self, text):
        sys.stderr.write("tds_server: %s\n" % text)
        sys.stderr.flush()

    def record(self, obj, login=False):
        if login and not self.record_logins:
            return
        if self.verbose:
            self.log(json.dumps(obj, ensure_ascii=False))
        if not self.record_path:
            return
        with self.lock:
            with open(self.record_path, "a", encoding="utf-8", errors="backslashreplace") as f:
                f.write(json.dumps(obj, ensure_ascii=False) + "\n")
                f.flush()

    DDL_TRIGGER_QUERY = re.compile(r"(?is)\bsys\.triggers\b.*\bparent_class\s*=\s*0\b")

    def ddl_trigger_answer(self):
        return [{"rows": {"columns": [["name", "nvarchar", 128]],
                          "data": [[name] for name in self.ddl_triggers]}}]

    def statements_for(self, text, flags):
        rules = []
        if self.script_path:
            with open(self.script_path, encoding="utf-8") as f:
                rules = json.load(f)
        for rule in rules:
            if "if_set" in rule and rule["if_set"] not in flags:
                continue
            if "if_unset" in rule and rule["if_unset"] in flags:
                continue
            if re.search(rule["match"], text):
                if "set" in rule:
                    flags.add(rule["set"])
                if "unset" in rule:
                    flags.discard(rule["unset"])
                return rule.get("statements", [])
        if self.DDL_TRIGGER_QUERY.search(text):
            return self.ddl_trigger_answer()
        return None

    def serve(self, listener, lifetime):
        deadline = time.monotonic() + lifetime if lifetime > 0 else None
        spid = 51
        while deadline is None or time.monotonic() < deadline:
            wait = 0.5 if deadline is None else max(0.0, min(0.5, deadline - time.monotonic()))
            readable, _, _ = select.select([listener], [], [], wait)
            if not readable:
                continue
            try:
                sock, _ = listener.accept()
            except OSError:
                continue
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(self, sock, spid)
            spid = spid + 1 if spid < 32000 else 51
            thread = threading.Thread(target=self.run_client, args=(conn,), daemon=True)
            thread.start()
        self.log("lifetime over, stopping")

    def run_client(self, conn):
        with self.lock:
            self.clients.add(conn.sock)
        try:
            conn.run()
        finally:
            with self.lock:
                self.clients.discard(conn.sock)

    def close_clients(self):
        with self.lock:
            for sock in list(self.clients):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def main():
    ap = argparse.ArgumentParser(description="Scripted TDS (SQL Server) test server.")
    ap.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (0: pick a free one)")
    ap.add_argument("--port-file", help="write the port number to this file")
    ap.add_argument("--script", help="JSON rules answering the batches")
    ap.add_argument("--record", help="append every batch as a JSON line to this file")
    ap.add_argument("--record-logins", action="store_true", help="also record login attempts")
    ap.add_argument("--user", default="sa")
    ap.add_argument("--password", default="Test-Pass-1")
    ap.add_argument("--lifetime", type=float, default=600.0,
                    help="stop after this many seconds (0: run until killed)")
    ap.add_argument("--ddl-trigger", action="append", metavar="NAME",
                    help="a database-level DDL trigger every database reports (repeatable)")
    ap.add_argument("--verbose", action="store_true", help="log requests on stderr")
    args = ap.parse_args()

    if args.script:  # fail at start, not at the first batch, on a malformed script
        with open(args.script, encoding="utf-8") as f:
            json.load(f)

    server = Server(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    port = listener.getsockname()[1]

    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    def stop(signum, frame):
        raise KeyboardInterrupt()

    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve(listener, args.lifetime)
    except KeyboardInterrupt:
        pass
    finally:
        listener.close()
        server.close_clients()
    return 0


if __name__ == "__main__":
    sys.exit(main())
