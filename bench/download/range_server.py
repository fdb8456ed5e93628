#!/usr/bin/env python3
"""A small HTTP/1.1 file server on 127.0.0.1 for the segmented-download benchmark: keep-alive,
single byte ranges (206 / 416), ETag and Last-Modified, an added delay before every answer (a
far-away server's round trip), an optional per-connection byte rate and an optional aggregate
byte rate shared by all connections. GET /__stats answers the number of file requests so far.

    range_server.py ROOT PORT [--latency-ms N] [--conn-rate BYTES_PER_SEC] [--total-rate BYTES_PER_SEC]

Runs until killed."""
import argparse
import asyncio
import email.utils
import os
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
CHUNK = 65536


class Bucket:
    """Bytes per second; `take` waits until the bytes may go."""

    def __init__(self, rate):
        self.rate = rate
        self.next_free = time.monotonic()

    async def take(self, n):
        if self.rate <= 0:
            return
        now = time.monotonic()
        start = max(now, self.next_free)
        self.next_free = start + n / self.rate
        if start > now:
            await asyncio.sleep(start - now)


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


async def send_body(writer, path, offset, length, conn_bucket):
    loop = asyncio.get_running_loop()
    with open(path, "rb") as f:
        if conn_bucket.rate <= 0 and total_bucket.rate <= 0:
            await writer.drain()
            await loop.sendfile(writer.transport, f, offset, length)
            return
        f.seek(offset)
        left = length
        while left > 0:
            n = min(CHUNK, left)
            await conn_bucket.take(n)
            await total_bucket.take(n)
            writer.write(f.read(n))
            await writer.drain()
            left -= n


async def handle(reader, writer):
    global requests
    conn_bucket = Bucket(args.conn_rate)
    try:
        while True:
            line = await reader.readline()
            if not line:
                return
            method, target, _ = line.decode("latin-1").split(" ", 2)
            headers = {}
            while True:
                h = await reader.readline()
                if h in (b"\r\n", b"\n", b""):
                    break
                k, _, v = h.decode("latin-1").partition(":")
                headers[k.strip().lower()] = v.strip()
            if args.latency_ms > 0:
                await asyncio.sleep(args.latency_ms / 1000.0)
            path = target.split("?", 1)[0]
            if path == "/__stats":
                body = str(requests).encode()
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                await writer.drain()
                continue
            requests += 1
            full = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not full.startswith(root + os.sep) or not os.path.isfile(full):
                writer.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                await writer.drain()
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
                writer.write(("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\nContent-Length: 0\r\n\r\n" % size).encode())
                await writer.drain()
                continue
            else:
                offset, length = rng[0], rng[1] - rng[0] + 1
                head = "HTTP/1.1 206 Partial Content\r\n%sContent-Range: bytes %d-%d/%d\r\nContent-Length: %d\r\n\r\n" % (
                    common, rng[0], rng[1], size, length)
            writer.write(head.encode())
            if method == "GET" and length > 0:
                await send_body(writer, full, offset, length, conn_bucket)
            else:
                await writer.drain()
    except (ConnectionError, ValueError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", args.port, backlog=1024)
    async with server:
        await server.serve_forever()


asyncio.run(main())
