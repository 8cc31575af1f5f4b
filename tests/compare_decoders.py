#!/usr/bin/python3
"""Runs rastik and the decoder (by way of decoded_ppm) on every BMP in the
folders given and compares the decoded pictures with Pillow's, or, for
run-length files, with their plain twin.

Pillow 9.4 misreads run-length files, so a file whose name holds "rle" is
judged against the plain file of the same picture in the same folder or in
the folder of good files beside it (pal4rle... against pal4.bmp, pal8rle...
against pal8.bmp): the pixels that its data sets must equal the twin's, the
others colour-table entry 0. Which pixels the data sets is worked out here
from the codes, independently of the decoder.

Usage (after cmake --build build --target rastik decoded_ppm):
  tests/compare_decoders.py [--build build] FOLDER...
Prints one line per file: what rastik did, what Pillow did, and the verdict.
Exits 1 when any comparison fails or rastik crashed or left a file behind.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image


def read_ppm(path):
    """Width, height and pixels of a binary PPM. The four fields of the
    header are words apart (a # starts a comment to the end of its line);
    one white-space byte ends the last, and the pixels follow it, whatever
    their first byte is."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace() or data[at:at + 1] == b"#":
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
            at += 1
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    magic, width, height, maximum = fields
    assert magic == b"P6" and maximum == b"255"
    width, height = int(width), int(height)
    pixels = data[at + 1:]
    assert len(pixels) == 3 * width * height
    return width, height, [tuple(pixels[i:i + 3]) for i in range(0, 3 * width * height, 3)]


def pillow_pixels(path):
    try:
        with Image.open(path) as im:
            im.load()
            rgb = im.convert("RGB")
            return rgb.size, list(rgb.getdata()), None
    except Exception as error:  # Pillow's refusals come in many types
        return None, None, str(error)


def rle_set_pixels(path):
    """The colour-table indexes of the pixels that the run-length data of
    path sets, as a dict (x, y) -> index, y = 0 the top row; and the
    table's entry 0."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    entry0 = tuple(reversed(data[14 + size:14 + size + 3]))
    four = compression == 2
    x, row, at, out = 0, 0, offset, {}

    def put(index):
        nonlocal x
        if x < width and row < height:
            out[(x, height - 1 - row)] = index
        x += 1

    while at + 1 < len(data) and row < height:
        count, value = data[at], data[at + 1]
        at += 2
        if count:
            for i in range(count):
                put((value >> 4 if i % 2 == 0 else value & 15) if four else value)
        elif value == 0:
            x, row = 0, row + 1
        elif value == 1:
            break
        elif value == 2:
            if at + 1 >= len(data):
                break
            x, row = min(x + data[at], width), row + data[at + 1]
            at += 2
        else:
            length = (value + 1) // 2 if four else value
            chunk = data[at:at + length]
            at += length + (length % 2)
            for i in range(value):
                if i // 2 >= len(chunk) if four else i >= len(chunk):
                    break
                put((chunk[i // 2] >> 4 if i % 2 == 0 else chunk[i // 2] & 15) if four else chunk[i])
        if x > width:
            x = width
    return out, entry0, width, height


def plain_pixels(path):
    """The pixels of an uncompressed or bit-field file as this project reads
    them, worked out here apart from the decoder: for the files that Pillow
    does not read. None for the kinds it does not cover."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 14 + 16:
        return None
    offset, = struct.unpack_from("<I", data, 10)
    size, = struct.unpack_from("<I", data, 14)
    if size == 12:
        width, height, _, bits = struct.unpack_from("<HHHH", data, 18)
        compression, entry_bytes = 0, 3
    else:
        header = data[14:14 + 40].ljust(40, b"\0")
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", header, 4)
        entry_bytes = 4
    if compression not in (0, 3, 6) or height < 0 or bits not in (1, 2, 4, 8, 16, 24, 32):
        return None
    rows = height
    if bits <= 8:
        table_start = 14 + size
        entries = []
        for i in range(1 << bits):
            at = table_start + entry_bytes * i
            entries.append(tuple(reversed(data[at:at + 3])) if at + 3 <= offset else (0, 0, 0))
    else:
        if compression == 0:
            masks = (0x7C00, 0x3E0, 0x1F) if bits == 16 else (0xFF0000, 0xFF00, 0xFF)
        elif bits == 24 or len(data) < 14 + 40 + 12:
            return None
        else:
            masks = struct.unpack_from("<III", data, 14 + 40)
            if 0 in masks:
                return None
    row_bytes = (width * bits + 31) // 32 * 4
    pixels = []
    for y in range(rows):
        row = data[offset + (rows - 1 - y) * row_bytes:][:row_bytes]
        for x in range(width):
            if bits <= 8:
                bit = x * bits
                pixels.append(entries[(row[bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)])
            else:
                value = int.from_bytes(row[x * bits // 8:(x + 1) * bits // 8], "little")
                rgb = []
                for mask in masks:
                    shift = (mask & -mask).bit_length() - 1
                    rgb.append(((value & mask) >> shift) * 255 // (mask >> shift))
                pixels.append(tuple(rgb))
    return (width, rows), pixels


def twin_of(path):
    name = os.path.basename(path)
    if not name.startswith(("pal4rle", "pal8rle")):
        return None
    plain = name[:4] + ".bmp"
    folder = os.path.dirname(os.path.abspath(path))
    for candidate in (os.path.join(folder, plain), os.path.join(folder, "..", "g", plain)):
        if os.path.exists(candidate):
            return candidate
    return None


def compare_rle(path, ours):
    """Against the twin where there is one, else against the codes decoded
    here with the file's own colour table."""
    set_pixels, entry0, width, height = rle_set_pixels(path)
    w, h, pixels = ours
    if (w, h) != (width, height):
        return "size differs"
    twin = twin_of(path)
    if twin is not None:
        _, reference, _ = pillow_pixels(twin)
        what = os.path.basename(twin)
    else:
        with open(path, "rb") as f:
            data = f.read()
        size, = struct.unpack_from("<I", data, 14)
        palette = [tuple(reversed(data[14 + size + 4 * i:14 + size + 4 * i + 3])) for i in range(256)]
        reference = [palette[set_pixels.get((i % width, i // width), 0)] for i in range(width * height)]
        what = "its codes"
    wrong = 0
    for y in range(height):
        for x in range(width):
            want = reference[y * width + x] if (x, y) in set_pixels else entry0
            wrong += pixels[y * width + x] != want
    unset = width * height - len(set_pixels)
    return (f"= {what} ({unset} unset = entry 0)" if wrong == 0
            else f"DIFFERS from {what} in {wrong} pixels")


def run_rastik(rastik, path, scratch):
    for entry in os.listdir(scratch):
        os.remove(os.path.join(scratch, entry))
    shutil.copy(path, os.path.join(scratch, "in.bmp"))
    result = subprocess.run([rastik, "in.bmp"], cwd=scratch, capture_output=True, text=True)
    left = sorted(set(os.listdir(scratch)) - {"in.bmp"})
    return result.returncode, result.stderr, left


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    rastik = os.path.abspath(os.path.join(args.build, "rastik"))
    dump = os.path.abspath(os.path.join(args.build, "tests", "decoded_ppm"))
    failed = False
    scratch = tempfile.mkdtemp(prefix="rastik-compare-")
    try:
        for folder in args.folders:
            for name in sorted(os.listdir(folder)):
                if not name.endswith(".bmp"):
                    continue
                path = os.path.join(folder, name)
                status, err, left = run_rastik(rastik, path, scratch)
                if status == 0 and left == ["in.vz"]:
                    tool = "converted"
                elif status == 1 and not left and err:
                    tool = "refused: " + err.strip()
                else:
                    tool = f"BAD RUN: status {status}, left {left}, {err.strip()}"
                    failed = True
                ppm = os.path.join(scratch, "decoded.ppm")
                decoded = subprocess.run([dump, path, ppm], capture_output=True)
                ours = read_ppm(ppm) if decoded.returncode == 0 else None
                if (ours is not None) != (status == 0):
                    failed = True
                    tool += " (DECODER DISAGREES)"
                size, theirs, refusal = pillow_pixels(path)
                pillow = "reads" if refusal is None else "refuses: " + refusal[:40]
                verdict = ""
                if ours is not None and "rle" in name:
                    verdict = compare_rle(path, ours)
                elif ours is not None:
                    judge = "Pillow"
                    if theirs is None:
                        judge = "own reading"
                        size, theirs = plain_pixels(path) or (None, None)
                    if theirs is not None:
                        w, h, pixels = ours
                        wrong = sum(a != b for a, b in zip(pixels, theirs)) if size == (w, h) else -1
                        verdict = f"= {judge}" if wrong == 0 else f"DIFFERS from {judge} in {wrong} pixels"
                if "DIFFERS" in verdict or "differs" in verdict:
                    failed = True
                print(f"{folder.rstrip('/').split('/')[-1]}/{name:<22} {tool:<45} {pillow:<50} {verdict}")
    finally:
        shutil.rmtree(scratch)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
