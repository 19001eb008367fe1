#!/usr/bin/env python3
"""Writes .docx seeds that stress the import limits into the given folder: a document part that
inflates to 256 MB, the same with a false small size in its headers, and a password-protected
document's compound-file container."""
import struct
import sys
import zipfile
from pathlib import Path

folder = Path(sys.argv[1])
paragraph = b"<w:p><w:r><w:t>Again and again.</w:t></w:r></w:p>" * 4096

bomb = folder / "inflating.docx"
with zipfile.ZipFile(bomb, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    with archive.open("word/document.xml", "w", force_zip64=False) as part:
        written = 0
        while written < 256 << 20:
            part.write(paragraph)
            written += len(paragraph)

# The same archive declaring 1,000 bytes in its local header and central directory.
data = bytearray(bomb.read_bytes())
struct.pack_into("<I", data, 22, 1000)
central = data.rfind(b"PK\x01\x02")
struct.pack_into("<I", data, central + 24, 1000)
(folder / "false-size.docx").write_bytes(bytes(data))

# A compound file: header, one FAT sector, one directory sector with the encrypted package's streams.
header = bytearray(512)
header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
struct.pack_into("<IIIIIIII", header, 44, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
struct.pack_into("<I", header, 76, 0)
for i in range(1, 109):
    struct.pack_into("<I", header, 76 + 4 * i, 0xFFFFFFFF)
fat = bytearray(b"\xff" * 512)
struct.pack_into("<II", fat, 0, 0xFFFFFFFD, 0xFFFFFFFE)
directory = bytearray(512)
names = ["Root Entry", "EncryptionInfo", "EncryptedPackage"]
for i in range(4):
    entry = 128 * i
    struct.pack_into("<III", directory, entry + 68, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    if i >= len(names):
        continue
    encoded = names[i].encode("utf-16-le")
    directory[entry:entry + len(encoded)] = encoded
    struct.pack_into("<HBB", directory, entry + 64, len(encoded) + 2, 5 if i == 0 else 2, 1)
    if i == 0:
        struct.pack_into("<I", directory, entry + 76, 1)
    elif i + 1 < len(names):
        struct.pack_into("<I", directory, entry + 72, i + 1)
    struct.pack_into("<I", directory, entry + 116, 0xFFFFFFFE)
(folder / "password-protected.docx").write_bytes(bytes(header + fat + directory))
