#!/usr/bin/env python3
"""Checks that two builds of rastik give the same output, byte for byte.

Writes a set of BMPs (every kind the decoder reads: 1 to 32 bits, bit
fields, run-length, OS/2 headers; many sizes, both row orders, pictures that
are refused or cut short) and of GIFs (its own LZW codes: every code size,
interlaced or not, the code table cleared when full, at random or never,
sub-blocks of every length, broken and cut-short data) into a temporary
folder, converts each with both builds, with and without the loader, and in
the picture modes (-p, both colour sets, every dithering method and every
way of laying the picture on the screen), and compares the exit status,
standard output, standard error and the snapshot. Run it before and after a
change to a per-byte path or a reduction. Files given with --picture are
converted as well.

Usage: bench/compare_builds.py OLD_RASTIK NEW_RASTIK [--seed N] [--modes default|picture|all]
                               [--kinds bmp|gif|all] [--picture FILE]...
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


def lzw_codes(indices, code_size, rng, clears):
    """The GIF codes of indices, each with its width: greedy LZW, the widths
    those a decoder reads them at. clears: "full" clears the table when it is
    full, "never" leaves it full (its codes go on being used), "random" also
    clears at random codes."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    codes = []
    table, next_code = {}, 0
    bits = defined = 0  # the decoder's: code width, codes defined
    first = True        # the next code is the first after a clear code

    def emit(code):
        nonlocal bits, defined, first
        codes.append((code, bits))
        if code == clear:
            bits, defined, first = code_size + 1, clear + 2, True
        elif first:
            first = False
        elif defined < 4096:  # the decoder defines a code as it reads this one
            defined += 1
            if defined == 1 << bits and bits < 12:
                bits += 1

    bits = code_size + 1
    emit(clear)
    table, next_code = {(i,): i for i in range(clear)}, clear + 2
    string = ()
    for index in indices:
        if string + (index,) in table:
            string += (index,)
            continue
        emit(table[string])
        if next_code < 4096:
            table[string + (index,)] = next_code
            next_code += 1
        if (clears != "never" and next_code == 4096) or (clears == "random" and rng.random() < 0.002):
            emit(clear)
            table, next_code = {(i,): i for i in range(clear)}, clear + 2
        string = (index,)
    if string:
        emit(table[string])
    emit(end)
    return codes


def pack_codes(codes):
    """The codes as the bytes of the data, the first lowest."""
    out, buffer, held = bytearray(), 0, 0
    for code, bits in codes:
        buffer |= code << held
        held += bits
        while held >= 8:
            out.append(buffer & 255)
            buffer >>= 8
            held -= 8
    if held:
        out.append(buffer)
    return bytes(out)


def gif_file(rng, width, height, code_size, data, interlaced=False, screen=None, at=(0, 0),
             transparent=None, sub_blocks="full"):
    """A GIF89a of a global colour table of 2^code_size random colours and one
    frame of the given data, in sub-blocks of 255 bytes ("full") or of random
    lengths."""
    colour_bits = min(max(code_size, 1), 8)
    colours = 1 << colour_bits
    screen_width, screen_height = screen or (width, height)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", screen_width, screen_height, 0xF0 | (colour_bits - 1), 0, 0))
    out += rng.randbytes(3 * colours)
    if transparent is not None:
        out += bytes((0x21, 0xF9, 4, 1, 0, 0, transparent, 0))
    out += b"," + struct.pack("<HHHHB", at[0], at[1], width, height, 0x40 if interlaced else 0)
    out.append(code_size)
    i = 0
    while i < len(data):
        length = min(255 if sub_blocks == "full" else rng.randint(1, 255), len(data) - i)
        out += bytes((length,)) + data[i:i + length]
        i += length
    return bytes(out + b"\0;")


def photo_indices(rng, width, height, colours):
    """Smooth bands of colour with a little grain, as a quantised photo."""
    return [int((x * 7 + y * 5) / 40 + rng.random() * 3) % colours for y in range(height) for x in range(width)]


def gif_pictures(rng):
    """(name, bytes) of the GIFs: every code size, interlaced or not, the
    ways of clearing the table, then damaged and cut-short ones."""
    good = []
    for width, height in [(1, 1), (5, 3), (1, 300), (300, 1), (33, 17), (128, 64), (129, 65), (256, 192),
                          (640, 480)]:
        for code_size in range(2, 9):
            if width * height > 20000 and code_size not in (2, 8):
                continue
            colours = 1 << code_size
            kind = rng.choice(("photo", "random", "runs"))
            if kind == "photo":
                indices = photo_indices(rng, width, height, colours)
            elif kind == "random":
                indices = [rng.randrange(colours) for _ in range(width * height)]
            else:
                indices = [(i // rng.randint(1, 40)) % colours for i in range(width * height)]
            clears = rng.choice(("full", "never", "random"))
            interlaced = rng.random() < 0.5
            data = pack_codes(lzw_codes(indices, code_size, rng, clears))
            name = f"gif-{width}x{height}-c{code_size}-{kind}-{clears}{'-i' if interlaced else ''}"
            picture = gif_file(rng, width, height, code_size, data, interlaced,
                               sub_blocks=rng.choice(("full", "random")),
                               transparent=rng.randrange(colours) if rng.random() < 0.3 else None)
            good.append((name, picture, data, width, height, code_size))
            yield name, picture
    # One frame on a larger screen, one beside it.
    indices = photo_indices(rng, 40, 30, 16)
    data = pack_codes(lzw_codes(indices, 4, rng, "full"))
    yield "gif-on-screen", gif_file(rng, 40, 30, 4, data, screen=(50, 40), at=(7, 3))
    yield "gif-off-screen", gif_file(rng, 40, 30, 4, data, screen=(50, 40), at=(20, 3))
    # Code size 1 (two colours) as some writers give it.
    indices = [rng.randrange(2) for _ in range(20 * 10)]
    yield "gif-code-size-1", gif_file(rng, 20, 10, 1, pack_codes([(2, 2)] + [(i, 2) for i in indices] + [(3, 2)]))
    for i in range(60):
        name, picture, data, width, height, code_size = rng.choice(good)
        how = rng.choice(("flip", "cut", "codes", "size"))
        if how == "flip":  # bytes of the data changed
            damaged = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                damaged[rng.randrange(len(damaged))] = rng.randrange(256)
            picture = gif_file(rng, width, height, code_size, bytes(damaged))
        elif how == "cut":  # the data end early, or the file does
            if rng.random() < 0.5:
                picture = gif_file(rng, width, height, code_size, data[:rng.randrange(len(data))])
            else:
                picture = picture[:rng.randrange(len(picture))]
        elif how == "codes":  # random codes of the right widths
            codes = [(1 << code_size, code_size + 1)]
            bits, defined = code_size + 1, (1 << code_size) + 2
            for _ in range(rng.randint(1, 3000)):
                codes.append((rng.randrange(min(defined + 2, 1 << bits)), bits))
                defined += 1
                if defined == 1 << bits and bits < 12:
                    bits += 1
            picture = gif_file(rng, width, height, code_size, pack_codes(codes))
        else:  # a code size out of range
            picture = gif_file(rng, width, height, rng.choice((0, 9, 12, 255)), data)
        yield f"gif-damaged-{i}-{how}", picture


def pictures(rng):
    """(name, bytes) of every BMP of the set."""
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
    parser.add_argument("--kinds", choices=("bmp", "gif", "all"), default="all")
    parser.add_argument("--picture", action="append", default=[], help="a file to convert as well")
    args = parser.parse_args()
    option_sets = ((DEFAULT_OPTIONS if args.modes != "picture" else []) +
                   (PICTURE_OPTIONS if args.modes != "default" else []))
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    rng = random.Random(args.seed)
    folder = tempfile.mkdtemp(prefix="rastik-compare-")
    differences = compared = 0
    try:
        chosen = []
        if args.kinds != "gif":
            chosen.append((name + ".bmp", data) for name, data in pictures(rng))
        if args.kinds != "bmp":
            chosen.append((name + ".gif", data) for name, data in gif_pictures(rng))
        for path in args.picture:
            with open(path, "rb") as f:
                chosen.append([("given-" + os.path.basename(path), f.read())])
        for name, data in (picture for kind in chosen for picture in kind):
            source = os.path.join(folder, name)
            with open(source, "wb") as f:
                f.write(data)
            for options in option_sets:
                arguments = options + [name, "out.vz"]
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
