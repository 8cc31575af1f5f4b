#!/usr/bin/python3
"""Measures how much the VZ screens that rastik and its peers make look like
their source photos.

For every picture: the source is stretched to 256 x 192 with a box filter;
the screen is shown at 256 x 192 (each screen pixel a block 2 wide and 3
high, as the VZ shows it) in the measured colours of its colour set. Both
are turned into linear light, blurred with a Gaussian of sigma 1.5 (the
eye's averaging at viewing distance) and turned into CIELAB (D65). Two
numbers come out: dE, the mean CIE76 colour difference over all pixels
(lower is better: are the colours and tones right?), and SSIM, the
structural similarity of the two lightness planes (Gaussian window of sigma
1.5, C1 = (0.01 x 100)^2, C2 = (0.03 x 100)^2; higher is better: does the
picture's structure survive or drown in dither noise?).

The peers do the same 128 x 64 job with the same colours: ImageMagick
(`convert SRC -filter box -resize 128x64! -dither D -remap PAL OUT`, D each
of None, FloydSteinberg and Riemersma) and Pillow (box resize, then
quantize with Floyd-Steinberg dithering), each with either colour set. The
best peer of a picture is the one with the lowest dE.

The photos come from Debian packages, converted to 24-bit BMP first:
    sudo apt-get install --no-install-recommends python3-skimage \\
        python-matplotlib-data gnome-backgrounds desktop-base imagemagick python3-pil
Pictures whose package is missing are skipped with a note. The tuning set
is the one the new modes were tuned on; the held-out set was measured only
once they were done.

Usage: bench/quality.py [--rastik build/rastik] [--show]
  --show  the results of every picture, not only the summary
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench import real_program  # noqa: E402  (the speed benchmark's: a compiled program, not a wrapper)
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
GNOME = "/usr/share/backgrounds/gnome"
GRUB = "/usr/share/desktop-base/{}-theme/grub/grub-4x3.png"
MATPLOTLIB = "/usr/share/matplotlib/mpl-data/sample_data"
PLASMA = "/usr/share/plasma/look-and-feel/org.debian.desktop"

# (set, name, file, package). The tuning set is the one the picture modes
# were developed and tuned on; the held-out set was measured once, after
# they were done.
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
]

# The MC6847's colours as measured on hardware, codes 0 to 3 of each set.
COLOUR_SETS = [
    [(0x30, 0xD2, 0x00), (0xC1, 0xE5, 0x00), (0x4C, 0x3A, 0xB4), (0x9A, 0x32, 0x36)],
    [(0xBF, 0xC8, 0xAD), (0x41, 0xAF, 0x71), (0xC8, 0x4E, 0xF0), (0xD4, 0x7F, 0x00)],
]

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
    ("-p", ["-p"]),
]

SIGMA = 1.5
RADIUS = 5  # taps -5 .. 5 of the Gaussian


# --- the measure -----------------------------------------------------------

def gaussian_kernel():
    taps = np.arange(-RADIUS, RADIUS + 1, dtype=np.float64)
    kernel = np.exp(-taps * taps / (2 * SIGMA * SIGMA))
    return kernel / kernel.sum()


def blur(plane):
    """Separable Gaussian blur of a 2-D plane, mirrored at the edges (the
    edge pixel repeated: -1 is 0, -2 is 1)."""
    kernel = gaussian_kernel()
    padded = np.pad(plane, ((0, 0), (RADIUS, RADIUS)), mode="symmetric")
    rows = sum(kernel[i] * padded[:, i:i + plane.shape[1]] for i in range(2 * RADIUS + 1))
    padded = np.pad(rows, ((RADIUS, RADIUS), (0, 0)), mode="symmetric")
    return sum(kernel[i] * padded[i:i + plane.shape[0], :] for i in range(2 * RADIUS + 1))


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
    """The picture as the eye takes it in: linear light, blurred, in Lab."""
    linear = linear_light(srgb8)
    return lab(np.stack([blur(linear[..., c]) for c in range(3)], axis=-1))


def ssim(x, y):
    c1, c2 = (0.01 * 100) ** 2, (0.03 * 100) ** 2
    mx, my = blur(x), blur(y)
    vx, vy = blur(x * x) - mx * mx, blur(y * y) - my * my
    cxy = blur(x * y) - mx * my
    return float(np.mean((2 * mx * my + c1) * (2 * cxy + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2))))


def measure(reference_lab, codes, colour_set):
    """dE and SSIM of a 64 x 128 array of colour codes against the source."""
    palette = np.array(COLOUR_SETS[colour_set], dtype=np.uint8)
    shown = np.repeat(np.repeat(palette[codes], 3, axis=0), 2, axis=1)
    shown_lab = seen(shown)
    de = float(np.mean(np.sqrt(np.sum((shown_lab - reference_lab) ** 2, axis=-1))))
    return de, ssim(reference_lab[..., 0], shown_lab[..., 0])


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
    return codes_of(np.asarray(Image.open(out).convert("RGB")), colour_set)


def pillow(source, colour_set):
    palette = Image.new("P", (1, 1))
    flat = [v for colour in COLOUR_SETS[colour_set] for v in colour]
    palette.putpalette(flat + flat[:3] * 252)
    small = Image.open(source).convert("RGB").resize((128, 64), Image.Resampling.BOX)
    return np.asarray(small.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG))


def rastik(program, source, arguments, folder):
    """Codes and colour set of rastik's snapshot; the set comes from the
    loader's OR byte."""
    out = os.path.join(folder, "out.vz")
    subprocess.run([program, "-l"] + arguments + [source, out], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        data = f.read()
    colour_set = 1 if data[24 + 4] & 0x10 else 0
    screen = np.frombuffer(data[-2048:], dtype=np.uint8)
    codes = np.stack([(screen >> shift) & 3 for shift in (6, 4, 2, 0)], axis=-1).reshape(64, 128)
    return codes, colour_set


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


def measure_picture(path, tools, folder):
    source = source_bmp(path, folder)
    reference = np.asarray(Image.open(source).convert("RGB").resize((256, 192), Image.Resampling.BOX))
    reference_lab = seen(reference)
    results = {}
    for name, make in tools.items():
        codes, colour_set = make(source)
        results[name] = measure(reference_lab, codes, colour_set)
    return results


def peer_tools(folder):
    tools = {}
    palettes = palette_files(folder)
    convert = real_program("convert-im6.q16", "magick", "convert")
    version = subprocess.run([convert, "-version"], capture_output=True, text=True).stdout if convert else ""
    if "ImageMagick" in version:
        for colour_set in (0, 1):
            for dither in ("None", "FloydSteinberg", "Riemersma"):
                tools[f"IM {dither} c{colour_set}"] = (
                    lambda s, d=dither, c=colour_set: (imagemagick(convert, s, palettes[c], d, c, folder), c))
    else:
        print("quality: ImageMagick is not installed; going on without it")
    for colour_set in (0, 1):
        tools[f"Pillow FS c{colour_set}"] = lambda s, c=colour_set: (pillow(s, c), c)
    return tools


# --- the report ------------------------------------------------------------

def summary(group, rows, peers):
    """Mean dE and SSIM of the best peer, every peer and every rastik mode."""
    print(f"\n{group} set, {len(rows)} pictures: mean over the pictures")
    print(f"{'':<22}{'dE':>8}{'SSIM':>8}{'dE / best peer':>16}")
    best = [min((r[p] for p in peers), key=lambda m: m[0]) for r in rows.values()]
    best_de = np.mean([b[0] for b in best])
    print(f"{'best peer':<22}{best_de:>8.2f}{np.mean([b[1] for b in best]):>8.3f}{1:>16.2f}")
    for name in next(iter(rows.values())):
        de = np.mean([r[name][0] for r in rows.values()])
        s = np.mean([r[name][1] for r in rows.values()])
        print(f"{name:<22}{de:>8.2f}{s:>8.3f}{de / best_de:>16.2f}")
    worse = [picture for picture, r, b in zip(rows, rows.values(), best) if r["rastik -p"][0] > b[0]]
    print(f"pictures where rastik -p has a higher dE than the best peer: {', '.join(worse) or 'none'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rastik", default=os.path.join(HERE, "..", "build", "rastik"))
    parser.add_argument("--show", action="store_true")
    args = parser.parse_args()
    program = os.path.abspath(args.rastik)
    if not os.access(program, os.X_OK):
        sys.exit(f"quality: no rastik at {program}; build it first")

    folder = tempfile.mkdtemp(prefix="rastik-quality-")
    try:
        tools = peer_tools(folder)
        peers = list(tools)
        for name, arguments in RASTIK_MODES:
            tools[f"rastik {name}"] = lambda s, a=arguments: rastik(program, s, a, folder)
        groups = {}
        for group, name, path, package in PICTURES:
            if not os.path.exists(path):
                print(f"quality: {name} skipped: {path} is missing (apt-get install {package})")
                continue
            results = measure_picture(path, tools, folder)
            groups.setdefault(group, {})[name] = results
            if args.show:
                print(f"\n{name} ({group})")
                for tool, (de, s) in results.items():
                    print(f"  {tool:<22}{de:>8.2f}{s:>8.3f}")
        for group, rows in groups.items():
            summary(group, rows, peers)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
