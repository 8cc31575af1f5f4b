#!/usr/bin/env python3
"""Checks that two builds of rastik give the same output, byte for byte.

Writes a set of BMPs (every kind the decoder reads: 1 to 32 bits, bit
fields, run-length, OS/2 headers; many sizes, both row orders, pictures that
are refused or cut short) into a temporary folder,
converts each with both builds, with and without the loader, and in the
picture modes (-p, both colour sets, every dithering method and every way
of laying the picture on the screen), and compares the exit status,
standard output, standard error and the snapshot. Run it before and after a
change to a per-byte path or a reduction.

Usage: bench/compare_builds.py OLD_RASTIK NEW_RASTIK [--seed N] [--modes default|picture|all]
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


def masked_bmp(rng, width, height, bits, masks, header=40):
    """A 16 or 32-bit BMP with bit fields: the masks after a 40-byte header,
    or inside a longer one."""
    row = row_bytes(width, bits)
    extra = b"" if header > 40 else struct.pack("<3I", *masks)
    offset = 14 + header + len(extra)
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, 3, row * height, 0, 0, 0, 0)
    if header > 40:
        info += struct.pack("<3I", *masks) + bytes(header - 52)
    return (b"BM" + struct.pack("<IHHI", offset + row * height, 0, 0, offset) + info + extra +
            rng.randbytes(row * height))


def rle_bmp(rng, width, height, bits):
    """An RLE8 or RLE4 BMP of random codes: encoded and absolute runs, ends
    of line, deltas, some reaching past the row's end, then an end of
    picture."""
    codes = bytearray()
    for _ in range(height):
        for _ in range(rng.randint(0, 2 * width // 8 + 2)):
            kind = rng.random()
            if kind < 0.45:
                codes += bytes((rng.randint(1, 40), rng.randrange(256)))
            elif kind < 0.9:
                count = rng.randint(3, 40)
                data = rng.randbytes(count if bits == 8 else (count + 1) // 2)
                codes += bytes((0, count)) + data + bytes(len(data) % 2)
            else:
                codes += bytes((0, 2, rng.randrange(8), rng.randrange(2)))
        codes += b"\0\0"
    codes += b"\0\1"
    entries = 1 << bits
    offset = 14 + 40 + 4 * entries
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 1 if bits == 8 else 2, len(codes),
                       0, 0, entries, 0)
    return (b"BM" + struct.pack("<IHHI", offset + len(codes), 0, 0, offset) + info +
            rng.randbytes(4 * entries) + bytes(codes))


def core_bmp(rng, width, height, bits):
    """A BMP with the 12-byte OS/2 core header and 3-byte colour entries."""
    entries = 1 << bits if bits <= 8 else 0
    row = row_bytes(width, bits)
    offset = 14 + 12 + 3 * entries
    info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    return (b"BM" + struct.pack("<IHHI", offset + row * height, 0, 0, offset) + info +
            rng.randbytes(3 * entries) + rng.randbytes(row * height))


def pictures(rng):
    """(name, bytes) of every picture of the set."""
    for width, height in SIZES[:9]:
        yield f"d2-{width}x{height}", plain_bmp(rng, width, height, 2)
        yield f"d16-{width}x{height}", plain_bmp(rng, width, height, 16)
        yield f"d32-{width}x{height}", plain_bmp(rng, width, height, 32, top_down=width % 2 == 0)
        yield f"d32-xbgr-{width}x{height}", masked_bmp(rng, width, height, 32,
                                                       (0xFF000000, 0xFF0000, 0xFF00))
        yield f"d32-10bit-{width}x{height}", masked_bmp(rng, width, height, 32,
                                                        (0x3FF00000, 0xFFC00, 0x3FF), header=124)
        yield f"d16-565-{width}x{height}", masked_bmp(rng, width, height, 16, (0xF800, 0x7E0, 0x1F))
        yield f"rle8-{width}x{height}", rle_bmp(rng, width, height, 8)
        yield f"rle4-{width}x{height}", rle_bmp(rng, width, height, 4)
        yield f"core8-{width}x{height}", core_bmp(rng, width, height, 8)
        yield f"core24-{width}x{height}", core_bmp(rng, width, height, 24)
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


# The option sets of each mode: the default mode with and without the
# loader; the picture modes so that -p (with the lines -v adds), -t, -c0 and
# -c1, each -d and each -a come up at least once.
DEFAULT_OPTIONS = [[], ["-l", "-b8000"]]
PICTURE_OPTIONS = [["-p"], ["-c0"], ["-c1", "-l"], ["-dnone", "-c1"], ["-dordered"], ["-ddiffuse", "-c1"],
                   ["-dsearch"], ["-afit", "-dordered"], ["-acrop", "-c1"], ["-astretch", "-ddiffuse"],
                   ["-p", "-afit"], ["-p", "-acrop", "-c0"], ["-p", "-v"], ["-t", "-l"], ["-p", "-v", "-c1"]]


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
    parser.add_argument("--modes", choices=("default", "picture", "all"), default="all")
    args = parser.parse_args()
    option_sets = ((DEFAULT_OPTIONS if args.modes != "picture" else []) +
                   (PICTURE_OPTIONS if args.modes != "default" else []))
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    rng = random.Random(args.seed)
    folder = tempfile.mkdtemp(prefix="rastik-compare-")
    differences = compared = 0
    try:
        for name, data in pictures(rng):
            source = os.path.join(folder, name + ".bmp")
            with open(source, "wb") as f:
                f.write(data)
            for options in option_sets:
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
