#!/usr/bin/python3
"""A blind comparison of two ways of making a VZ screen, judged by eye.

For every picture of a set, a sheet (PNG): the source and two screens side
by side, each 4:3 as the VZ shows it (512 x 384, the screen's pixels 2 x 3
of the 256 x 192 view, doubled), the screens in random order and labelled
only "1" and "2". The key, which side is which on each sheet, goes into a
separate file (key.json) in another folder, so the sheets can be handed to a
judge who never sees it. Each side is either a rastik build and its options,
"peer" or "peer-classic": of bench/quality.py's peer screens (for "peer" all
of them, the eight of ImageMagick and Pillow and image-q's 242 where it is
set up; for "peer-classic" the eight alone), the one with the lowest
CIEDE2000 at sigma 2.5 for that picture.

    bench/blind.py make --set held-out --a "build/rastik -p" --b peer \\
        --sheets /tmp/blind/sheets --key /tmp/blind/key
    (the judge writes verdicts.txt: one line per sheet, "NAME 1|2 CONFIDENCE
     reason", confidence from 1 (a guess) to 3 (sure), or "NAME 0 0 reason"
     for no preference)
    bench/blind.py tally --key /tmp/blind/key/key.json verdicts.txt

The tally prints each side's wins, the wins weighted by confidence, and the
judge's reasons on the sheets each side lost.

Sets: "tuning" (bench/quality.py's tuning set and samples/, for trying
changes), "held-out" (quality.py's blind set: twelve Plasma wallpapers that no other
set holds, drawn by random.Random(2027).sample from the eighteen in name
order, chosen before any was converted; measured once, at the end), and
"held-out-2" (quality.py's blind2 set, for 24 with the first: the six Plasma
wallpapers the first left and six of MATE's nature photos no set holds),
"held-out-3" (quality.py's blind3 set: twelve UKUI, Lomiri and MATE wallpapers,
for a change made after the first two were used), "held-out-4" (blind4: twelve
of the sixteen the third left, for the change after it), and "used" (every
set of quality.py but blind4, each measured before: more pictures to try
changes on).
"""
import argparse
import json
import os
import random
import shlex
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import quality  # noqa: E402

def pictures(group):
    held_out = {"held-out": "blind", "held-out-2": "blind2", "held-out-3": "blind3", "held-out-4": "blind4"}
    if group in held_out:
        wanted = held_out[group]
        return [(name, path) for g, name, path, _ in quality.PICTURES if g == wanted]
    kept = ("tuning", "held-out", "fresh", "final", "blind", "blind2", "blind3") if group == "used" else ("tuning",)
    chosen = [(name, path) for g, name, path, _ in quality.PICTURES if g in kept]
    root = os.path.join(HERE, "..", "samples")
    return chosen + [(n, os.path.join(root, n + ".bmp")) for n in ("still_life", "sunset")]


def shown(picture):
    """A 192 x 256 picture as the VZ shows it: 4:3, doubled."""
    return Image.fromarray(np.asarray(picture, dtype=np.uint8)).resize((512, 384), Image.Resampling.NEAREST)


def side_screen(side, source, folder, reference):
    """The 192 x 256 picture of one side's screen of source."""
    if side in ("peer", "peer-classic"):
        tools = quality.peer_tools(folder, "all" if side == "peer" else "classic")
        shown = {name: make(source)[0] for name, make in tools.items()}
        results = quality.measure_all(reference, shown)
        return shown[min(results, key=lambda name: results[name][2.5]["dE00"])]
    words = shlex.split(side)
    picture, _ = quality.rastik(os.path.abspath(words[0]), source, words[1:], folder)
    return picture


def sheet(source_view, first, second):
    gap, label = 16, 24
    out = Image.new("RGB", (3 * 512 + 4 * gap, 384 + label + 2 * gap), (128, 128, 128))
    draw = ImageDraw.Draw(out)
    for i, (title, picture) in enumerate((("source", source_view), ("1", first), ("2", second))):
        x = gap + i * (512 + gap)
        out.paste(shown(picture), (x, gap + label))
        draw.text((x, gap), title, fill=(0, 0, 0))
    return out


def make(args):
    os.makedirs(args.sheets, exist_ok=True)
    os.makedirs(args.key, exist_ok=True)
    order = random.SystemRandom()
    key = {"a": args.a, "b": args.b, "sheets": {}}
    with tempfile.TemporaryDirectory(prefix="rastik-blind-") as folder:
        for name, path in pictures(args.set):
            if not os.path.exists(path):
                print(f"blind: {name} skipped: {path} is missing")
                continue
            source = quality.source_bmp(path, folder)
            view = np.asarray(Image.open(source).convert("RGB").resize((256, 192), Image.Resampling.BOX))
            reference = quality.seen(view)
            a, b = side_screen(args.a, source, folder, reference), side_screen(args.b, source, folder, reference)
            swap = order.random() < 0.5
            sheet_name = f"sheet{len(key['sheets']) + 1:02d}"
            sheet(view, *((b, a) if swap else (a, b))).save(os.path.join(args.sheets, sheet_name + ".png"))
            key["sheets"][sheet_name] = {"picture": name, "1": "b" if swap else "a", "2": "a" if swap else "b"}
    with open(os.path.join(args.key, "key.json"), "w") as f:
        json.dump(key, f, indent=1)
    print(f"blind: {len(key['sheets'])} sheets in {args.sheets}, the key in {args.key}/key.json")


def tally(args):
    with open(args.key_file) as f:
        key = json.load(f)
    wins = {"a": 0, "b": 0}
    weighted = {"a": 0, "b": 0}
    losses = {"a": [], "b": []}
    ties = 0
    with open(args.verdicts) as f:
        for line in f:
            words = line.split(maxsplit=3)
            if words and words[0].endswith(".png"):
                words[0] = words[0][:-4]  # the sheet named as its file
            if len(words) < 3 or words[0] not in key["sheets"]:
                continue
            entry = key["sheets"][words[0]]
            if words[1] not in ("1", "2"):
                ties += 1
                continue
            winner = entry[words[1]]
            loser = "b" if winner == "a" else "a"
            wins[winner] += 1
            weighted[winner] += int(words[2])
            losses[loser].append(f"{entry['picture']} (confidence {words[2]}): "
                                 f"{words[3].strip() if len(words) > 3 else ''}")
    for side in ("a", "b"):
        print(f"{side} ({key[side]}): preferred on {wins[side]} of {wins['a'] + wins['b']}, "
              f"weighted by confidence {weighted[side]}")
        for reason in losses[side]:
            print(f"  lost {reason}")
    print(f"no preference: {ties}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    m = commands.add_parser("make")
    m.add_argument("--set", default="tuning", choices=("tuning", "held-out", "held-out-2", "held-out-3", "held-out-4", "used"))
    m.add_argument("--a", required=True)
    m.add_argument("--b", required=True)
    m.add_argument("--sheets", required=True)
    m.add_argument("--key", required=True)
    t = commands.add_parser("tally")
    t.add_argument("--key", dest="key_file", required=True)
    t.add_argument("verdicts")
    args = parser.parse_args()
    make(args) if args.command == "make" else tally(args)


if __name__ == "__main__":
    main()
