#!/usr/bin/env python3
"""Floods the phone remote's WebSocket from a process of its own, so that the prompter's frames
are measured without the sender's work in the same event loop.

Usage: remote_flood.py PORT CODE COUNT COMMAND
Sends COUNT text messages holding COMMAND as fast as the socket takes them (127.0.0.1 only),
then reads the answers for two seconds and prints one JSON line: sent, seconds to send, answers,
refused (answers holding an error), closed (whether the server closed the connection)."""
import base64
import json
import os
import socket
import struct
import sys
import time


def frame(text):
    payload = text.encode()
    mask = os.urandom(4)
    head = bytes([0x81, 0x80 | len(payload)]) if len(payload) < 126 else None
    assert head is not None, "short messages only"
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def read_messages(sock, buffer):
    """Yields the text messages whole in buffer (server frames are unmasked); returns the rest."""
    messages = []
    while len(buffer) >= 2:
        length = buffer[1] & 0x7F
        offset = 2
        if length == 126:
            if len(buffer) < 4:
                break
            length = struct.unpack(">H", buffer[2:4])[0]
            offset = 4
        elif length == 127:
            if len(buffer) < 10:
                break
            length = struct.unpack(">Q", buffer[2:10])[0]
            offset = 10
        if len(buffer) < offset + length:
            break
        messages.append(buffer[offset:offset + length].decode(errors="replace"))
        buffer = buffer[offset + length:]
    return messages, buffer


def main():
    port, code, count, command = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET /ws?code={code} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    buffer = b""
    while b"\r\n\r\n" not in buffer:
        buffer += sock.recv(4096)
    head, buffer = buffer.split(b"\r\n\r\n", 1)
    if b" 101 " not in head.split(b"\r\n")[0]:
        print(json.dumps({"error": head.split(b"\r\n")[0].decode()}))
        return 1
    message = frame(command)
    start = time.monotonic()
    sock.sendall(message * count)
    seconds = time.monotonic() - start
    answers = []
    closed = False
    sock.settimeout(0.2)
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            closed = True
            break
        buffer += chunk
        messages, buffer = read_messages(sock, buffer)
        answers += messages
    refused = sum(1 for a in answers if '"error"' in a)
    print(json.dumps({"sent": count, "seconds": round(seconds, 3), "answers": len(answers), "refused": refused,
                      "closed": closed}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
