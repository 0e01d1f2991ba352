#!/usr/bin/python3
"""Makes the bitmap and SVG fixtures of the bitmap component tests with PIL
and plain text; run it in this folder. Nothing here comes from elsewhere.

picture.*         a 6 x 4 picture in every format the tests decode (PNG keeps
                  a half-transparent pixel at (5, 3); the others are opaque)
blocks.bmp        64 x 16: four 16 x 16 blocks of one colour each, which lossy
                  encoders keep within a few steps
frames.gif        two 3 x 2 frames
huge_header.png   a PNG whose header claims 100000 x 100000 pixels
*.svg             drawings for the render comparison with rsvg-convert
"""
import struct
import zlib

from PIL import Image

COLOURS = [
    (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255),
    (10, 20, 30), (200, 100, 50), (128, 128, 128), (255, 255, 255), (0, 0, 0), (90, 180, 45),
]


def picture(mode):
    image = Image.new(mode, (6, 4))
    for y in range(4):
        for x in range(6):
            r, g, b = COLOURS[(x + y * 6) % len(COLOURS)]
            image.putpixel((x, y), (r, g, b, 255) if mode == "RGBA" else (r, g, b))
    if mode == "RGBA":
        image.putpixel((5, 3), (200, 100, 50, 128))
    return image


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def huge_header_png():
    header = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b"")


SVGS = {
    "shapes.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" viewBox="0 0 120 80">
  <rect x="5" y="5" width="40" height="30" fill="#ff0000"/>
  <rect x="55" y="5" width="50" height="30" rx="8" ry="8" fill="rgb(0,128,255)"/>
  <circle cx="25" cy="58" r="16" fill="green"/>
  <ellipse cx="80" cy="58" rx="28" ry="14" fill="#fc0"/>
  <polygon points="100,45 115,75 85,75" fill="purple"/>
</svg>
""",
    "paths.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 200 200">
  <path d="M20,100 A80,80 0 0 1 180,100 Z" fill="#0000ff"/>
  <path d="M20,120 C60,200 140,200 180,120 Q100,150 20,120 z" fill="#00aa00"/>
  <g transform="translate(100,40) rotate(30)">
    <rect x="-20" y="-10" width="40" height="20" fill="#ff00ff"/>
  </g>
</svg>
""",
    "strokes.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120" viewBox="0 0 100 60">
  <line x1="10" y1="8" x2="90" y2="8" stroke="black" stroke-width="7"/>
  <polyline points="10,25 50,50 90,25" fill="none" stroke="#ff0000" stroke-width="6"/>
  <rect x="20" y="28" width="60" height="24" fill="none" stroke="blue" stroke-width="6" style="visibility:visible"/>
  <rect x="0" y="0" width="100" height="60" fill="red" visibility="hidden"/>
</svg>
""",
    "gradient.svg": """<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="80" height="80">
  <defs>
    <linearGradient id="stops"><stop offset="0" stop-color="#208040"/><stop offset="1" stop-color="#208040"/></linearGradient>
    <linearGradient id="linked" xlink:href="#stops" x1="0" y1="0" x2="1" y2="1"/>
  </defs>
  <rect x="10" y="10" width="60" height="60" fill="url(#linked)"/>
</svg>
""",
}


def main():
    picture("RGBA").save("picture.png")
    rgb = picture("RGB")
    rgb.save("picture.bmp")
    rgb.save("picture.tif")
    rgb.save("picture.jpg", quality=95)
    rgb.save("picture.gif")
    blocks = Image.new("RGB", (64, 16))
    for i, colour in enumerate([(220, 40, 40), (40, 200, 60), (30, 60, 210), (128, 128, 128)]):
        blocks.paste(colour, (16 * i, 0, 16 * i + 16, 16))
    blocks.save("blocks.bmp")
    first = Image.new("RGB", (3, 2), (255, 0, 0))
    second = Image.new("RGB", (3, 2), (0, 0, 255))
    first.save("frames.gif", save_all=True, append_images=[second])
    # A 1-bit picture: what it decodes to takes no encoder.
    bilevel = Image.new("1", (6, 4))
    bilevel.putpixel((1, 1), 1)
    bilevel.save("bilevel.tif")
    with open("huge_header.png", "wb") as out:
        out.write(huge_header_png())
    for name, text in SVGS.items():
        with open(name, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
