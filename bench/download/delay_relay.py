#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that adds a one-way delay to every byte in both directions and limits
the download direction to a number of bytes per second, per connection and for all connections
together (a shared link), like a far-away server.

    delay_relay.py LISTEN_PORT TARGET_PORT DELAY_MS [BYTES_PER_SEC] [--total-rate BYTES_PER_SEC]
                   [--listen-host ADDRESS] [--target-host ADDRESS]

BYTES_PER_SEC is each connection's limit; --total-rate the link's (0 or absent: no limit). Under
a link limit the relay reads in 16 KB slices, so what waits in it for the link stays about one
round trip's worth, as in a router's queue. Runs until killed."""
import argparse
import asyncio
import time

parser = argparse.ArgumentParser()
parser.add_argument("listen_port", type=int)
parser.add_argument("target_port", type=int)
parser.add_argument("delay_ms", type=float)
parser.add_argument("rate", type=float, nargs="?", default=0.0)
parser.add_argument("--total-rate", type=float, default=0.0)
parser.add_argument("--listen-host", default="127.0.0.1")
parser.add_argument("--target-host", default="127.0.0.1")
args = parser.parse_args()
listen_port, target_port, rate, total_rate = args.listen_port, args.target_port, args.rate, args.total_rate
delay = args.delay_ms / 1000.0
read_size = 16384 if total_rate > 0 else 65536
link = {"allowed_at": 0.0}  # when the shared link is free again


async def pump(reader, writer, limited):
    queue = asyncio.Queue()

    async def deliver():
        try:
            while True:
                due, data = await queue.get()
                if data is None:
                    break
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
        except Exception:
            pass  # the other side went away
        try:
            writer.close()
        except Exception:
            pass

    task = asyncio.ensure_future(deliver())
    allowed_at = time.monotonic()
    try:
        while True:
            data = await reader.read(read_size)
            if not data:
                break
            now = time.monotonic()
            if limited and (rate > 0 or total_rate > 0):
                # The bytes leave the far side no faster than the connection's and the link's rates allow.
                if rate > 0:
                    allowed_at = max(allowed_at, now) + len(data) / rate
                if total_rate > 0:
                    link["allowed_at"] = max(link["allowed_at"], now, allowed_at - len(data) / rate if rate > 0 else 0) + len(data) / total_rate
                    allowed_at = max(allowed_at, link["allowed_at"])
                queue.put_nowait((allowed_at + delay, data))
                slack = 0.01 if total_rate > 0 else 0.05
                if allowed_at - now > slack:
                    await asyncio.sleep(allowed_at - now - slack)
            else:
                queue.put_nowait((now + delay, data))
    except Exception:
        pass
    queue.put_nowait((0, None))
    await task


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection(args.target_host, target_port)
    except Exception:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, False), pump(server_reader, client_writer, True))


async def main():
    server = await asyncio.start_server(handle, args.listen_host, listen_port, backlog=512)
    async with server:
        await server.serve_forever()


asyncio.run(main())
