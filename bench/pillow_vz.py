"""The same job as rastik done with Pillow: box-average to 128 x 64, the
nearest of the four VZ screen colours without dithering, four pixels a byte.
Usage: pillow_vz.py IN.bmp OUT.raw"""
import sys

from PIL import Image

SCREEN = [0, 240, 0, 240, 240, 0, 0, 0, 240, 240, 0, 0]

palette = Image.new("P", (1, 1))
palette.putpalette(SCREEN + SCREEN[:3] * 252)
picture = Image.open(sys.argv[1]).convert("RGB").resize((128, 64), Image.Resampling.BOX)
codes = picture.quantize(palette=palette, dither=Image.Dither.NONE).tobytes()
packed = bytes(codes[i] << 6 | codes[i + 1] << 4 | codes[i + 2] << 2 | codes[i + 3]
               for i in range(0, len(codes), 4))
with open(sys.argv[2], "wb") as out:
    out.write(packed)
