#!/usr/bin/env python3
"""Checks that two builds of rastik give the same output, byte for byte.

Writes a set of BMPs (every kind the decoder reads, many sizes, both row
orders, pictures that are refused or cut short) into a temporary folder,
converts each with both builds, with and without the loader, and compares
the exit status, standard output, standard error and the snapshot. Run it
before and after a change to a per-byte path.

Usage: bench/compare_builds.py OLD_RASTIK NEW_RASTIK [--seed N]
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SIZES = [(128, 64), (1, 1), (5, 3), (33, 17), (100, 64), (127, 64), (129, 65), (256, 192),
         (320, 200), (640, 480), (1000, 3), (1030, 65), (4096, 70), (300000, 2)]


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def plain_bmp(rng, width, height, bits, top_down=False, entries=None, gap=0, header=40):
    """An uncompressed BMP with a random colour table and random pixels."""
    if entries is None:
        entries = 0 if bits > 8 else 1 << bits
    row = row_bytes(width, bits)
    offset = 14 + header + 4 * entries + gap
    info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, 0,
                       row * height, 2835, 2835, entries if bits <= 8 else 0, 0)
    info += bytes(header - 40)
    return (b"BM" + struct.pack("<IHHI", offset + row * height, 0, 0, offset) + info +
            rng.randbytes(4 * entries) + bytes(gap) + rng.randbytes(row * height))


def pictures(rng):
    """(name, bytes) of every picture of the set."""
    for bits in (1, 4, 8, 24):
        for width, height in SIZES:
            for top_down in (False, True):
                yield f"d{bits}-{width}x{height}-{'t' if top_down else 'b'}", plain_bmp(
                    rng, width, height, bits, top_down)
        yield f"d{bits}-long-header", plain_bmp(rng, 77, 70, bits, header=124, gap=9)
    yield "d8-few-entries", plain_bmp(rng, 200, 100, 8, entries=7)
    whole = plain_bmp(rng, 300, 90, 24)
    yield "cut-short", whole[:len(whole) // 2]
    yield "not-a-bmp", rng.randbytes(500)
    for i in range(40):  # random headers over a valid start: refused or read
        damaged = bytearray(plain_bmp(rng, rng.randint(1, 300), rng.randint(1, 100),
                                      rng.choice((1, 4, 8, 24))))
        for _ in range(3):
            damaged[rng.randrange(14, 54)] = rng.randrange(256)
        yield f"damaged-{i}", bytes(damaged)


def run(rastik, arguments, folder):
    result = subprocess.run([rastik] + arguments, cwd=folder, capture_output=True)
    out = os.path.join(folder, "out.vz")
    snapshot = b""
    if os.path.exists(out):
        with open(out, "rb") as f:
            snapshot = f.read()
        os.remove(out)
    return result.returncode, result.stdout, result.stderr, snapshot


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    rng = random.Random(args.seed)
    folder = tempfile.mkdtemp(prefix="rastik-compare-")
    differences = compared = 0
    try:
        for name, data in pictures(rng):
            source = os.path.join(folder, name + ".bmp")
            with open(source, "wb") as f:
                f.write(data)
            for options in ([], ["-l", "-b8000"]):
                arguments = options + [name + ".bmp", "out.vz"]
                compared += 1
                if run(old, arguments, folder) != run(new, arguments, folder):
                    differences += 1
                    print(f"differs: {name} {' '.join(options)}")
            os.remove(source)
    finally:
        shutil.rmtree(folder)
    print(f"{compared} conversions compared, {differences} differ")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
