#!/usr/bin/env python3
"""A small HTTP proxy for the download tests (stdlib only), on a loopback address of its own.

    http_proxy.py --control DIR [--host 127.0.0.2] [--lifetime SECONDS]

It listens on --host (127.0.0.2 by default: Wine's WinHTTP sends a request to a proxy whose host equals
the server's as if there were no proxy) on a free port, written to DIR/proxy_port. It forwards a GET or
POST written with an absolute URL ("GET http://127.0.0.1:8080/x HTTP/1.1") and tunnels a CONNECT, both
only to 127.0.0.0/8. Every request line is appended to DIR/proxy-requests.log as one JSON line (method,
target, and the Proxy-Authorization header when one was sent).

Each request reads DIR/proxy_mode.txt anew: "forward" (or no file), "login" (every request answered with
407 and Proxy-Authenticate: Basic), "refuse" (403 for every request, CONNECT included).
The proxy ends by itself after --lifetime seconds, or soon after DIR/stop_proxy appears.
"""
import argparse
import json
import os
import socket
import socketserver
import threading
import time
from urllib.parse import urlsplit

CONTROL = "."
LOG_LOCK = threading.Lock()


def mode():
    try:
        with open(os.path.join(CONTROL, "proxy_mode.txt"), encoding="utf-8") as f:
            return f.read().strip() or "forward"
    except FileNotFoundError:
        return "forward"


def log(entry):
    with LOG_LOCK:
        with open(os.path.join(CONTROL, "proxy-requests.log"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def loopback(host):
    try:
        return socket.gethostbyname(host).startswith("127.")
    except OSError:
        return False


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.request.recv(65536)
            if not data:
                return None, b""
            head += data
            if len(head) > 65536:
                return None, b""
        head, rest = head.split(b"\r\n\r\n", 1)
        return head.decode("latin-1").split("\r\n"), rest

    def answer(self, status, reason, extra=""):
        body = f"{status} {reason}\r\n".encode()
        self.request.sendall(f"HTTP/1.1 {status} {reason}\r\n{extra}Content-Length: {len(body)}\r\n"
                             f"Connection: close\r\n\r\n".encode() + body)

    def handle(self):
        lines, rest = self.read_head()
        if not lines:
            return
        method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        log({"method": method, "target": target, "authorization": headers.get("proxy-authorization", "")})
        now = mode()
        if now == "login":
            self.answer(407, "Proxy Authentication Required", 'Proxy-Authenticate: Basic realm="klinik"\r\n')
            return
        if now == "refuse":
            self.answer(403, "Forbidden")
            return
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            if not loopback(host):
                self.answer(403, "Forbidden")
                return
            upstream = socket.create_connection((host, int(port)), timeout=30)
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        else:
            url = urlsplit(target)
            if url.scheme != "http" or not loopback(url.hostname or ""):
                self.answer(403, "Forbidden")
                return
            upstream = socket.create_connection((url.hostname, url.port or 80), timeout=30)
            path = (url.path or "/") + ("?" + url.query if url.query else "")
            kept = [line for line in lines[1:] if not line.lower().startswith(("proxy-", "connection:"))]
            upstream.sendall(("\r\n".join([f"{method} {path} HTTP/1.1"] + kept + ["Connection: close"]) +
                              "\r\n\r\n").encode("latin-1") + rest)
            rest = b""
        if rest:
            upstream.sendall(rest)
        back = threading.Thread(target=pump, args=(upstream, self.request), daemon=True)
        back.start()
        pump(self.request, upstream)
        back.join(60)
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global CONTROL
    parser = argparse.ArgumentParser()
    parser.add_argument("--control", required=True)
    parser.add_argument("--host", default="127.0.0.2")
    parser.add_argument("--lifetime", type=float, default=1200)
    options = parser.parse_args()
    CONTROL = options.control
    if not options.host.startswith("127."):
        raise SystemExit("the test proxy listens on 127.0.0.0/8 only")
    server = Server((options.host, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(CONTROL, "proxy_port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(CONTROL, "proxy_port.tmp"), os.path.join(CONTROL, "proxy_port"))
    deadline = time.time() + options.lifetime
    while time.time() < deadline and not os.path.exists(os.path.join(CONTROL, "stop_proxy")):
        time.sleep(0.2)
    server.shutdown()


if __name__ == "__main__":
    main()
