#!/usr/bin/python3
"""Measures how much the VZ screens that rastik and its peers make look like
their source photos, at four viewing distances.

For every picture: the source is stretched to 256 x 192 with a box filter;
the screen is shown at 256 x 192 (each graphics pixel a block 2 wide and 3
high, each text-screen block 4 wide and 6 high, as the VZ shows them) in the
measured colours. Both are turned into linear light, blurred with a Gaussian
of sigma 0.8, 1.5, 2.5 and 4.0 units (from close up to across the room) and
turned into CIELAB (D65). At each distance four numbers come out:
  dE76     the mean CIE76 colour difference over all pixels (lower is better)
  dE00     the mean CIEDE2000 difference (lower is better)
  SSIM     the structural similarity of the two lightness planes (Gaussian
           window of sigma 1.5, C1 = (0.01 x 100)^2, C2 = (0.03 x 100)^2;
           higher is better: does the structure survive the dither noise?)
  contrast the standard deviation of the screen's blurred lightness over the
           source's (1 keeps the picture's contrast; a washed-out screen is
           lower)

The peers do the same 128 x 64 job with the same colours: ImageMagick
(`convert SRC -filter box -resize 128x64! -dither D -remap PAL OUT`, D each
of None, FloydSteinberg and Riemersma) and Pillow (box resize, then
quantize with Floyd-Steinberg dithering), each with either colour set: the
classic eight. image-q (bench/imageq/remap.mjs under node, set up by
bench/imageq/setup) adds 242: Pillow's box-reduced picture remapped to
either set's four colours by each of its 11 quantizers (9 error-diffusion
kernels, nearest colour, Riemersma) under each of its 11 colour distances,
named imageq-cSET-QUANTIZER-DISTANCE; without node or image-q the run goes
on with the eight. At each distance the best peer of a picture on a colour
difference is the lowest of the peers on it; the chosen peer, whose SSIM
and contrast -p is held against, is the one with the lowest dE76 there.
The summary sums image-q up by its best screens instead of listing them.

The photos come from Debian packages, converted to 24-bit BMP first:
    sudo apt-get install --no-install-recommends python3-skimage \\
        python-matplotlib-data gnome-backgrounds desktop-base imagemagick python3-pil \\
        lomiri-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 mate-backgrounds ukui-wallpapers \\
        plasma-workspace-wallpapers
Pictures whose package is missing are skipped with a note. The tuning set
is the one the picture modes were tuned on; the held-out set was measured
once after the first picture modes were done, the fresh set once after the
text screen and the measures at four distances were done. After that all
three were tuned on (the choice by CIEDE2000), and the final set was
measured once, at the end: Plasma's four darkest wallpapers by mean
lightness and eight of the others drawn at random (Python's
random.Random(2026).sample of the rest, in name order).

The blind sets (bench/blind.py's held-out pictures, "blind" to "blind4")
are measured only when asked for (--sets blind,blind2,blind3,blind4).

Usage: bench/quality.py [--rastik build/rastik] [--show] [--sets tuning,held-out,fresh,final]
                        [--modes "-p,-t"] [--peers all|classic]
  --show   the results of every picture, not only the summary
  --sets   only these sets of pictures
  --modes  only these rastik modes (by the names in RASTIK_MODES)
  --peers  classic: only the eight peers of ImageMagick and Pillow
"""
import argparse
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from skimage.color import deltaE_ciede2000

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGEQ = os.path.join(HERE, "imageq")
sys.path.insert(0, HERE)
from bench import real_program  # noqa: E402  (the speed benchmark's: a compiled program, not a wrapper)
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
GNOME = "/usr/share/backgrounds/gnome"
GRUB = "/usr/share/desktop-base/{}-theme/grub/grub-4x3.png"
MATPLOTLIB = "/usr/share/matplotlib/mpl-data/sample_data"
PLASMA = "/usr/share/plasma/look-and-feel/org.debian.desktop"
BACKGROUNDS = "/usr/share/backgrounds"
MATE = "/usr/share/backgrounds/mate"
PLASMA_WALLPAPERS = "/usr/share/wallpapers/{}/contents/images/{}"

# (set, name, file, package). The tuning set is the one the picture modes
# were developed and tuned on; the held-out set was measured once, after
# they were done; the fresh set (four of its twelve dark: a night city, dark
# illustrations) once, after the text screen and the eye at four distances;
# the final set (four of its twelve dark) once, after the choice by
# CIEDE2000, which was tuned on all three others.
PICTURES = [
    ("tuning", "astronaut", f"{SKIMAGE}/astronaut.png", "python3-skimage"),
    ("tuning", "cat", f"{SKIMAGE}/chelsea.png", "python3-skimage"),
    ("tuning", "coffee", f"{SKIMAGE}/coffee.png", "python3-skimage"),
    ("tuning", "motorcycle", f"{SKIMAGE}/motorcycle_left.png", "python3-skimage"),
    ("tuning", "camera", f"{SKIMAGE}/camera.png", "python3-skimage"),
    ("tuning", "adwaita", f"{GNOME}/adwaita-l.webp", "gnome-backgrounds"),
    ("tuning", "truchet", f"{GNOME}/truchet-l.webp", "gnome-backgrounds"),
    ("tuning", "grace hopper", f"{MATPLOTLIB}/grace_hopper.jpg", "python-matplotlib-data"),
    ("tuning", "rocket", f"{SKIMAGE}/rocket.jpg", "python3-skimage"),
    ("tuning", "retina", f"{SKIMAGE}/retina.jpg", "python3-skimage"),
    ("tuning", "ihc", f"{SKIMAGE}/ihc.png", "python3-skimage"),
    ("tuning", "coins", f"{SKIMAGE}/coins.png", "python3-skimage"),
    ("tuning", "moon", f"{SKIMAGE}/moon.png", "python3-skimage"),
    ("tuning", "logo", f"{SKIMAGE}/logo.png", "python3-skimage"),
    ("tuning", "colour wheel", f"{SKIMAGE}/color.png", "python3-skimage"),
    ("tuning", "softwaves", GRUB.format("softwaves"), "desktop-base"),
    ("tuning", "licorice", f"{GNOME}/licorice-l.webp", "gnome-backgrounds"),
    ("held-out", "hubble", f"{SKIMAGE}/hubble_deep_field.jpg", "python3-skimage"),
    ("held-out", "clock", f"{SKIMAGE}/clock_motion.png", "python3-skimage"),
    ("held-out", "cell", f"{SKIMAGE}/cell.png", "python3-skimage"),
    ("held-out", "brick", f"{SKIMAGE}/brick.png", "python3-skimage"),
    ("held-out", "wood", f"{GNOME}/wood-l.webp", "gnome-backgrounds"),
    ("held-out", "pixels", f"{GNOME}/pixels-l.webp", "gnome-backgrounds"),
    ("held-out", "grid", f"{GNOME}/grid-l.webp", "gnome-backgrounds"),
    ("held-out", "symbolic", f"{GNOME}/symbolic-l.webp", "gnome-backgrounds"),
    ("held-out", "adwaita dark", f"{GNOME}/adwaita-d.webp", "gnome-backgrounds"),
    ("held-out", "emerald", GRUB.format("emerald"), "desktop-base"),
    ("held-out", "lines", GRUB.format("lines"), "desktop-base"),
    ("held-out", "joy", GRUB.format("joy"), "desktop-base"),
    ("held-out", "spacefun", GRUB.format("spacefun"), "desktop-base"),
    ("held-out", "present", f"{MATPLOTLIB}/Minduka_Present_Blue_Pack.png", "python-matplotlib-data"),
    ("held-out", "desktop", f"{PLASMA}/contents/previews/fullscreenpreview.jpg", "desktop-base"),
    ("fresh", "city", f"{BACKGROUNDS}/city.png", "ukui-wallpapers"),
    ("fresh", "mouse", f"{BACKGROUNDS}/the-mouse.jpg", "ukui-wallpapers"),
    ("fresh", "kylin", f"{BACKGROUNDS}/focal-ubuntukylin.png", "ukui-wallpapers"),
    ("fresh", "goldfish", f"{BACKGROUNDS}/goldfish.png", "ukui-wallpapers"),
    ("fresh", "seeding", f"{BACKGROUNDS}/seeding_by_Clements_Engelhardt.jpg", "lomiri-wallpapers-16.04"),
    ("fresh", "dragonfly", f"{BACKGROUNDS}/Dragonfly_by_Bolly.jpg", "lomiri-wallpapers-16.04"),
    ("fresh", "sea", f"{BACKGROUNDS}/Infinite-Sea_by_Aury88.jpg", "lomiri-wallpapers-20.04"),
    ("fresh", "kleiber", f"{BACKGROUNDS}/Kleiber_by_Lukas_Baubkus.jpg", "lomiri-wallpapers-20.04"),
    ("fresh", "paints", f"{BACKGROUNDS}/Painting-Colors_by__herobrine7gamer.jpg", "lomiri-wallpapers-20.04"),
    ("fresh", "ladybird", f"{MATE}/nature/LadyBird.jpg", "mate-backgrounds"),
    ("fresh", "storm", f"{MATE}/nature/Storm.jpg", "mate-backgrounds"),
    ("fresh", "elephants", f"{MATE}/abstract/Elephants.jpg", "mate-backgrounds"),
    ("final", "milky way", PLASMA_WALLPAPERS.format("MilkyWay", "5120x2880.png"), "plasma-workspace-wallpapers"),
    ("final", "path", PLASMA_WALLPAPERS.format("Path", "2560x1600.jpg"), "plasma-workspace-wallpapers"),
    ("final", "one stands out", PLASMA_WALLPAPERS.format("OneStandsOut", "2560x1600.jpg"),
     "plasma-workspace-wallpapers"),
    ("final", "elarun", PLASMA_WALLPAPERS.format("Elarun", "2560x1600.png"), "plasma-workspace-wallpapers"),
    ("final", "flow", PLASMA_WALLPAPERS.format("Flow", "5120x2880.jpg"), "plasma-workspace-wallpapers"),
    ("final", "flying konqui", PLASMA_WALLPAPERS.format("FlyingKonqui", "2560x1600.png"),
     "plasma-workspace-wallpapers"),
    ("final", "ice cold", PLASMA_WALLPAPERS.format("IceCold", "5120x2880.png"), "plasma-workspace-wallpapers"),
    ("final", "kay", PLASMA_WALLPAPERS.format("Kay", "5120x2880.png"), "plasma-workspace-wallpapers"),
    ("final", "opal", PLASMA_WALLPAPERS.format("Opal", "3840x2160.png"), "plasma-workspace-wallpapers"),
    ("final", "patak", PLASMA_WALLPAPERS.format("Patak", "5120x2880.png"), "plasma-workspace-wallpapers"),
    ("final", "safe landing", PLASMA_WALLPAPERS.format("SafeLanding", "5120x2880.jpg"),
     "plasma-workspace-wallpapers"),
    ("final", "summer 1am", PLASMA_WALLPAPERS.format("summer_1am", "2560x1600.jpg"), "plasma-workspace-wallpapers"),
]

# The blind set (bench/blind.py's held-out pictures): twelve of the eighteen
# Plasma wallpapers that no set above holds, drawn in name order by
# random.Random(2027).sample before any was converted; each at its largest
# landscape size.
PLASMA_UNUSED = ["Altai", "Autumn", "BytheWater", "Canopee", "Cascade", "Cluster", "ColdRipple", "ColorfulCups",
                 "DarkestHour", "EveningGlow", "FallenLeaf", "Grey", "Honeywave", "Kite", "Kokkini", "PastelHills",
                 "Shell", "Volna"]


def largest_wallpaper(name):
    folder = PLASMA_WALLPAPERS.format(name, "")
    sizes = [f for f in os.listdir(folder) if f.split("x")[0].isdigit()] if os.path.isdir(folder) else []
    landscape = [f for f in sizes if int(f.split("x")[0]) >= int(f.split("x")[1].split(".")[0])]
    return os.path.join(folder, max(landscape, key=lambda f: int(f.split("x")[0])) if landscape else "missing")


PICTURES += [("blind", name, largest_wallpaper(name), "plasma-workspace-wallpapers")
             for name in random.Random(2027).sample(PLASMA_UNUSED, 12)]

# The second blind set, for a count of 24 with the first: the six Plasma
# wallpapers the first left, and six of MATE's nature photos that no set
# holds, drawn in name order by random.Random(2028).sample, both chosen
# before any was converted.
MATE_NATURE_UNUSED = ["Aqua", "Blinds", "Dune", "FreshFlower", "Garden", "GreenMeadow", "RainDrops", "TwoWings",
                      "Wood", "YellowFlower"]
PICTURES += [("blind2", name, largest_wallpaper(name), "plasma-workspace-wallpapers")
             for name in sorted(set(PLASMA_UNUSED) - {p[1] for p in PICTURES if p[0] == "blind"})]
PICTURES += [("blind2", name, f"{MATE}/nature/{name}.jpg", "mate-backgrounds")
             for name in random.Random(2028).sample(MATE_NATURE_UNUSED, 6)]

# The third blind set, for judging a change once more after both others were
# used: twelve of the 28 wallpapers of UKUI, Lomiri and MATE's nature photos
# that no set holds, drawn in name order by random.Random(2029).sample
# before any was converted.
UNUSED_WALLPAPERS = {
    "ukui-wallpapers": ["2004default.jpg", "calla.png", "desert.png", "firstgeneration.jpg", "fluent-color.png",
                        "rhythm.jpg", "rollpaper.png", "string.jpg"],
    "lomiri-wallpapers": ["lomiri-default-background.png", "warty-final-ubuntu.png"],
    "lomiri-wallpapers-16.04": ["Bridge_by_Sander_Klootwijk.jpg", "Picture_0B_by_freespace.jpg",
                                "Picture_1A_by_freespace.jpg", "Wine_by_Jakkub_Mede.jpg",
                                "aitzgorri_by_Aitzol_Berasategi.jpg", "analogpattern_by_Peter_Nerlich.jpg",
                                "free_by_Peter_Nerlich.jpg", "friends_by_Aitzol_Berasategi.jpg",
                                "greentock_by_Peter_Nerlich.jpg", "life_by_Aitzol_Berasategi.jpg",
                                "picosdeeuropa_by_Aitzol_Berasategi.jpg", "sunset_by_Aitzol_Berasategi.jpg",
                                "umang_by_Abhishek_Mudgal.jpg"],
    "lomiri-wallpapers-20.04": ["Fossa_by_Jasper_Roks.jpg"],
    "mate-backgrounds": ["mate/nature/Blinds.jpg", "mate/nature/FreshFlower.jpg", "mate/nature/Garden.jpg",
                         "mate/nature/TwoWings.jpg"],
}
_unused = sorted((f, package) for package, files in UNUSED_WALLPAPERS.items() for f in files)
PICTURES += [("blind3", os.path.splitext(os.path.basename(f))[0].split("_by_")[0], f"{BACKGROUNDS}/{f}", package)
             for f, package in random.Random(2029).sample(_unused, 12)]

# The fourth blind set, for the change made after the third was measured:
# twelve of the sixteen wallpapers the third left, drawn in name order by
# random.Random(2030).sample before any was converted.
_drawn = {p[2] for p in PICTURES if p[0] == "blind3"}
_left = [(f, package) for f, package in _unused if f"{BACKGROUNDS}/{f}" not in _drawn]
PICTURES += [("blind4", os.path.splitext(os.path.basename(f))[0].split("_by_")[0], f"{BACKGROUNDS}/{f}", package)
             for f, package in random.Random(2030).sample(_left, 12)]

# The MC6847's colours as measured on hardware, codes 0 to 3 of each set.
COLOUR_SETS = [
    [(0x30, 0xD2, 0x00), (0xC1, 0xE5, 0x00), (0x4C, 0x3A, 0xB4), (0x9A, 0x32, 0x36)],
    [(0xBF, 0xC8, 0xAD), (0x41, 0xAF, 0x71), (0xC8, 0x4E, 0xF0), (0xD4, 0x7F, 0x00)],
]

# The text screen's colours: the eight block colours, then the MC6847's
# black of the dark blocks.
TEXT_COLOURS = COLOUR_SETS[0] + COLOUR_SETS[1] + [(0x1A, 0x1E, 0x10)]

RASTIK_MODES = [
    ("default", []),
    ("-c0 -dnone", ["-c0", "-dnone"]),
    ("-c0 -dordered", ["-c0", "-dordered"]),
    ("-c0 -ddiffuse", ["-c0", "-ddiffuse"]),
    ("-c0 -dsearch", ["-c0", "-dsearch"]),
    ("-c1 -dnone", ["-c1", "-dnone"]),
    ("-c1 -dordered", ["-c1", "-dordered"]),
    ("-c1 -ddiffuse", ["-c1", "-ddiffuse"]),
    ("-c1 -dsearch", ["-c1", "-dsearch"]),
    ("-t", ["-t"]),
    ("-p", ["-p"]),
]

SIGMAS = (0.8, 1.5, 2.5, 4.0)
SSIM_SIGMA = 1.5
MEASURES = ("dE76", "dE00", "SSIM", "contrast")


# --- the measure -----------------------------------------------------------

def gaussian_kernel(sigma):
    radius = int(np.ceil(3 * sigma))
    taps = np.arange(-radius, radius + 1, dtype=np.float64)
    kernel = np.exp(-taps * taps / (2 * sigma * sigma))
    return kernel / kernel.sum()


def blur(plane, sigma):
    """Separable Gaussian blur of a 2-D plane, mirrored at the edges (the
    edge pixel repeated: -1 is 0, -2 is 1)."""
    kernel = gaussian_kernel(sigma)
    radius = len(kernel) // 2
    padded = np.pad(plane, ((0, 0), (radius, radius)), mode="symmetric")
    rows = sum(kernel[i] * padded[:, i:i + plane.shape[1]] for i in range(2 * radius + 1))
    padded = np.pad(rows, ((radius, radius), (0, 0)), mode="symmetric")
    return sum(kernel[i] * padded[i:i + plane.shape[0], :] for i in range(2 * radius + 1))


def linear_light(srgb8):
    c = srgb8.astype(np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def lab(linear):
    m = np.array([[0.4124564, 0.3575761, 0.1804375],
                  [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = linear @ m.T / np.array([0.95047, 1.0, 1.08883])
    d = 6.0 / 29.0
    f = np.where(xyz > d ** 3, np.cbrt(np.maximum(xyz, d ** 3)), xyz / (3 * d * d) + 4.0 / 29.0)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]),
                     200 * (f[..., 1] - f[..., 2])], axis=-1)


def seen(srgb8):
    """The picture as the eye takes it in at each distance: linear light,
    blurred, in Lab."""
    linear = linear_light(srgb8)
    return {sigma: lab(np.stack([blur(linear[..., c], sigma) for c in range(3)], axis=-1)) for sigma in SIGMAS}


def ssim(x, y):
    c1, c2 = (0.01 * 100) ** 2, (0.03 * 100) ** 2
    mx, my = blur(x, SSIM_SIGMA), blur(y, SSIM_SIGMA)
    vx, vy = blur(x * x, SSIM_SIGMA) - mx * mx, blur(y * y, SSIM_SIGMA) - my * my
    cxy = blur(x * y, SSIM_SIGMA) - mx * my
    return float(np.mean((2 * mx * my + c1) * (2 * cxy + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2))))


def measure(reference, shown):
    """The four measures at each distance of a 192 x 256 x 3 picture of
    the screen against the source seen."""
    shown_seen = seen(shown)
    results = {}
    for sigma in SIGMAS:
        ref, got = reference[sigma], shown_seen[sigma]
        de76 = float(np.mean(np.sqrt(np.sum((got - ref) ** 2, axis=-1))))
        de00 = float(np.mean(deltaE_ciede2000(ref, got)))
        spread = float(np.std(ref[..., 0]))
        contrast = float(np.std(got[..., 0])) / spread if spread > 0 else 1.0
        results[sigma] = {"dE76": de76, "dE00": de00, "SSIM": ssim(ref[..., 0], got[..., 0]),
                          "contrast": contrast}
    return results


def graphics_picture(codes, colour_set):
    """The 192 x 256 picture of a 64 x 128 array of colour codes."""
    palette = np.array(COLOUR_SETS[colour_set], dtype=np.uint8)
    return np.repeat(np.repeat(palette[codes], 3, axis=0), 2, axis=1)


def text_picture(cells):
    """The 192 x 256 picture of the text screen's 512 bytes: each block 4 x 6."""
    cells = np.frombuffer(bytes(cells), dtype=np.uint8).reshape(16, 32)
    colour = (cells >> 4) & 7
    blocks = np.zeros((32, 64), dtype=np.int64)
    for y in range(2):
        for x in range(2):
            lit = (cells >> (3 - 2 * y - x)) & 1
            blocks[y::2, x::2] = np.where(lit == 1, colour, 8)
    blocks = np.where(np.repeat(np.repeat(cells, 2, axis=0), 2, axis=1) & 0x80, blocks, 0)
    palette = np.array(TEXT_COLOURS, dtype=np.uint8)
    return np.repeat(np.repeat(palette[blocks], 6, axis=0), 4, axis=1)


# --- the tools -------------------------------------------------------------

def codes_of(rgb, colour_set):
    """The colour codes of a 64 x 128 picture in a set's colours."""
    palette = np.array(COLOUR_SETS[colour_set], dtype=np.int64)
    distance = ((rgb.astype(np.int64)[:, :, None, :] - palette[None, None]) ** 2).sum(axis=-1)
    return distance.argmin(axis=-1)


def palette_files(folder):
    names = []
    for index, colours in enumerate(COLOUR_SETS):
        name = os.path.join(folder, f"set{index}.ppm")
        with open(name, "wb") as f:
            f.write(b"P6\n4 1\n255\n" + bytes(v for colour in colours for v in colour))
        names.append(name)
    return names


def imagemagick(convert, source, palette, dither, colour_set, folder):
    out = os.path.join(folder, "im.ppm")
    subprocess.run([convert, source, "-filter", "box", "-resize", "128x64!", "-dither", dither,
                    "-remap", palette, out], check=True)
    return graphics_picture(codes_of(np.asarray(Image.open(out).convert("RGB")), colour_set), colour_set)


def box_reduced(source):
    """The picture box-resized to 128 x 64, as Pillow's and image-q's peers take it."""
    return Image.open(source).convert("RGB").resize((128, 64), Image.Resampling.BOX)


def pillow(source, colour_set):
    palette = Image.new("P", (1, 1))
    flat = [v for colour in COLOUR_SETS[colour_set] for v in colour]
    palette.putpalette(flat + flat[:3] * 252)
    small = box_reduced(source)
    return graphics_picture(np.asarray(small.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG)),
                            colour_set)


def imageq_tools():
    """image-q's screens (bench/imageq/remap.mjs): the box-reduced picture
    remapped to either set by each of its quantizers under each of its
    colour distances, all of a picture's screens from one run of node. None
    when node or image-q is missing."""
    node = shutil.which("node")
    if not node:
        print("quality: node is not installed; going on without image-q")
        return None
    listed = subprocess.run([node, "remap.mjs", "--list"], cwd=IMAGEQ, capture_output=True, text=True)
    if listed.returncode != 0:
        print("quality: image-q is not set up (run bench/imageq/setup); going on without it")
        return None
    names = listed.stdout.split()
    made = {}

    def screens(source):
        # The source file is written anew for each picture: its stamp tells them apart.
        stamp = os.stat(source)
        key = (source, stamp.st_ino, stamp.st_size, stamp.st_mtime_ns)
        if made.get("key") != key:
            sets = [",".join(f"{r:02x}{g:02x}{b:02x}" for r, g, b in colours) for colours in COLOUR_SETS]
            run = subprocess.run([node, "remap.mjs", "128", "64"] + sets, cwd=IMAGEQ,
                                 input=box_reduced(source).tobytes(), capture_output=True)
            size = len(COLOUR_SETS) * len(names) * 64 * 128
            if run.returncode != 0 or len(run.stdout) != size:
                raise RuntimeError(f"remap.mjs gave {len(run.stdout)} bytes, not {size}: "
                                   f"{run.stderr.decode(errors='replace').strip()}")
            made["key"] = key
            made["codes"] = np.frombuffer(run.stdout, dtype=np.uint8).reshape(len(COLOUR_SETS), len(names), 64, 128)
        return made["codes"]

    return {f"imageq-c{c}-{name}": lambda s, c=c, i=i: (graphics_picture(screens(s)[c, i], c), f"c{c}")
            for c in range(len(COLOUR_SETS)) for i, name in enumerate(names)}


def rastik(program, source, arguments, folder):
    """The picture of rastik's snapshot: a graphics screen in the set its
    loader selects (the OR byte of the old loader or of the new), or a text
    screen (536 or 561 bytes)."""
    out = os.path.join(folder, "out.vz")
    subprocess.run([program, "-l"] + arguments + [source, out], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        data = f.read()
    if len(data) in (536, 561):
        return text_picture(data[-512:]), "text"
    loader = data[24:49]
    operand = loader[4] if loader[3] == 0xF6 else loader[7]
    colour_set = 1 if operand & 0x10 else 0
    screen = np.frombuffer(data[-2048:], dtype=np.uint8)
    codes = np.stack([(screen >> shift) & 3 for shift in (6, 4, 2, 0)], axis=-1).reshape(64, 128)
    return graphics_picture(codes, colour_set), f"c{colour_set}"


def source_bmp(path, folder):
    """The picture as a 24-bit BMP (transparent parts on white)."""
    picture = Image.open(path)
    if picture.mode in ("RGBA", "LA", "P"):
        picture = picture.convert("RGBA")
        flat = Image.new("RGB", picture.size, (255, 255, 255))
        flat.paste(picture, mask=picture.split()[3])
        picture = flat
    out = os.path.join(folder, "source.bmp")
    picture.convert("RGB").save(out, "BMP")
    return out


# The source seen, in each process that measures screens against it.
_reference = {}


def _keep_reference(reference):
    _reference["seen"] = reference


def _measure_seen(shown):
    return measure(_reference["seen"], shown)


def measure_all(reference, shown):
    """The measures of many pictures of screens (by name) against the same
    source seen. Identical screens (many of image-q's) are measured once,
    the others in parallel."""
    keys = {name: picture.tobytes() for name, picture in shown.items()}
    distinct = {}
    for name, key in keys.items():
        distinct.setdefault(key, shown[name])
    workers = min(len(distinct), len(os.sched_getaffinity(0)))
    with multiprocessing.get_context("fork").Pool(workers, _keep_reference, (reference,)) as pool:
        measured = dict(zip(distinct, pool.map(_measure_seen, distinct.values())))
    return {name: measured[key] for name, key in keys.items()}


def measure_picture(path, tools, folder):
    """Every tool's measures on one picture, and the kind of screen each made."""
    source = source_bmp(path, folder)
    reference = seen(np.asarray(Image.open(source).convert("RGB").resize((256, 192), Image.Resampling.BOX)))
    shown, screens = {}, {}
    for name, make in tools.items():
        shown[name], screens[name] = make(source)
    return measure_all(reference, shown), screens


def peer_tools(folder, peers="all"):
    """The peers' screens by name: the classic eight (ImageMagick's and
    Pillow's), and with peers "all" image-q's too."""
    tools = {}
    palettes = palette_files(folder)
    convert = real_program("convert-im6.q16", "magick", "convert")
    version = subprocess.run([convert, "-version"], capture_output=True, text=True).stdout if convert else ""
    if "ImageMagick" in version:
        for colour_set in (0, 1):
            for dither in ("None", "FloydSteinberg", "Riemersma"):
                tools[f"IM {dither} c{colour_set}"] = (
                    lambda s, d=dither, c=colour_set: (imagemagick(convert, s, palettes[c], d, c, folder), f"c{c}"))
    else:
        print("quality: ImageMagick is not installed; going on without it")
    for colour_set in (0, 1):
        tools[f"Pillow FS c{colour_set}"] = lambda s, c=colour_set: (pillow(s, c), f"c{c}")
    if peers == "all":
        tools.update(imageq_tools() or {})
    return tools


# --- the report ------------------------------------------------------------

def mean(values):
    return float(np.mean(list(values)))


def means_line(label, rows, tool, sigma):
    values = [mean(rows[p][tool][sigma][m] for p in rows) for m in MEASURES]
    return f"{label:<22}{values[0]:>10.2f}{values[1]:>10.2f}{values[2]:>10.3f}{values[3]:>10.3f}"


def best_line(label, rows, among, sigma, note):
    """The lowest colour differences among some screens, picture by
    picture, and the SSIM and contrast of the one with the lowest dE76: their
    means, and that choice for each picture."""
    pictures = list(rows)
    chosen = {p: min(among, key=lambda t: rows[p][t][sigma]["dE76"]) for p in pictures}
    best = {m: mean(min(rows[p][t][sigma][m] for t in among) for p in pictures) for m in ("dE76", "dE00")}
    line = f"{label:<22}{best['dE76']:>10.2f}{best['dE00']:>10.2f}"
    line += f"{mean(rows[p][chosen[p]][sigma]['SSIM'] for p in pictures):>10.3f}"
    line += f"{mean(rows[p][chosen[p]][sigma]['contrast'] for p in pictures):>10.3f}"
    print(line + note)
    return best, chosen


def summary(group, rows, peers, screens):
    """At each distance: every tool's means, then -p against the peers.
    image-q's screens, too many to list, are summed up by their best ones."""
    pictures = list(rows)
    tools = [t for t in rows[pictures[0]] if not t.startswith("imageq-")]
    imageq = [t for t in peers if t.startswith("imageq-")]
    print(f"\n{group} set, {len(rows)} pictures: means over the pictures")
    for sigma in SIGMAS:
        print(f"\nsigma {sigma}")
        print(f"{'':<22}" + "".join(f"{m:>10}" for m in MEASURES))
        best, chosen = best_line("best peer", rows, peers, sigma, "   (the chosen peer's SSIM and contrast)")
        if imageq:
            best_line("best image-q", rows, imageq, sigma, "   (its chosen screen's SSIM and contrast)")
            top = min(imageq, key=lambda t: mean(rows[p][t][sigma]["dE00"] for p in pictures))
            print(means_line("image-q lowest dE00", rows, top, sigma) + f"   ({top})")
        for tool in tools:
            print(means_line(tool, rows, tool, sigma))
        if imageq:
            counts = {}
            for p in pictures:
                counts[chosen[p]] = counts.get(chosen[p], 0) + 1
            print("chosen peers: " + ", ".join(f"{t} on {n}" for t, n in
                                                sorted(counts.items(), key=lambda item: (-item[1], item[0]))))
        if "rastik -p" not in tools:
            continue
        mine = {m: mean(rows[p]["rastik -p"][sigma][m] for p in pictures) for m in MEASURES}
        peer_ssim = mean(rows[p][chosen[p]][sigma]["SSIM"] for p in pictures)
        peer_contrast = mean(rows[p][chosen[p]][sigma]["contrast"] for p in pictures)
        wins = sum(rows[p]["rastik -p"][sigma]["SSIM"] > rows[p][chosen[p]][sigma]["SSIM"] for p in pictures)
        print(f"-p / best peer: dE76 {mine['dE76'] / best['dE76']:.2f}, dE00 {mine['dE00'] / best['dE00']:.2f}; "
              f"SSIM {mine['SSIM'] - peer_ssim:+.3f} against the chosen peer, higher on {wins} of {len(pictures)}; "
              f"contrast {mine['contrast']:.3f} against {peer_contrast:.3f}")
    if "rastik -p" in tools:
        kinds = {}
        for p in pictures:
            kinds.setdefault(screens[p]["rastik -p"], []).append(p)
        print("\n-p's screens: " + "; ".join(f"{kind}: {', '.join(names)}" for kind, names in sorted(kinds.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rastik", default=os.path.join(HERE, "..", "build", "rastik"))
    parser.add_argument("--show", action="store_true")
    parser.add_argument("--sets", default="tuning,held-out,fresh,final")
    parser.add_argument("--modes", default=",".join(name for name, _ in RASTIK_MODES))
    parser.add_argument("--peers", default="all", choices=("all", "classic"))
    args = parser.parse_args()
    program = os.path.abspath(args.rastik)
    if not os.access(program, os.X_OK):
        sys.exit(f"quality: no rastik at {program}; build it first")
    sets = args.sets.split(",")
    modes = args.modes.split(",")

    folder = tempfile.mkdtemp(prefix="rastik-quality-")
    try:
        tools = peer_tools(folder, args.peers)
        peers = list(tools)
        for name, arguments in RASTIK_MODES:
            if name in modes:
                tools[f"rastik {name}"] = lambda s, a=arguments: rastik(program, s, a, folder)
        groups, kinds = {}, {}
        for group, name, path, package in PICTURES:
            if group not in sets:
                continue
            if not os.path.exists(path):
                print(f"quality: {name} skipped: {path} is missing (apt-get install {package})")
                continue
            results, screens = measure_picture(path, tools, folder)
            groups.setdefault(group, {})[name] = results
            kinds.setdefault(group, {})[name] = screens
            if args.show:
                print(f"\n{name} ({group})")
                width = max(22, max(len(tool) + 1 for tool in results))
                for tool, by_sigma in results.items():
                    print(f"  {tool:<{width}}{screens[tool]:>5}" + "".join(
                        f"  {by_sigma[s]['dE76']:6.2f} {by_sigma[s]['dE00']:6.2f} {by_sigma[s]['SSIM']:5.3f} "
                        f"{by_sigma[s]['contrast']:5.3f}" for s in SIGMAS))
        for group, rows in groups.items():
            summary(group, rows, peers, kinds[group])
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
