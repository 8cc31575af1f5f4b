#!/usr/bin/env python3
"""Times rastik against the tools a user could script the same job with.

Writes BMPs of random pixels (uncompressed, or RLE8 of random runs), and a
smooth photo-like picture as JPEG, PNG and GIF (through Pillow), into a
temporary folder and, for each, runs rastik, ImageMagick's convert and a
Pillow script (where they are installed), the floor program (bench/floor.cpp:
read and box-reduce, no picture buffer, the tightest loops) and
`cat IN > /dev/null`, the tools alternating within every round; for the
640 x 480 picture also the smallest durable one-shot (bench/one_shot.cpp:
write, sync and rename a 2 KB file, sync the folder). Prints the median
wall time and the peak resident memory of each, the ratio of rastik's time
to each, and the targets: at 4096 x 4096 at most 2 times the floor and 0.25
of the faster peer, at 640 x 480 at most 2 times the one-shot, and at most
8 MiB of memory. For the 24-bit pictures it times `rastik -p` (the best
picture) as well, against the default mode's time, by wall and CPU time, and
against ImageMagick's Floyd-Steinberg remap to the measured colours of set
0 (`convert SRC -filter box -resize 128x64! -dither FloydSteinberg -remap
PAL OUT`, the peer that does what -p does; target: at most 1).

Then, unless --no-limits: the peak memory of rastik on a 16384 x 16384
picture (a sparse file of zero pixels), and small files (2 KiB at most) that
claim huge pictures (BMP and PNG), in every mode (target: 50 ms and 16 MiB
each).

The JPEG (4000 x 3000), PNG (4096 x 4096) and GIF (640 x 480) photos are
timed beside the peers too (targets: at most 0.15, 0.6 and 0.2 of the faster
peer's time; the floor program reads only BMP and sits them out).

Usage: bench/bench.py [--rastik build/rastik] [--runs 7 or more] [--tiny] [--best-picture] [--formats]
                      [--options WORDS]
                      [--no-limits]
  --tiny          small pictures and 3 runs: checks that the script works, nothing more
  --best-picture  only the 4096 x 4096 and 640 x 480 24-bit pictures (the -p timing)
  --formats       only the JPEG, PNG and GIF pictures (and no limits)
  --no-limits     leave out the 16384 x 16384 picture and the small files
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# (width, height, kind): the kind is the depth of an uncompressed picture,
# or RLE8 for a run-length one.
RLE8 = "RLE8"
# The other formats, and the most time rastik may take of the faster peer's.
TARGETS = {"JPEG": 0.15, "PNG": 0.6, "GIF": 0.2}
FULL = [(4096, 4096, 1), (4096, 4096, 4), (4096, 4096, 8), (4096, 4096, 24),
        (4096, 4096, 32), (4096, 4096, RLE8), (2048, 2048, 24), (640, 480, 24),
        (4000, 3000, "JPEG"), (4096, 4096, "PNG"), (640, 480, "GIF")]
BEST_PICTURE = [(4096, 4096, 24), (640, 480, 24)]  # --best-picture: only the -p timing's cases
TINY = [(256, 128, 1), (256, 128, 4), (256, 128, 8), (256, 128, 24), (256, 128, 32),
        (256, 128, RLE8), (200, 100, 24), (400, 300, "JPEG"), (256, 256, "PNG"), (200, 100, "GIF")]
SCREEN_PPM = b"P6\n4 1\n255\n" + bytes([0, 240, 0, 240, 240, 0, 0, 0, 240, 240, 0, 0])
# Colour set 0 as the MC6847 shows it (the picture modes' colours).
MEASURED_PPM = b"P6\n4 1\n255\n" + bytes([0x30, 0xD2, 0x00, 0xC1, 0xE5, 0x00, 0x4C, 0x3A, 0xB4, 0x9A, 0x32, 0x36])


def rle8_codes(width, height, rng):
    """Run-length codes of random pixels: each row a random mix of encoded
    runs of 1 to 64 pixels and absolute runs of 3 to 64, then an end of line;
    an end of picture after the last row."""
    codes = bytearray()
    for _ in range(height):
        x = 0
        while x < width:
            left = width - x
            if left < 3 or rng.random() < 0.5:
                count = min(rng.randint(1, 64), left)
                codes += bytes((count, rng.randrange(256)))
            else:
                count = min(rng.randint(3, 64), left)
                codes += bytes((0, count)) + rng.randbytes(count) + b"\0" * (count % 2)
            x += count
        codes += b"\0\0"
    return bytes(codes + b"\0\1")


def write_bmp(path, width, height, kind):
    bits, compression = (8, 1) if kind == RLE8 else (kind, 0)
    row = (width * bits + 31) // 32 * 4
    entries = 0 if bits > 8 else 1 << bits
    offset = 54 + 4 * entries
    data = rle8_codes(width, height, random.Random(1)) if kind == RLE8 else os.urandom(row * height)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data),
                            2835, 2835, entries, 0))
        f.write(os.urandom(4 * entries))
        f.write(data)


MEMORY_TARGET_MIB = 8
SMALL_FILE_MS, SMALL_FILE_MIB = 50, 16
MODES = [[], ["-p"], ["-c1", "-dsearch"], ["-afit", "-ddiffuse"], ["-acrop", "-dordered"]]


def bmp_header(width, height, bits, compression, data_bytes, entries, palette=None):
    offset = 54 + 4 * entries
    return (b"BM" + struct.pack("<IHHI", offset + data_bytes, 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, data_bytes, 0, 0, entries, 0) +
            (palette if palette is not None else bytes(4 * entries)))


def small_files():
    """(name, bytes) of files of at most 2 KiB that claim huge pictures."""
    white = b"\xff\xff\xff\0"
    yield "RLE4 37000x37000, end of picture", bmp_header(37000, 37000, 4, 2, 2, 16, white * 16) + b"\0\1"
    codes = bytes((255, 3)) * 230 + b"\0\1"
    yield "RLE8 1431655765x1, runs", bmp_header(1431655765, 1, 8, 1, len(codes), 256, white * 256) + codes
    codes = b"\0\2\0\xff" * 230 + b"\0\1"
    yield "RLE8 1x1078000000, deltas", bmp_header(1, 1078000000, 8, 1, len(codes), 256, white * 256) + codes
    yield "24-bit 16384x16384, cut short", bmp_header(16384, 16384, 24, 0, 0, 0) + bytes(1900)
    # PNGs whose one IDAT chunk inflates to as many rows as 2 KiB of
    # deflate can hold, then the file ends.
    for width, height, interlace in ((65535, 65535, 0), (8192, 8192, 1)):
        pixels = zlib.compress(bytes(4 * 1024 * 1024), 9)[:1900]
        yield (f"PNG {width}x{height}{' interlaced' if interlace else ''}, cut short",
               png_chunk(b"\x89PNG\r\n\x1a\n", b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, interlace))
               + png_chunk(b"", b"IDAT", pixels))


def png_chunk(before, kind, data):
    return before + struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def sparse_bmp(path, width, height):
    """A 24-bit BMP of zero pixels whose pixel rows are a hole in the file."""
    row = (width * 24 + 31) // 32 * 4
    with open(path, "wb") as f:
        f.write(bmp_header(width, height, 24, 0, row * height, 0))
        f.truncate(54 + row * height)


# A photo-like picture: smooth waves of colour with a little grain, as a
# camera's JPEG (quality 90, 4:2:0), a PNG (zlib level 6) and a 256-colour
# GIF would hold it. Run by a Python that has Pillow and NumPy.
PHOTO_SCRIPT = """
import sys
import numpy as np
from PIL import Image
path, width, height, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
y, x = np.mgrid[0:height, 0:width].astype(np.float32)
rng = np.random.default_rng(1)
channels = []
for c in range(3):
    wave = np.sin(x / (37 + 11 * c) + c) * np.cos(y / (53 + 7 * c)) + np.sin((x + y) / (97 + c * 13))
    channels.append(128 + 60 * wave + rng.normal(0, 6, (height, width)))
picture = Image.fromarray(np.clip(np.stack(channels, 2), 0, 255).astype(np.uint8), "RGB")
if kind == "JPEG":
    picture.save(path, "JPEG", quality=90)
elif kind == "PNG":
    picture.save(path, "PNG", compress_level=6)
else:
    picture.quantize(256).save(path, "GIF")
"""


def write_photo(path, width, height, kind, python):
    subprocess.run([python, "-c", PHOTO_SCRIPT, path, str(width), str(height), kind], check=True)


def pillow_python():
    """A Python that has Pillow and NumPy, or None."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3", shutil.which("python3")]):
        if python and subprocess.run([python, "-c", "import PIL, numpy"], capture_output=True).returncode == 0:
            return python
    return None


def label(width, height, kind):
    return f"{width}x{height} " + (kind if isinstance(kind, str) else f"{kind}-bit")


GNU_TIME = "/usr/bin/time"
MIN_RUNS = 7


def run(command, may_fail=False):
    """Runs command to its end; returns its rusage."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0 and not may_fail:
        sys.exit(f"bench: {' '.join(command)} failed with status {status}")
    return usage


def timed_with_limit(command, seconds):
    """Wall time of one run, or None when it takes longer than seconds (it is
    then stopped). The end is waited for, not polled: Popen.wait with a
    timeout sleeps between looks, doubling each sleep, and so rounds a run of
    34 ms up to 64."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stopped = threading.Event()

    def stop():
        stopped.set()
        child.kill()

    timer = threading.Timer(seconds, stop)
    timer.start()
    child.wait()
    elapsed = time.perf_counter() - start
    timer.cancel()
    return None if stopped.is_set() else elapsed


def wall_time(command):
    """Wall time and CPU time (user and system) of one run, in seconds."""
    start = time.perf_counter()
    usage = run(command)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def peak_memory(command, folder, may_fail=False):
    """Peak resident KiB of one run. It comes from GNU time where that is
    installed: a process's peak includes what its parent had before the exec,
    which for a child of this script would be Python's own memory, while GNU
    time is small. Timed runs go without it, so that its start costs nothing."""
    if not os.access(GNU_TIME, os.X_OK):
        return run(command, may_fail).ru_maxrss
    report = os.path.join(folder, "peak.txt")
    run([GNU_TIME, "-f", "%M", "-o", report] + command, may_fail)
    with open(report) as f:
        return int(f.read().split()[-1])


def real_program(*names):
    """The first of names on the PATH that is a compiled program, not a
    script standing in for it (a wrapper would time its interpreter too)."""
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        for name in names:
            candidate = os.path.join(directory, name)
            if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
                with open(candidate, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        return os.path.realpath(candidate)
    return None


def find_peers(folder):
    peers = {}
    convert = real_program("magick", "convert")
    version = subprocess.run([convert, "-version"], capture_output=True, text=True).stdout if convert else ""
    if "ImageMagick" in version:
        palette = os.path.join(folder, "screen.ppm")
        with open(palette, "wb") as f:
            f.write(SCREEN_PPM)
        peers["ImageMagick"] = lambda src: [convert, src, "-filter", "box", "-resize", "128x64!",
                                            "-dither", "None", "-remap", palette, src + ".im.bmp"]
        measured = os.path.join(folder, "measured.ppm")
        with open(measured, "wb") as f:
            f.write(MEASURED_PPM)
        peers["IM FS remap"] = lambda src: [convert, src, "-filter", "box", "-resize", "128x64!",
                                            "-dither", "FloydSteinberg", "-remap", measured, src + ".fs.ppm"]
    else:
        print("bench: ImageMagick is not installed; going on without it")
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3", shutil.which("python3")]):
        if python and subprocess.run([python, "-c", "import PIL"], capture_output=True).returncode == 0:
            script = os.path.join(HERE, "pillow_vz.py")
            peers["Pillow"] = lambda src, python=python: [python, script, src, src + ".raw"]
            break
    else:
        print("bench: no Python here has Pillow; going on without it")
    return peers


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rastik", default=os.path.join(HERE, "..", "build", "rastik"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tiny", action="store_true")
    parser.add_argument("--best-picture", action="store_true",
                        help="only the 4096 x 4096 24-bit case, for the -p timing")
    parser.add_argument("--no-limits", action="store_true",
                        help="leave out the 16384 x 16384 picture and the small files")
    parser.add_argument("--formats", action="store_true", help="only the JPEG, PNG and GIF pictures")
    parser.add_argument("--options", default="",
                        help="words put in front of the picture in rastik's runs, e.g. '-g1.2 -n1.3 -i5 -s1.4'")
    args = parser.parse_args()
    rastik = os.path.abspath(args.rastik)
    if not os.access(rastik, os.X_OK):
        sys.exit(f"bench: no rastik at {rastik}; build it first")
    if not args.tiny and args.runs < MIN_RUNS:
        parser.error(f"--runs must be at least {MIN_RUNS}: fewer do not give a median to trust")
    runs = 3 if args.tiny else args.runs

    folder = tempfile.mkdtemp(prefix="rastik-bench-")
    try:
        peers = find_peers(folder)
        built = os.path.dirname(rastik)
        floor, one_shot = os.path.join(built, "bench_floor"), os.path.join(built, "bench_one_shot")
        for program in (floor, one_shot):
            if not os.access(program, os.X_OK):
                sys.exit(f"bench: no {program}; build it first (it is built with rastik)")
        remap = peers.pop("IM FS remap", None)  # timed with -p, on the 24-bit pictures
        words = args.options.split()
        tools = {"rastik": lambda src: [rastik, *words, src], **peers,
                 "floor": lambda src: [floor, src], "cat": lambda src: ["cat", src]}
        if not os.access(GNU_TIME, os.X_OK):
            print("bench: GNU time is not installed; peak memory includes this script's own")
        print(f"median of {runs} runs after a warm-up, tools alternating; memory is peak RSS")
        header = f"{'picture':<18}{'tool':<13}{'time ms':>9}{'peak MiB':>10}{'rastik/tool':>13}"
        print(header)
        print("-" * len(header))
        photo_python = pillow_python()
        cases = TINY if args.tiny else BEST_PICTURE if args.best_picture else FULL
        if args.formats:
            cases = [case for case in cases if case[2] in TARGETS]
        for width, height, kind in cases:
            if kind in TARGETS:
                if photo_python is None:
                    print(f"bench: no Python with Pillow and NumPy to write the {kind} picture; skipped")
                    continue
                source = os.path.join(folder, f"r{width}x{height}.{kind.lower()}")
                write_photo(source, width, height, kind, photo_python)
            else:
                source = os.path.join(folder, f"r{width}x{height}x{kind}.bmp")
                write_bmp(source, width, height, kind)
            these = dict(tools)
            if kind in TARGETS:
                del these["floor"]  # it reads BMP only
            if (width, height) == (640, 480) and kind not in TARGETS:
                these["one-shot"] = lambda src: [one_shot, src + ".one.vz"]
            if kind == 24:
                these["rastik -p"] = lambda src: [rastik, "-p", *words, src]
                if remap:
                    these["IM FS remap"] = remap
            times = {name: [] for name in these}
            cpu = {name: [] for name in these}
            memory = {name: peak_memory(command(source), folder) for name, command in these.items()}
            for round_ in range(runs + 1):  # round 0 is the warm-up
                for name, command in these.items():
                    elapsed, busy = wall_time(command(source))
                    if round_ > 0:
                        times[name].append(elapsed)
                        cpu[name].append(busy)
            medians = {name: statistics.median(t) for name, t in times.items()}
            title = label(width, height, kind)
            for name in these:
                if name == "rastik -p":
                    continue
                ratio = "" if name == "rastik" else f"{medians['rastik'] / medians[name]:.2f}"
                print(f"{title:<18}{name:<13}{medians[name] * 1000:>9.1f}"
                      f"{memory[name] / 1024:>10.1f}{ratio:>13}")
                title = ""
            if "rastik -p" in these:
                # On a machine shared with other work the wall time wanders
                # more than the CPU time, so both ratios are shown.
                busy = {name: statistics.median(cpu[name]) for name in ("rastik", "rastik -p")}
                print(f"{'':<18}{'rastik -p':<13}{medians['rastik -p'] * 1000:>9.1f}"
                      f"{memory['rastik -p'] / 1024:>10.1f}"
                      f"   -p / default {medians['rastik -p'] / medians['rastik']:.2f} wall, "
                      f"{busy['rastik -p'] / busy['rastik']:.2f} CPU (target at 4096x4096: at most 1.2)")
            if "IM FS remap" in these:
                print(f"{'':<18}{'IM FS remap':<13}{medians['IM FS remap'] * 1000:>9.1f}"
                      f"{memory['IM FS remap'] / 1024:>10.1f}"
                      f"   -p / IM FS remap {medians['rastik -p'] / medians['IM FS remap']:.2f} wall (target: at most 1)")
            checks = []
            if width == 4096 and "floor" in these:
                checks.append(f"rastik/floor {medians['rastik'] / medians['floor']:.2f} (at most 2)")
                if peers:
                    faster = min(medians[name] for name in peers)
                    checks.append(f"rastik/faster peer {medians['rastik'] / faster:.2f} (at most 0.25)")
            if "one-shot" in these:
                checks.append(f"rastik/one-shot {medians['rastik'] / medians['one-shot']:.2f} (at most 2)")
            if kind in TARGETS and peers:
                faster = min(medians[name] for name in peers)
                checks.append(f"rastik/faster peer {medians['rastik'] / faster:.2f} (at most {TARGETS[kind]})")
            checks.append(f"memory {memory['rastik'] / 1024:.1f} MiB (at most {MEMORY_TARGET_MIB})")
            print(f"{'':<18}targets: " + ", ".join(checks))
        if not (args.tiny or args.best_picture or args.formats or args.no_limits):
            limits(rastik, folder)
    finally:
        shutil.rmtree(folder)


def limits(rastik, folder):
    """Peak memory at 16384 x 16384, and the small files in every mode."""
    source = os.path.join(folder, "huge.bmp")
    sparse_bmp(source, 16384, 16384)
    print()
    print("16384x16384 24-bit (sparse file of zero pixels): peak MiB, one run each; "
          f"target at most {MEMORY_TARGET_MIB}")
    for mode in MODES[:2]:
        peak = peak_memory([rastik] + mode + [source], folder) / 1024
        print(f"  rastik {' '.join(mode):<22}{peak:>8.1f}")
    os.remove(source)
    print()
    print(f"small files: median and slowest of {MIN_RUNS} runs in ms / peak MiB in each mode; "
          f"target at most {SMALL_FILE_MS} ms and {SMALL_FILE_MIB} MiB")
    print(f"  {'file':<34}{'bytes':>6}  " + "".join(f"{' '.join(m) or 'default':>20}" for m in MODES))
    for name, data in small_files():
        source = os.path.join(folder, "small.bmp")
        with open(source, "wb") as f:
            f.write(data)
        cells = []
        for mode in MODES:
            command = [rastik] + mode + [source]
            spans = []
            while len(spans) < MIN_RUNS and None not in spans:
                spans.append(timed_with_limit(command, 10))
            if None in spans:
                cells.append("> 10 s")
                continue
            peak = peak_memory(command, folder, may_fail=True) / 1024
            cells.append(f"{statistics.median(spans) * 1000:.0f} {max(spans) * 1000:.0f} / {peak:.1f}")
        print(f"  {name:<34}{len(data):>6}  " + "".join(f"{c:>20}" for c in cells))
        os.remove(source)


if __name__ == "__main__":
    main()
