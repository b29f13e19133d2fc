"""Demo files for tests: tiny ones written here, and complete ones from `vesk-forge scenario`.

The tiny files hold the 16-byte header, a file header, a stop and a file info, enough for the
checks that come before the entity state is decoded.

The layout is the demo container's: the magic, the file-info offset and the spawn-groups offset
(32-bit little-endian), then commands framed as three varints (kind, tick, body size) and the
body. Message bodies are protobuf: CDemoFileHeader carries map_name (5) and build_num (13),
CDemoFileInfo playback_time (1, float) and playback_ticks (2).
"""

import json
import os
import pathlib
import struct
import subprocess

MAGIC = b"PBDEMS2\0"
STOP = 0
FILE_HEADER = 1
FILE_INFO = 2


def varint(value):
    value &= (1 << 64) - 1  # negative int32 fields are sign-extended to 64 bits
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def command(kind, body=b"", tick=0):
    return varint(kind) + varint(tick & 0xFFFFFFFF) + varint(len(body)) + body


def file_header(build=5123, map_name="dl_midtown"):
    body = b""
    if map_name is not None:
        text = map_name.encode()
        body += varint(5 << 3 | 2) + varint(len(text)) + text
    if build is not None:
        body += varint(13 << 3) + varint(build)
    return body


def file_info(ticks=38400, seconds=600.0):
    body = b""
    if seconds is not None:
        body += varint(1 << 3 | 5) + struct.pack("<f", seconds)
    if ticks is not None:
        body += varint(2 << 3) + varint(ticks)
    return body


def demo_bytes(header=None, info=None, magic=MAGIC):
    """A demo of a file header, a stop and the file info the header points to."""
    header = file_header() if header is None else header
    info = file_info() if info is None else info
    stream = command(FILE_HEADER, header, tick=-1) + command(STOP, tick=0)
    info_offset = 16 + len(stream)
    return magic + struct.pack("<II", info_offset, 0) + stream + command(FILE_INFO, info)


def with_file_info(data, info):
    """`data` with its file info (the last command, where the header points) replaced."""
    (offset,) = struct.unpack_from("<I", data, 8)
    return data[:offset] + command(FILE_INFO, info)


def forge_binary():
    """The build's vesk-forge, or None when the build directory is unknown or lacks it."""
    build = os.environ.get("VESK_BUILD_DIR")
    if not build:
        return None
    binary = pathlib.Path(build) / "bin" / "vesk-forge"
    return binary if binary.is_file() else None


def forge(*args):
    subprocess.run([str(forge_binary()), *map(str, args)], check=True)


def forge_scenario(scenario, path):
    """Writes the replay of `scenario` (a dict, see `vesk-forge scenario`) to `path`."""
    source = path.with_suffix(".json")
    source.write_text(json.dumps(scenario))
    forge("scenario", source, "-o", path)
    return path
