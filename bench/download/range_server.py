#!/usr/bin/env python3
"""A small HTTP/1.1 file server on 127.0.0.1 for the segmented-download benchmark: keep-alive,
single byte ranges (206 / 416), ETag and Last-Modified, an added delay before every answer (a
far-away server's round trip), an optional per-connection byte rate and an optional aggregate
byte rate shared by all connections. GET /__stats answers the number of file requests so far. One thread per connection; bodies
go out by sendfile.

    range_server.py ROOT PORT [--latency-ms N] [--conn-rate BYTES_PER_SEC] [--total-rate BYTES_PER_SEC]

Runs until killed."""
import argparse
import email.utils
import os
import socket
import socketserver
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("port", type=int)
parser.add_argument("--latency-ms", type=float, default=0.0)
parser.add_argument("--conn-rate", type=float, default=0.0)
parser.add_argument("--total-rate", type=float, default=0.0)
args = parser.parse_args()
root = os.path.realpath(args.root)
requests = 0
requests_lock = threading.Lock()
# Bodies go out in slices with sendfile (the interpreter's lock is released while the kernel
# copies), one thread per connection: a rate-limited link of 200 MB/s stays within reach. A limited
# connection sends a slice about every 20 ms, as a paced TCP stream would, not a megabyte burst and
# a long pause (a pause of a second looks like a stalled connection to a client).
CHUNK = 1048576
limits = [r for r in (args.conn_rate, args.total_rate) if r > 0]
PACED_CHUNK = int(max(65536, min(CHUNK, min(limits) / 50))) if limits else CHUNK


class Bucket:
    """Bytes per second; `take` sleeps until the bytes may go. A sleeper woken late on a busy
    machine may catch up on at most 100 ms of the rate, so the long-run rate holds without bursts
    above it."""

    def __init__(self, rate):
        self.rate = rate
        self.next_free = time.monotonic()
        self.lock = threading.Lock()

    def take(self, n):
        if self.rate <= 0:
            return
        with self.lock:
            now = time.monotonic()
            start = max(now - 0.1, self.next_free)
            self.next_free = start + n / self.rate
        if start > now:
            time.sleep(start - now)


total_bucket = Bucket(args.total_rate)


def parse_range(value, size):
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    first, _, last = value[6:].strip().partition("-")
    if first == "":
        n = int(last)
        return (max(size - n, 0), size - 1)
    a = int(first)
    b = int(last) if last else size - 1
    return (a, min(b, size - 1))


def send_body(sock, path, offset, length, conn_bucket):
    with open(path, "rb") as f:
        left = length
        while left > 0:
            n = min(PACED_CHUNK, left) if (conn_bucket.rate > 0 or total_bucket.rate > 0) else left
            conn_bucket.take(n)
            total_bucket.take(n)
            while n > 0:
                sent = os.sendfile(sock.fileno(), f.fileno(), offset, n)
                if sent == 0:
                    raise ConnectionError("peer gone")
                offset += sent
                left -= sent
                n -= sent


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        global requests
        sock = self.connection
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        reader = self.rfile
        conn_bucket = Bucket(args.conn_rate)
        try:
            while True:
                line = reader.readline()
                if not line:
                    return
                method, target, _ = line.decode("latin-1").split(" ", 2)
                headers = {}
                while True:
                    h = reader.readline()
                    if h in (b"\r\n", b"\n", b""):
                        break
                    k, _, v = h.decode("latin-1").partition(":")
                    headers[k.strip().lower()] = v.strip()
                if args.latency_ms > 0:
                    time.sleep(args.latency_ms / 1000.0)
                path = target.split("?", 1)[0]
                if path == "/__stats":
                    body = str(requests).encode()
                    sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                    continue
                with requests_lock:
                    requests += 1
                full = os.path.realpath(os.path.join(root, path.lstrip("/")))
                if not full.startswith(root + os.sep) or not os.path.isfile(full):
                    sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    continue
                st = os.stat(full)
                size = st.st_size
                etag = '"%x-%x"' % (size, int(st.st_mtime))
                modified = email.utils.formatdate(st.st_mtime, usegmt=True)
                rng = parse_range(headers.get("range"), size)
                common = "Accept-Ranges: bytes\r\nETag: %s\r\nLast-Modified: %s\r\nContent-Type: application/octet-stream\r\n" % (etag, modified)
                if rng is None:
                    offset, length = 0, size
                    head = "HTTP/1.1 200 OK\r\n%sContent-Length: %d\r\n\r\n" % (common, size)
                elif rng[0] >= size or rng[0] > rng[1]:
                    sock.sendall(("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\nContent-Length: 0\r\n\r\n" % size).encode())
                    continue
                else:
                    offset, length = rng[0], rng[1] - rng[0] + 1
                    head = "HTTP/1.1 206 Partial Content\r\n%sContent-Range: bytes %d-%d/%d\r\nContent-Length: %d\r\n\r\n" % (
                        common, rng[0], rng[1], size, length)
                sock.sendall(head.encode())
                if method == "GET" and length > 0:
                    send_body(sock, full, offset, length, conn_bucket)
        except (ConnectionError, ValueError, OSError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 1024


with Server(("127.0.0.1", args.port), Handler) as server:
    server.serve_forever()
