"""What the tests of the pulseflow module share: the build tree, synthetic runs written by
midas-write, MIDAS files written byte by byte, and the real runs (skipped when absent)."""

import os
import pathlib
import struct
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("PF_SOURCE_DIR", HERE.parent.parent))
BUILD = pathlib.Path(os.environ.get("PF_BUILD_DIR", SOURCE / "build" / "dev"))
BIN = BUILD / "bin"
REAL = pathlib.Path(os.environ.get("PF_SHARED_DATA", SOURCE.parent / "shared" / "data")) / "real"


def midas_write(path, *args):
    """Writes a synthetic run with the build's midas-write; returns its path."""
    subprocess.run([str(BIN / "midas-write"), str(path), *map(str, args)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return pathlib.Path(path)


def pfhost(*args, cwd=None, check=True):
    """Runs the build's pfhost; returns the completed process (text output)."""
    return subprocess.run([str(BIN / "pfhost"), *map(str, args)], cwd=cwd, check=check,
                          capture_output=True, text=True)


def real(name):
    """The path of a real run, or a skip when it is absent."""
    path = REAL / name
    if not path.is_file():
        pytest.skip(f"real data {name} not available")
    return path


# ---- MIDAS files byte by byte ----

def bank16(name, type_code, data):
    """A bank with a 16-bit header, padded to 8 bytes."""
    pad = (-len(data)) % 8
    return struct.pack("<4sHH", name, type_code, len(data)) + data + b"\0" * pad


def bank32(name, type_code, data):
    pad = (-len(data)) % 8
    return struct.pack("<4sII", name, type_code, len(data)) + data + b"\0" * pad


def event(event_id, serial, time, banks=b"", flags=1, text=None, mask=0):
    """One event: banks (made by bank16/bank32; flags 0x11 for 32-bit headers) or a run text."""
    data = text if text is not None else struct.pack("<II", len(banks), flags) + banks
    return struct.pack("<HHIII", event_id, mask, serial, time, len(data)) + data


def swapped(raw_event):
    """The same event with its banks written big-endian, as some front ends do (the event header
    stays little-endian): the bank-list header and every bank header and number reversed (banks
    of 16-bit headers holding DWORD data only)."""
    head, body = raw_event[:16], raw_event[16:]
    length, flags = struct.unpack_from("<II", body)
    out = bytearray(struct.pack(">II", length, flags))
    at = 8
    while at < 8 + length:
        name, type_code, size = struct.unpack_from("<4sHH", body, at)
        words = struct.unpack_from(f"<{size // 4}I", body, at + 8)
        out += struct.pack(">4sHH", name, type_code, size) + struct.pack(f">{len(words)}I", *words)
        out += b"\0" * ((-size) % 8)
        at += 8 + size + ((-size) % 8)
    return head + bytes(out)


@pytest.fixture(scope="session")
def demo_run(tmp_path_factory):
    """The demo's run (as scripts/demo writes it), shorter: V785, V1190 and IO32 banks."""
    return midas_write(tmp_path_factory.mktemp("demo") / "run00042.mid.gz",
                       "--run", 42, "--events", 400, "--board", "v785,v1190,io32", "--seed", 42)
