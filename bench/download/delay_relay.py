#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that adds a one-way delay to every byte in both directions and limits
each connection's download direction to a number of bytes per second, like a far-away server.

    delay_relay.py LISTEN_PORT TARGET_PORT DELAY_MS [BYTES_PER_SEC]   (0 or absent: no limit)

Runs until killed."""
import asyncio
import sys
import time

listen_port, target_port, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
rate = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
delay = delay_ms / 1000.0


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
            data = await reader.read(65536)
            if not data:
                break
            now = time.monotonic()
            if limited and rate > 0:
                # The bytes leave the far side no faster than the rate allows.
                allowed_at = max(allowed_at, now) + len(data) / rate
                queue.put_nowait((allowed_at + delay, data))
                if allowed_at - now > 0.05:
                    await asyncio.sleep(allowed_at - now - 0.05)
            else:
                queue.put_nowait((now + delay, data))
    except Exception:
        pass
    queue.put_nowait((0, None))
    await task


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except Exception:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, False), pump(server_reader, client_writer, True))


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", listen_port, backlog=512)
    async with server:
        await server.serve_forever()


asyncio.run(main())
