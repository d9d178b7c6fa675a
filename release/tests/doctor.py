# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Doctors a release file's headers in place, as an attacker who writes them
by hand would, for the release checks' tests.

usage: doctor.py add FILE NAME [FIELD=VALUE...]
       doctor.py edit FILE MEMBER FIELD=VALUE...
       doctor.py twice FILE MEMBER
       doctor.py end FILE LENGTH
       doctor.py after FILE MEMBER
       doctor.py pad FILE MEMBER TEXT
       doctor.py bomb FILE NAME SIZE
       doctor.py unicode-path FILE MEMBER NAME
       doctor.py prepend FILE TEXT
       doctor.py gap FILE TEXT
       doctor.py poke FILE MEMBER local|central OFFSET HEX

FILE is a tar, a .tar.gz, or a Debian package, whose control.tar is then
doctored; or, for unicode-path and prepend, a zip.
add puts a member NAME, a script of mode 0755, before the tar's end blocks;
edit rewrites fields of the header of the member named MEMBER; each VALUE,
with Python's backslash escapes, is padded with NULs to its field's length,
and the header's checksum is made to match, unless a checksum is given.
twice puts a copy of MEMBER before the end blocks (or, in a zip, after
the last member); after puts it after
them; end puts LENGTH zero bytes for the end blocks; pad writes TEXT after
MEMBER's data, in its last block. bomb writes FILE, a .tar.gz of one member
NAME of SIZE zeros, streaming. unicode-path gives MEMBER Info-ZIP's Unicode
path field, which renames it to NAME for unzip; prepend puts TEXT before the
zip and moves its offsets, as `zip -A` does, so that unzip reads it
unwarned; gap puts TEXT between the last member and the central directory;
poke writes the bytes HEX at OFFSET of MEMBER's local header or central
directory entry, or of the zip's end of central directory (MEMBER "-").
"""

import gzip
import lzma
import sys
import zlib

FIELDS = {"name": (0, 100), "mode": (100, 8), "uid": (108, 8), "gid": (116, 8), "size": (124, 12),
          "mtime": (136, 12), "type": (156, 1), "linkname": (157, 100), "magic": (257, 8), "uname": (265, 32),
          "gname": (297, 32), "devmajor": (329, 8), "devminor": (337, 8), "prefix": (345, 155),
          "padding": (500, 12), "checksum": (148, 8)}
SCRIPT = b"#!/bin/sh\nid\n"


def sealed(header):
    """HEADER with its checksum made to match, as tar writes it."""
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return header


def set_fields(header, assignments):
    fields = {}
    for assignment in assignments:
        field, _, value = assignment.partition("=")
        fields[field] = value.encode("latin-1").decode("unicode_escape").encode("latin-1")
    # The checksum last, over the fields as doctored.
    for field, raw in sorted(fields.items(), key=lambda item: item[0] == "checksum"):
        if field == "checksum":
            sealed(header)
        offset, length = FIELDS[field]
        header[offset:offset + length] = raw.ljust(length, b"\0")[:length]
    return header if "checksum" in fields else sealed(header)


def members(tar):
    """The offset of each member's header in TAR, and where the end blocks begin."""
    at, found = 0, []
    while tar[at:at + 512].strip(b"\0"):
        found.append(at)
        size = int(tar[at + 124:at + 136].strip(b"\0 ") or b"0", 8)
        at += 512 + -(-size // 512) * 512
    return found, at


def header_of(tar, name):
    for at in members(tar)[0]:
        if tar[at:at + 100].rstrip(b"\0") == name.encode():
            return at
    sys.exit(f"doctor.py: no member {name}")


def insert(tar, piece):
    end = members(tar)[1]
    tar[end:end] = piece
    # Keeps the tar a whole number of GNU tar's 10240-byte records.
    while len(tar) % 10240:
        tar += bytes(512)
    return tar


def add(tar, name, *assignments):
    header = bytearray(tar[:512])
    header[0:100] = name.encode().ljust(100, b"\0")
    header[100:108] = b"0000755\0"
    header[124:136] = b"%011o\0" % len(SCRIPT)
    header[156:157] = b"0"
    return insert(tar, set_fields(header, assignments) + SCRIPT.ljust(512, b"\0"))


def edit(tar, member, *assignments):
    at = header_of(tar, member)
    tar[at:at + 512] = set_fields(bytearray(tar[at:at + 512]), assignments)
    return tar


def twice(tar, member):
    at = header_of(tar, member)
    size = int(tar[at + 124:at + 136].strip(b"\0 "), 8)
    return insert(tar, tar[at:at + 512 + -(-size // 512) * 512])


def end(tar, length):
    return tar[:members(tar)[1]] + bytes(int(length))


def after(tar, member):
    at = header_of(tar, member)
    size = int(tar[at + 124:at + 136].strip(b"\0 "), 8)
    stop = members(tar)[1] + 1024
    tar[stop:stop + 512 + -(-size // 512) * 512] = tar[at:at + 512 + -(-size // 512) * 512]
    return tar


def pad(tar, member, text):
    at = header_of(tar, member)
    start = at + 512 + int(tar[at + 124:at + 136].strip(b"\0 "), 8)
    tar[start:start + len(text)] = text.encode()
    return tar


def bomb(path, name, size):
    header = bytearray(512)
    header[0:100] = name.encode().ljust(100, b"\0")
    for offset, value in ((100, b"0000644\0"), (108, b"0000000\0"), (116, b"0000000\0"), (124, b"%011o\0" % size),
                          (136, b"00000000000\0"), (156, b"0"), (257, b"ustar  \0")):
        header[offset:offset + len(value)] = value
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    with open(path, "wb") as file:
        file.write(packer.compress(bytes(sealed(header))))
        for _ in range(size >> 20):
            file.write(packer.compress(zeros))
        file.write(packer.compress(bytes(size % (1 << 20) + -size % 512 + 1024)))
        file.write(packer.flush())


def in_tar(path, doctor):
    """Runs DOCTOR on the tar that PATH is or holds, and writes it back."""
    with open(path, "rb") as file:
        data = file.read()
    if path.endswith(".deb"):
        # The ar archive, each member's header as dpkg-deb writes it, the
        # control.tar.xz's size rewritten.
        out, at = bytearray(data[:8]), 8
        while at < len(data):
            header, length = data[at:at + 60], int(data[at + 48:at + 58])
            member = data[at + 60:at + 60 + length]
            if header.startswith(b"control.tar.xz "):
                member = lzma.compress(bytes(doctor(bytearray(lzma.decompress(member)))), lzma.FORMAT_XZ)
                header = header[:48] + str(len(member)).encode().ljust(10) + header[58:]
            out += header + member + b"\n" * (len(member) % 2)
            at += 60 + length + length % 2
        data = out
    elif path.endswith(".gz"):
        data = gzip.compress(bytes(doctor(bytearray(gzip.decompress(data)))), 9, mtime=0)
    else:
        data = doctor(bytearray(data))
    with open(path, "wb") as file:
        file.write(data)


def zip_entries(data):
    """Each member of the zip DATA: its local header (with name and extra
    field), its data, and its central directory entry."""
    count, cd_at = int.from_bytes(data[-12:-10], "little"), int.from_bytes(data[-6:-2], "little")
    entries, at = [], cd_at
    for _ in range(count):
        lengths = [int.from_bytes(data[at + start:at + start + 2], "little") for start in (28, 30, 32)]
        central = bytearray(data[at:at + 46 + sum(lengths)])
        local_at = int.from_bytes(central[42:46], "little")
        local_lengths = [int.from_bytes(data[local_at + start:local_at + start + 2], "little") for start in (26, 28)]
        local = bytearray(data[local_at:local_at + 30 + sum(local_lengths)])
        packed = int.from_bytes(central[20:24], "little")
        entries.append((local, data[local_at + len(local):local_at + len(local) + packed], central))
        at += len(central)
    return entries


def zip_written(entries, before=b"", gap=b""):
    """The zip of ENTRIES, after BEFORE, each offset where it now is, and
    GAP before its central directory."""
    out, directory = bytearray(before), bytearray()
    for local, data, central in entries:
        central[42:46] = len(out).to_bytes(4, "little")
        out += local + data
        directory += central
    out += gap
    count = len(entries).to_bytes(2, "little")
    return bytes(out + directory + b"PK\5\6" + bytes(4) + count + count + len(directory).to_bytes(4, "little")
                 + len(out).to_bytes(4, "little") + bytes(2))


def extra(data, member, places, block):
    """The zip DATA with the extra field BLOCK added to MEMBER's headers in
    PLACES (local, central or both)."""
    entries = zip_entries(data)
    for local, _, central in entries:
        if central[46:46 + int.from_bytes(central[28:30], "little")] == member.encode():
            # Each header's extra field follows its fixed part and name.
            for header, fixed, lengths in ((local, 30, 26), (central, 46, 28)):
                if ("local" if header is local else "central") not in places:
                    continue
                name_length, extra_length = (int.from_bytes(header[at:at + 2], "little")
                                             for at in (lengths, lengths + 2))
                end = fixed + name_length + extra_length
                header[end:end] = block
                header[lengths + 2:lengths + 4] = (extra_length + len(block)).to_bytes(2, "little")
            return zip_written(entries)
    sys.exit(f"doctor.py: no member {member}")


def unicode_path(data, member, name):
    # Info-ZIP's Unicode path: version 1, the CRC of the name it stands
    # for, the name unzip then gives the member.
    return extra(data, member, ("local", "central"), b"up" + (5 + len(name.encode())).to_bytes(2, "little") + b"\1"
                 + zlib.crc32(member.encode()).to_bytes(4, "little") + name.encode())


def poke(data, member, where, offset, text):
    data, offset = bytearray(data), int(offset)
    if member == "-":
        start = len(data) - 22
    else:
        entry = next(entry for entry in zip_entries(data) if entry[2][46:46 + len(member)] == member.encode()
                     and int.from_bytes(entry[2][28:30], "little") == len(member))
        start = int.from_bytes(entry[2][42:46], "little") if where == "local" else data.index(entry[2])
    data[start + offset:start + offset + len(bytes.fromhex(text))] = bytes.fromhex(text)
    return bytes(data)


def zip_twice(data, member):
    entries = zip_entries(data)
    entries += [tuple(bytearray(part) for part in entry) for entry in entries
                if entry[2][46:46 + int.from_bytes(entry[2][28:30], "little")] == member.encode()]
    return zip_written(entries)


def in_zip(path, doctor):
    with open(path, "rb") as file:
        data = doctor(file.read())
    with open(path, "wb") as file:
        file.write(data)


def main(arguments):
    if len(arguments) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    command, path, rest = arguments[0], arguments[1], arguments[2:]
    if command == "bomb":
        bomb(path, rest[0], int(rest[1]))
    elif command == "twice" and path.endswith(".zip"):
        in_zip(path, lambda data: zip_twice(data, rest[0]))
    elif command in ("add", "edit", "twice", "end", "after", "pad"):
        doctor = {"add": add, "edit": edit, "twice": twice, "end": end, "after": after, "pad": pad}[command]
        in_tar(path, lambda tar: doctor(tar, *rest))
    elif command == "unicode-path":
        in_zip(path, lambda data: unicode_path(data, *rest))
    elif command == "gap":
        in_zip(path, lambda data: zip_written(zip_entries(data), gap=rest[0].encode()))
    elif command == "poke":
        in_zip(path, lambda data: poke(data, *rest))
    elif command == "prepend":
        in_zip(path, lambda data: zip_written(zip_entries(data), rest[0].encode()))
    else:
        sys.exit(f"doctor.py: no command {command}")


if __name__ == "__main__":
    main(sys.argv[1:])
