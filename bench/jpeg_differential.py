#!/usr/bin/env python3
"""Converts mutated JPEGs with rastik and decodes them with djpeg, and
tables rastik's outcome (converted or refused) against djpeg's (no word, a
warning, an error).

The files are made here: a smooth picture with grain through cjpeg as
baseline 4:2:0 with restart markers, 4:4:4, 4:2:2 with optimised tables,
grey with a restart marker a row, progressive 4:4:4 (restarts), 4:2:2 and
4:2:0, all read at an eighth, and a 1100 x 800 baseline read at a quarter;
each mutation is a bit flip, a byte change, a cut, or a change to a DHT,
DRI or SOF segment or to the restart markers. Where rastik converts a file
djpeg warns about, the snapshot is held against the intact file's. djpeg reads with
libjpeg-turbo's fast Huffman decoder, which passes a code no table holds
without a word, so such files are refused by rastik while djpeg says
nothing.

Usage: bench/jpeg_differential.py RASTIK [--count 2000] [--seed 1] [--list]
"""
import argparse
import collections
import os
import random
import re
import subprocess
import sys
import tempfile
from multiprocessing import Pool

BASES = [("baseline 4:2:0, restarts", ["-quality", "90", "-restart", "4"], (2051, 1547)),
         ("baseline 4:4:4", ["-quality", "85", "-sample", "1x1"], (2051, 1547)),
         ("baseline 4:2:2, optimised", ["-quality", "80", "-sample", "2x1", "-optimize"], (2051, 1547)),
         ("baseline grey, restarts", ["-grayscale", "-restart", "1B"], (2051, 1547)),
         ("progressive 4:4:4, restarts", ["-quality", "90", "-sample", "1x1", "-progressive", "-restart", "3"], (2051, 1547)),
         ("progressive 4:2:0", ["-quality", "90", "-progressive"], (2051, 1547)),
         ("progressive 4:2:2", ["-quality", "90", "-sample", "2x1", "-progressive"], (2051, 1547)),
         ("baseline 4:2:0 at a quarter", ["-quality", "90"], (1100, 800))]


def ppm(width, height, rng):
    """Smooth ramps with grain, as a binary PPM."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            g = rng.randrange(-24, 25)
            rows += bytes(max(0, min(255, v + g)) for v in ((x * 255) // width, (y * 255) // height, ((x + y) * 97) % 256))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rows)


def segments(d):
    out, i = [], 2
    while i + 4 <= len(d) and d[i] == 0xFF:
        marker, length = d[i + 1], d[i + 2] << 8 | d[i + 3]
        out.append((marker, i, length))
        if marker == 0xDA:
            break
        i += 2 + length
    return out


def mutate(rng, data):
    d = bytearray(data)
    kind = rng.choice(["bit flips", "byte changes", "cut", "DHT", "DRI", "RST", "SOF", "bit flips", "byte changes"])
    segs = segments(d)
    sos = [s for s in segs if s[0] == 0xDA]
    start = sos[0][1] + 2 + sos[0][2] if sos else 2
    if kind == "bit flips":
        for _ in range(rng.randint(1, 3)):
            d[rng.randrange(start, len(d) - 2)] ^= 1 << rng.randrange(8)
    elif kind == "byte changes":
        for _ in range(rng.randint(1, 3)):
            d[rng.randrange(2, len(d))] = rng.randrange(256)
    elif kind == "cut":
        d = d[:rng.randrange(2, len(d))]
    elif kind == "DHT":
        _, i, length = rng.choice([s for s in segs if s[0] == 0xC4] or [(0, 2, 2)])
        p = i + 2 + rng.randrange(max(1, length))
        if p < len(d):
            d[p] = rng.choice([0, 1, 2, 0x10, 0x11, 0x13, 0xFF, rng.randrange(256)])
    elif kind == "DRI":
        dri = [s for s in segs if s[0] == 0xDD]
        if dri:
            d[dri[0][1] + 2 + rng.randrange(4)] = rng.randrange(256)
        else:
            p = sos[0][1] if sos else 2
            d[p:p] = bytes([0xFF, 0xDD, 0, 4, 0, rng.randrange(1, 20)])
    elif kind == "RST":
        markers = [i for i in range(start, len(d) - 1) if d[i] == 0xFF and 0xD0 <= d[i + 1] <= 0xD7]
        if markers:
            i, how = rng.choice(markers), rng.randrange(3)
            if how == 0:
                d[i + 1] = 0xD0 + rng.randrange(8)
            elif how == 1:
                del d[i:i + 2]
            else:
                d[i:i] = bytes([0xFF, 0xD0 + rng.randrange(8)])
        else:
            p = rng.randrange(start, len(d) - 2)
            d[p:p] = bytes([0xFF, 0xD0 + rng.randrange(8)])
    else:
        frames = [s for s in segs if 0xC0 <= s[0] <= 0xC2]
        if frames:
            _, i, length = frames[0]
            d[i + 4 + rng.randrange(length - 2)] = rng.choice([0, 1, 0x11, 0x12, 0x21, 0x22, 0x44, rng.randrange(256)])
    return kind, bytes(d)


def run(job):
    rastik, folder, bases, n, seed = job
    rng = random.Random(seed * 1000003 + n)
    name, data, scale, intact = bases[n % len(bases)]
    kind, mutated = mutate(rng, data)
    path = os.path.join(folder, "m%05d.jpg" % n)
    with open(path, "wb") as f:
        f.write(mutated)
    ours = subprocess.run([rastik, "-q", path, path + ".vz"], capture_output=True, text=True, timeout=60)
    whole = False
    if ours.returncode == 0:
        with open(path + ".vz", "rb") as f:
            whole = f.read()[24:] == intact[24:]  # the header holds the name
    theirs = subprocess.run(["djpeg", "-scale", scale, "-nosmooth", "-outfile", os.devnull, path],
                            capture_output=True, text=True, timeout=60)
    for p in (path, path + ".vz"):
        if os.path.exists(p):
            os.remove(p)
    said = theirs.stderr.strip().splitlines()
    verdict = "error" if theirs.returncode == 1 else "warning" if said else "no word"
    message = (ours.stderr.strip().splitlines() or [""])[-1]
    return name, kind, "converted" if ours.returncode == 0 else "refused", message, verdict, said[0] if said else "", whole


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rastik")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list", action="store_true", help="list every file where the two disagree")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as folder:
        bases = []
        for name, options, (width, height) in BASES:
            picture = ppm(width, height, rng)
            made = subprocess.run(["cjpeg"] + options, input=picture, capture_output=True, check=True).stdout
            path = os.path.join(folder, "intact.jpg")
            with open(path, "wb") as f:
                f.write(made)
            subprocess.run([args.rastik, "-q", path, path + ".vz"], check=True, capture_output=True)
            with open(path + ".vz", "rb") as f:
                intact = f.read()
            bases.append((name, made, "1/4" if width < 2048 else "1/8", intact))
        with Pool(os.cpu_count()) as pool:
            results = pool.map(run, [(os.path.abspath(args.rastik), folder, bases, n, args.seed) for n in range(args.count)])
    table = collections.Counter((r[0], r[2], r[4]) for r in results)
    verdicts = ["no word", "warning", "error"]
    print("%-30s %-10s %9s %9s %9s" % ("file", "rastik", *verdicts))
    for name, _, _ in BASES:
        for ours in ("converted", "refused"):
            print("%-30s %-10s %9d %9d %9d" % (name, ours, *(table[(name, ours, v)] for v in verdicts)))
    disagree = [r for r in results if (r[2] == "converted") != (r[4] == "no word")]
    def reason(r):
        said = (r[5] if r[2] == "converted" else r[3]).split(": ")[-1]
        return re.sub(r"^\d+ extraneous bytes before marker 0x..$", "extraneous bytes before a marker",
                      re.sub(r"found marker 0x.. instead of RST.", "another marker where a restart marker was due", said))
    reasons = collections.Counter((r[0], r[2], reason(r)) for r in disagree)
    wholes = collections.Counter((r[0], r[2], reason(r)) for r in disagree if r[6])
    print("\ndisagreements by what was said (and of the files converted, how many gave the intact file's snapshot):")
    for (name, ours, said), count in sorted(reasons.items()):
        same = "   (%d the intact file's)" % wholes[(name, ours, said)] if ours == "converted" else ""
        print("%5d  %-30s %-10s %s%s" % (count, name, ours, said, same))
    if args.list:
        for r in disagree:
            print(r)


if __name__ == "__main__":
    sys.exit(main())
