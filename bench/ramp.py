#!/usr/bin/python3
"""The lightness order of every picture mode on a black-to-white ramp.

Writes a 256 x 192 ramp (sRGB value rising left to right), converts it in
every graphics mode and -p, and prints per mode the colours used and the
L* of the mean linear colour the screen shows in each of eight bands across,
beside the source's. Targets: at least three colours, no band darker than
the one before it, a rise of at least 2 L* on five of the seven steps.

Usage: bench/ramp.py [--rastik build/rastik]
"""
import argparse
import os
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from quality import RASTIK_MODES, lab, linear_light, rastik  # noqa: E402

BANDS = 8


def band_lightness(picture):
    """L* of the mean linear colour of each of the eight bands across."""
    linear = linear_light(picture)
    width = picture.shape[1]
    return [float(lab(linear[:, b * width // BANDS:(b + 1) * width // BANDS].reshape(-1, 3).mean(axis=0))[0])
            for b in range(BANDS)]


def ramp():
    row = np.round(np.linspace(0, 255, 256)).astype(np.uint8)
    return np.repeat(np.repeat(row[None, :, None], 192, axis=0), 3, axis=2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rastik", default=os.path.join(HERE, "..", "build", "rastik"))
    args = parser.parse_args()
    program = os.path.abspath(args.rastik)
    with tempfile.TemporaryDirectory(prefix="rastik-ramp-") as folder:
        source = os.path.join(folder, "ramp.bmp")
        Image.fromarray(ramp()).save(source, "BMP")
        print(f"{'source':<16}{'':>9}" + "".join(f"{v:6.1f}" for v in band_lightness(ramp())))
        for name, arguments in RASTIK_MODES:
            if name == "default":
                continue
            shown, kind = rastik(program, source, arguments, folder)
            bands = band_lightness(shown)
            colours = len(np.unique(shown.reshape(-1, 3), axis=0))
            steps = np.diff(bands)
            ok = colours >= 3 and (steps >= -0.05).all() and (steps >= 2).sum() >= 5
            print(f"{name:<16}{kind:>4} {colours}c " + "".join(f"{v:6.1f}" for v in bands)
                  + f"   {'meets' if ok else 'misses'}")


if __name__ == "__main__":
    main()
