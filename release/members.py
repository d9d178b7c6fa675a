# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Holds a release file to exactly the members it should have.

usage: members.py ARCHIVE TOP [FILE...]

ARCHIVE is a .tar, a .tar.gz, a .zip or a Debian package (whose files are
its data.tar's). It must hold one top folder TOP ("." for a Debian package)
and in it exactly each FILE, with the folders that lead to it: every member
a folder of mode 0755 or a regular file of mode 0644, the program (circulo
or circulo.exe) 0755; in a tar, each owned by root (0/0, by number and by
any name given) and named as GNU tar names it, no link, device or other
member anywhere; in a zip, with no MS-DOS attribute, and marked as text
where zlib would take it for text. Prints how the members differ, "<" for
each held and not wanted and ">" for each wanted and not held, and exits 1,
where they do.

It reads the file strictly, as the release writes it, and streams it, within
limits: a header that the release's own tar, dpkg-deb or zip would not write
is refused, since each reader (GNU tar, dpkg, unzip, Python's tarfile) reads
such a header its own way, and an attacker hides members in the difference.
Then the reader that a user unpacks the file with (GNU tar, dpkg-deb, unzip)
lists it too, and where that reader sees other members, it is refused.
"""

import lzma
import re
import stat
import subprocess
import sys
import zlib

import common

# Bounds on what a file may unpack to: no release file comes near them, and
# a decompression bomb passes them within a second, in little memory.
MAX_MEMBERS = 10_000
MAX_UNPACKED = 4 << 30
# Unpacked bytes for each packed byte; a small file (a package's control
# member, a tar's end blocks) may unpack to FLOOR whatever it packs to.
MAX_RATIO = 50
FLOOR = 1 << 20
CHUNK = 1 << 16
# GNU tar's verbose listing of a tar, by number, with names escaped as shown()
# escapes them; the tar's path follows.
TAR_LISTING = ["tar", "--list", "--verbose", "--numeric-owner", "--full-time", "--quoting-style=escape", "-f"]

# GNU tar's own headers (--format=gnu), which the release's tar and dpkg-deb
# write: a GNU header's name field alone names a member, GNU tar reads no
# ustar prefix in it, as Python's tarfile does.
GNU_MAGIC = b"ustar  \0"
# Each tar header field: name, offset, length.
FIELDS = (("name", 0, 100), ("mode", 100, 8), ("uid", 108, 8), ("gid", 116, 8), ("size", 124, 12),
          ("mtime", 136, 12), ("checksum", 148, 8), ("type", 156, 1), ("linkname", 157, 100),
          ("magic", 257, 8), ("uname", 265, 32), ("gname", 297, 32), ("devmajor", 329, 8),
          ("devminor", 337, 8), ("prefix", 345, 155), ("padding", 500, 12))
FIELD = {name: (offset, offset + length) for name, offset, length in FIELDS}
# What GNU tar's listing shows for each member type that a tar's own header
# can give; "?" marks a member of no kind the release holds.
TYPES = {b"0": ("f", "-"), b"5": ("d", "d"), b"2": ("l", "l"), b"1": ("?", "h"), b"3": ("?", "c"),
         b"4": ("?", "b"), b"6": ("?", "p"), b"7": ("?", "C")}

# The zip fields that a local header repeats from its central directory
# entry: name, offset in the local header, offset in the central one, size.
ZIP_REPEATED = (("version needed", 4, 6, 2), ("flags", 6, 8, 2), ("method", 8, 10, 2), ("time", 10, 12, 2),
                ("date", 12, 14, 2), ("CRC", 14, 16, 4), ("packed size", 18, 20, 4), ("size", 22, 24, 4))
# Flags the release's zip sets: deflate's level (bits 1 and 2) and UTF-8
# names (bit 11); never encryption, nor a data descriptor after the data.
ZIP_FLAGS = 0x0806
# The versions that the release's zip writes: made by Info-ZIP 3.0 on
# Unix, needing 2.0 to unpack.
ZIP_VERSIONS = b"\x1e\x03\x14\x00"
# Extra fields, by id, that the release's zip (-X) writes: none. Info-ZIP's
# Unicode path (0x7075) renames a member for unzip alone.
ZIP_EXTRAS = set()
# The bytes by which zip (as zlib) takes a member for binary, not text,
# where a member with none of them and any other byte is text: zip marks a
# text member in its internal attributes, and unzip -a rewrites the line
# ends of each member so marked.
BINARY = bytes([*range(7), *range(14, 26), *range(28, 32)])
# The bytes that make neither: a member of these alone is binary.
GRAY = bytes([7, 8, 11, 12, 26, 27])


class Refused(Exception):
    """A file read otherwise than as the release writes it."""


def shown(name):
    """NAME (bytes) as GNU tar's listing shows it: control characters,
    bytes past ASCII and backslashes escaped."""
    letters = {0x07: "\\a", 0x08: "\\b", 0x09: "\\t", 0x0a: "\\n", 0x0b: "\\v", 0x0c: "\\f", 0x0d: "\\r",
               0x5c: "\\\\"}
    return "".join(letters.get(byte) or (chr(byte) if 0x20 <= byte < 0x7f else f"\\{byte:03o}") for byte in name)


class Raw:
    """LENGTH bytes of FILE from where it stands."""

    def __init__(self, file, length):
        self.file, self.left = file, length

    def read(self, size):
        data = self.file.read(min(size, self.left))
        self.left -= len(data)
        return data


class Unpacked:
    """A packed file's bytes, unpacked as they are read (a gzip or an xz
    stream, by its magic, or bytes as they are), within the bounds above."""

    def __init__(self, raw, packed):
        self.raw, self.pending = raw, raw.read(6)
        if self.pending.startswith(b"\x1f\x8b"):
            # gzip's header and trailer, whose CRC zlib checks.
            self.unpacker, self.kind = zlib.decompressobj(31), "gzip"
        elif self.pending == b"\xfd7zXZ\0":
            self.unpacker, self.kind = lzma.LZMADecompressor(lzma.FORMAT_XZ), "xz"
        else:
            self.unpacker, self.kind = None, "plain"
        self.limit = min(MAX_UNPACKED, max(FLOOR, MAX_RATIO * packed))
        self.buffer, self.unpacked = bytearray(), 0

    def _packed(self):
        data, self.pending = self.pending or self.raw.read(CHUNK), b""
        return data

    def _more(self):
        if self.unpacker is None:
            return self._packed()
        while not self.unpacker.eof:
            if isinstance(self.unpacker, lzma.LZMADecompressor):
                data = self._packed() if self.unpacker.needs_input else b""
            else:
                data = self.unpacker.unconsumed_tail or self._packed()
            if not data and (self.kind == "gzip" or self.unpacker.needs_input):
                raise Refused(f"its {self.kind} stream ends early")
            if out := self.unpacker.decompress(data, CHUNK):
                return out
        # The release's gzip and xz write one stream, and nothing after it.
        if self.unpacker.unused_data or self._packed():
            raise Refused(f"it holds more after its {self.kind} stream")
        return b""

    def read(self, size):
        while len(self.buffer) < size and (more := self._more()):
            self.unpacked += len(more)
            if self.unpacked > self.limit:
                raise Refused(f"it unpacks to more than {self.limit} bytes, more than {MAX_RATIO} times its "
                              f"packed size (or {FLOOR} bytes) and {MAX_UNPACKED} at most: a decompression bomb")
            self.buffer += more
        data = bytes(self.buffer[:size])
        del self.buffer[:size]
        return data


class TarMember:
    """A tar member, as its header gives it."""

    def __init__(self, header, where):
        self.header, self.where = header, where

    def field(self, name):
        start, end = FIELD[name]
        return self.header[start:end]

    def text(self, name):
        raw = self.field(name)
        text, _, rest = raw.partition(b"\0")
        if rest.strip(b"\0"):
            raise Refused(f"{self.where}: its {name} field {raw!r} holds more after its end")
        return text

    def octal(self, name):
        raw = self.field(name)
        # As tar writes a number: octal digits, one NUL.
        if not re.fullmatch(rb"[0-7]+\0", raw):
            raise Refused(f"{self.where}: its {name} field {raw!r} is not octal as tar writes it")
        return int(raw[:-1], 8)


def tar_members(stream):
    """Each member of the tar STREAM, read strictly; yields (member, data),
    where data reads the member's bytes in pieces, or may be left unread."""
    names, at = set(), 0
    while True:
        header = stream.read(512)
        if len(header) < 512:
            raise Refused(f"it ends at byte {at + len(header)}, with no end blocks")
        if not header.strip(b"\0"):
            break
        if len(names) == MAX_MEMBERS:
            raise Refused(f"it holds more than {MAX_MEMBERS} members")
        member = TarMember(header, f"the header at byte {at} ({shown(header[:100].partition(bytes(1))[0])})")
        name = member.text("name")
        member.where = f"the member {shown(name)} (the header at byte {at})"
        if member.field("magic") != GNU_MAGIC:
            raise Refused(f"{member.where}: its magic {member.field('magic')!r} is not GNU tar's, which the release "
                          "writes (another tar reads another header's fields)")
        checksum = member.field("checksum")
        if not re.fullmatch(rb"[0-7]{6}\0 ", checksum):
            raise Refused(f"{member.where}: its checksum field {checksum!r} is not as tar writes it")
        if int(checksum[:6], 8) != sum(header[:148]) + 8 * 32 + sum(header[156:]):
            raise Refused(f"{member.where}: its checksum {checksum[:6].decode()} is not its header's")
        if (member.field("type") not in TYPES) or not name:
            raise Refused(f"{member.where}: its type {member.field('type')!r} is no tar member's the release writes "
                          "(pax or GNU tar's extension headers among them)")
        member.kind, member.type = TYPES[member.field("type")]
        for field in ("mode", "uid", "gid", "size", "mtime"):
            setattr(member, field, member.octal(field))
        member.linkname, member.uname, member.gname = (member.text(field) for field in ("linkname", "uname", "gname"))
        # GNU tar writes a device's numbers, and leaves the fields empty for
        # any other member; GNU tar then reads them for a device alone.
        for field in ("devmajor", "devminor"):
            if member.type in "cb":
                member.octal(field)
            elif member.field(field).strip(b"\0"):
                raise Refused(f"{member.where}: its {field} field {member.field(field)!r} is not octal as tar "
                              "writes it (nor empty, as for a member that is no device)")
        if member.field("padding").strip(b"\0"):
            raise Refused(f"{member.where}: the end of its header is not empty")
        if member.kind != "f" and member.size:
            raise Refused(f"{member.where}: it is no regular file, yet has {member.size} bytes")
        key = name.rstrip(b"/")
        if key in names:
            raise Refused(f"it holds the member {shown(name)} twice, the second at byte {at}")
        names.add(key)
        member.name, member.prefix = name, member.field("prefix").strip(b"\0")
        left = member.size

        def data():
            nonlocal left
            while left:
                piece = stream.read(min(left, CHUNK))
                if not piece:
                    raise Refused(f"{member.where}: its data ends early")
                left -= len(piece)
                yield piece

        yield member, data
        for _ in data():
            pass
        padding = stream.read(-member.size % 512)
        if len(padding) != -member.size % 512 or padding.strip(b"\0"):
            raise Refused(f"{member.where}: the block that ends its data is not padded with zeros")
        at += 512 + member.size + len(padding)
    # GNU tar ends a tar with two zero blocks, and fills its last record with
    # zeros: anything else after the end is read by some reader and not by
    # another.
    rest = 512
    while piece := stream.read(CHUNK):
        if piece.strip(b"\0"):
            raise Refused(f"it holds more than zeros after its end, at byte {at}")
        rest += len(piece)
    if rest < 1024 or rest % 512:
        raise Refused(f"it ends with {rest} bytes of zeros, not two or more zero blocks")


def tar_line(member):
    """A member's line: kind, mode, owner, name."""
    name = shown(member.name) + ("/" if member.kind == "d" and not member.name.endswith(b"/") else "")
    if member.prefix:
        # Python's tarfile puts a prefix before the name, GNU tar does not.
        kind, name = "?", f"{shown(member.prefix)}/{name} (which GNU tar reads as {name})"
    else:
        kind = member.kind
    link = f" -> {shown(member.linkname)}" if member.linkname else ""
    # tar and dpkg, run as root, give a file the owner that it names.
    owner = f"{member.uid}/{member.gid}"
    if {member.uname, member.gname} - {b"", b"root"}:
        owner += f" ({shown(member.uname)}:{shown(member.gname)})"
    return f"{kind} {member.mode:o} {owner} {name}{link}"


def mode_string(kind, mode):
    """A mode as ls and tar's listing show it."""
    text = kind
    for shift, special, letter in ((6, 0o4000, "s"), (3, 0o2000, "s"), (0, 0o1000, "t")):
        bits = mode >> shift
        run = "x" if bits & 1 else "-"
        if mode & special:
            run = letter if bits & 1 else letter.upper()
        text += ("r" if bits & 4 else "-") + ("w" if bits & 2 else "-") + run
    return text


def tar_listing(member, by_name):
    """What GNU tar's verbose listing says of a member, but the time."""
    if by_name:
        owner = (f"{shown(member.uname) or member.uid}/{shown(member.gname) or member.gid}")
    else:
        owner = f"{member.uid}/{member.gid}"
    link = {"l": " -> ", "h": " link to "}.get(member.type, "")
    return (f"{mode_string(member.type, member.mode & 0o7777)} {owner} {member.size} "
            f"{shown(member.name)}{link and link + shown(member.linkname)}")


def their_listing(command, stdin=None):
    """GNU tar's verbose listing, by COMMAND, each line but its time."""
    run = subprocess.run(command, input=stdin, capture_output=True, check=False)
    if run.returncode or run.stderr:
        raise Refused(f"{command[0]} cannot list it: {common.shown(run.stderr.strip())}")
    lines = []
    for line in run.stdout.decode("ascii", errors="replace").splitlines():
        fields = re.fullmatch(r"(\S{10}) (\S+) +(\S+) \d{4}-\d\d-\d\d \d\d:\d\d(?::\d\d)? (.*)", line)
        if not fields:
            raise Refused(f"{command[0]} lists it with a line that is no member's: {line!r}")
        lines.append(" ".join(fields.groups()))
    return lines


def agree(ours, theirs, reader):
    if ours != theirs:
        # Our lines are escaped as they are made; what the reader lists may
        # hold any byte.
        differ = [f"< {line}" for line in ours if line not in theirs] + [f"> {common.shown(line)}"
                                                                         for line in theirs if line not in ours]
        raise Refused("\n".join([f"{reader} reads other members than its headers give (< headers, > {reader}):",
                                 *(differ or ["(the same members, in another order)"])]))


def tar_file(file, packed, listing, packing, what="it"):
    """The lines of a tar's members, read from FILE, packed as PACKING
    ("gzip", "xz" or "plain") as its name says, and checked against
    LISTING, the command whose listing a user's reader gives of it."""
    unpacked = Unpacked(Raw(file, packed), packed)
    # A user's reader takes the packing that the name says (tar -xzf a gzip
    # stream alone), where tar --list takes any.
    if unpacked.kind != packing:
        raise Refused(f"{what} is packed otherwise than its name says ({unpacked.kind})")
    members = [(member, tar_line(member)) for member, _ in tar_members(unpacked)]
    return [line for _, line in members], lambda: agree([tar_listing(member, "--numeric-owner" not in listing[0])
                                                         for member, _ in members],
                                                        their_listing(*listing), listing[0][0])


def deb_file(path, file, size):
    """A Debian package, as dpkg-deb writes it: the ar container holding
    debian-binary, control.tar and data.tar, in that order, and nothing
    after; its data.tar's lines."""
    if file.read(8) != b"!<arch>\n":
        raise Refused("it is no Debian package (no ar archive)")
    at, lines, checks = 8, None, []
    for wanted in (rb"debian-binary", rb"control\.tar(\.xz|\.gz)?", rb"data\.tar(\.xz|\.gz)?"):
        header = file.read(60)
        if len(header) < 60:
            raise Refused(f"its ar archive ends at byte {at + len(header)}, before its {wanted.decode()} member")
        # Each field in its columns: name, time, owner, group, mode, size.
        name, time, rest, length = header[:16].rstrip(b" "), header[16:28], header[28:48], header[48:58]
        if not (re.fullmatch(wanted, name) and re.fullmatch(rb"\d+ *", time) and rest == b"0     0     100644  "
                and re.fullmatch(rb"\d+ *", length) and header[58:] == b"`\n"):
            raise Refused(f"its ar header at byte {at} {header!r} is not dpkg-deb's header of its "
                          f"{wanted.decode()} member")
        name, length = name.decode(), int(length)
        if at + 60 + length + length % 2 > size:
            raise Refused(f"its {name} member runs past its end")
        if name == "debian-binary":
            if file.read(length) != b"2.0\n":
                raise Refused("its debian-binary is not 2.0")
        else:
            start = file.tell()
            if name.startswith("data"):
                listing = (["dpkg-deb", "--contents", path], None)
            else:
                # dpkg reads the control.tar that dpkg-deb takes out.
                control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", path], capture_output=True, check=False)
                if control.returncode:
                    raise Refused(f"dpkg-deb cannot take out its control.tar: {common.shown(control.stderr.strip())}")
                listing = (TAR_LISTING + ["-"], control.stdout)
            # A packed member is named for how it is packed.
            held, check = tar_file(file, length, listing, {".xz": "xz", ".gz": "gzip", "": "plain"}[
                name[name.index(".tar") + 4:]], f"its {name} member")
            checks.append(check)
            file.seek(start + length)
            if name.startswith("data"):
                lines = held
        if length % 2 and file.read(1) != b"\n":
            raise Refused(f"its {name} member is not padded with a newline")
        at += 60 + length + length % 2
    if file.read(1):
        raise Refused(f"it holds more after its data.tar, at byte {at}")
    return lines, lambda: [check() for check in checks]


def zip_file(path, file, size):
    """A zip's lines, read as the release's zip writes it: each member's
    local header and data, one after another from the start, then the
    central directory that repeats them, then its end, with no comment."""
    if size < 22:
        raise Refused("it is too short for a zip")
    file.seek(size - 22)
    end = file.read(22)
    if end[:4] != b"PK\5\6" or end[20:22] != b"\0\0":
        raise Refused("it does not end with a zip's end of central directory and no comment")
    disk, cd_disk, on_disk, count, cd_size, cd_at = (int.from_bytes(end[start:stop], "little") for start, stop in
                                                     ((4, 6), (6, 8), (8, 10), (10, 12), (12, 16), (16, 20)))
    if disk or cd_disk or on_disk != count or cd_at + cd_size != size - 22 or count > MAX_MEMBERS:
        raise Refused("its end of central directory is not that of one zip, its central directory just before it")
    file.seek(cd_at)
    directory = file.read(cd_size)
    entries, offset = [], 0
    for index in range(count):
        entry = directory[offset:offset + 46]
        if len(entry) < 46 or entry[:4] != b"PK\1\2":
            raise Refused(f"its central directory entry {index + 1} is no such entry")
        name_length, extra_length, comment_length = (int.from_bytes(entry[at:at + 2], "little")
                                                     for at in (28, 30, 32))
        name = directory[offset + 46:offset + 46 + name_length]
        extra = directory[offset + 46 + name_length:offset + 46 + name_length + extra_length]
        if comment_length or entry[34:36] != b"\0\0":
            raise Refused(f"{shown(name)}: its central directory entry has a comment, or another disk")
        entries.append((entry, name, extra))
        offset += 46 + name_length + extra_length
    if offset != cd_size:
        raise Refused("its central directory holds more than its entries")
    lines, names, at, unpacked = [], set(), 0, 0
    file.seek(0)
    for entry, name, extra in entries:
        where = shown(name)
        if int.from_bytes(entry[42:46], "little") != at:
            raise Refused(f"{where}: its local header is not at byte {at}, just after the one before "
                          "(the first at the start)")
        local = file.read(30)
        if local[:4] != b"PK\3\4":
            raise Refused(f"{where}: there is no local header at byte {at}")
        for field, local_at, central_at, length in ZIP_REPEATED:
            if local[local_at:local_at + length] != entry[central_at:central_at + length]:
                raise Refused(f"{where}: its local header's {field} is not its central directory entry's")
        name_length, extra_length = (int.from_bytes(local[at:at + 2], "little") for at in (26, 28))
        if file.read(name_length) != name:
            raise Refused(f"{where}: its local header names another member")
        local_extra = file.read(extra_length)
        for block in (extra, local_extra):
            while block:
                if len(block) < 4 or len(block) < 4 + int.from_bytes(block[2:4], "little"):
                    raise Refused(f"{where}: its extra field is cut short")
                tag = int.from_bytes(block[:2], "little")
                if tag not in ZIP_EXTRAS:
                    raise Refused(f"{where}: it has the extra field 0x{tag:04x}, which the release's zip does not "
                                  "write (0x7075, Info-ZIP's Unicode path, renames a member for unzip)")
                block = block[4 + int.from_bytes(block[2:4], "little"):]
        flags, method, crc, packed, length = (int.from_bytes(entry[start:stop], "little") for start, stop in
                                              ((8, 10), (10, 12), (16, 20), (20, 24), (24, 28)))
        if flags & ~ZIP_FLAGS or method not in (0, 8):
            raise Refused(f"{where}: its flags 0x{flags:04x} or method {method} are not those the release's zip "
                          "writes")
        # Each member's data, unpacked as unzip unpacks it, within bounds.
        unpacker, checked, held, binary, white = zlib.decompressobj(-15) if method else None, 0, 0, False, False
        raw = Raw(file, packed)
        while piece := raw.read(CHUNK):
            while piece:
                out = unpacker.decompress(piece, CHUNK) if unpacker else piece
                piece = unpacker.unconsumed_tail if unpacker else b""
                held += len(out)
                unpacked += len(out)
                if unpacked > min(MAX_UNPACKED, max(FLOOR, MAX_RATIO * size)):
                    raise Refused(f"{where}: it unpacks to more than {MAX_RATIO} times the zip's size "
                                  f"(or {FLOOR} bytes): a decompression bomb")
                checked = zlib.crc32(out, checked)
                binary = binary or len(out.translate(None, BINARY)) != len(out)
                white = white or len(out.translate(None, BINARY + GRAY)) > 0
        if raw.left or (unpacker and (not unpacker.eof or unpacker.unused_data)):
            raise Refused(f"{where}: its data ends otherwise than its sizes say")
        if held != length or checked != crc:
            raise Refused(f"{where}: its data unpacks to other bytes than its size and CRC say")
        if name in names:
            raise Refused(f"it holds the member {where} twice")
        names.add(name)
        at += 30 + name_length + extra_length + packed
        mode = int.from_bytes(entry[38:42], "little") >> 16
        # unzip skips a member that needs a later version than its own, and
        # asks, or writes it otherwise, where it was made on another system.
        if entry[4:8] != ZIP_VERSIONS:
            raise Refused(f"{where}: its versions (made by {entry[4:6].hex()}, needed {entry[6:8].hex()}) are not "
                          f"those the release's zip writes ({ZIP_VERSIONS[:2].hex()}, {ZIP_VERSIONS[2:].hex()})")
        # The release's zip, on Unix, gives no MS-DOS attribute (read-only,
        # hidden, system, folder), and marks a member as text as zlib would.
        attributes = (int.from_bytes(entry[36:38], "little"), int.from_bytes(entry[38:40], "little"))
        if attributes != (int(white and not binary), 0):
            raise Refused(f"{where}: its internal and MS-DOS attributes (0x{attributes[0]:04x}, 0x{attributes[1]:04x}) "
                          f"are not those the release's zip writes for it (0x{int(white and not binary):04x}, 0x0000)")
        kind = {stat.S_IFDIR: "d", stat.S_IFREG: "f", stat.S_IFLNK: "l"}.get(stat.S_IFMT(mode), "?")
        lines.append(f"{kind} {stat.S_IMODE(mode):o} 0/0 {where}")
    if at != cd_at:
        raise Refused(f"it holds {cd_at - at} bytes between its last member and its central directory")

    def check():
        run = subprocess.run(["unzip", "-Z1", path], capture_output=True, check=False)
        if run.returncode or run.stderr:
            raise Refused(f"unzip cannot list it: {common.shown(run.stderr.strip())}")
        agree([shown(name) for _, name, _ in entries],
              [shown(line) for line in run.stdout.split(b"\n")[:-1]], "unzip")

    return lines, check


def held(path):
    """The lines of a release file's members, and the check that holds them
    to what the reader that unpacks it for a user lists."""
    with open(path, "rb") as file:
        size = file.seek(0, 2)
        file.seek(0)
        if path.endswith(".zip"):
            return zip_file(path, file, size)
        if path.endswith(".deb"):
            return deb_file(path, file, size)
        return tar_file(file, size, (TAR_LISTING + [path], None), "gzip" if path.endswith(".gz") else "plain")


def hold(path, top, files):
    """Holds the release file at PATH to top folder TOP and FILES, as the
    usage above says; raises Refused, with every line of what it says to
    tell, where it differs."""
    try:
        members, check = held(path)
    except (OSError, Refused, zlib.error, lzma.LZMAError) as problem:
        # What a refusal says is escaped as it is made; another error's
        # message may hold a name of the file's.
        told = problem if isinstance(problem, Refused) else common.shown(str(problem))
        raise Refused(f"{common.shown(path)}: cannot be read: {told}") from None
    want = {f"d 755 0/0 {top}/"}
    for file in files:
        parts = file.strip("/").split("/")
        want |= {f"d 755 0/0 {top}/{'/'.join(parts[:depth])}/" for depth in range(1, len(parts))}
        want.add(f"f {'755' if parts[-1] in ('circulo', 'circulo.exe') else '644'} 0/0 {top}/{'/'.join(parts)}")
    if path.endswith(".zip"):
        # A zip names its files alone.
        want = {member for member in want if not member.startswith("d ")}
    extra = sorted(set(members) - want)
    missing = sorted(want - set(members))
    if extra or missing:
        raise Refused("\n".join([f"{common.shown(path)} holds other members than its own (< held, > wanted):",
                                 *(f"< {line}"[:300] for line in extra), *(f"> {line}" for line in missing)]))
    try:
        check()
    except OSError as problem:
        raise Refused(f"{common.shown(path)}: {common.shown(str(problem))}") from None
    except Refused as problem:
        raise Refused(f"{common.shown(path)}: {problem}") from None


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__.split("\n\n")[1])
    try:
        hold(arguments[0], arguments[1], arguments[2:])
    except Refused as refused:
        sys.exit(str(refused))


if __name__ == "__main__":
    main(sys.argv[1:])
