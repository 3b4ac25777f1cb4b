#!/usr/bin/env python3
"""Draws the rate card's garment pictures: writes one flat SVG illustration per picture key into this folder.

The SVG files are committed and are what the build renders; this script only keeps their shared look (palette,
outline weight, parts such as sleeves, legs and the small bed sign) in one place. After changing a drawing here,
write the files again with:
    python3 ui/garments/generate.py
Only plain SVG is written (paths, basic shapes, clip paths, no text, filters or external references), so that
librsvg renders it exactly.
"""
from __future__ import annotations

import math
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
SIZE = 256
CX = 128

# One outline colour and one set of soft fills for every picture.
INK = "#2f3645"
OUTLINE = 5.0
DETAIL = 3.0

C = {
    "white": "#fbfaf5",
    "cream": "#f6ecd2",
    "sand": "#e8d2a4",
    "khaki": "#d3b97c",
    "tan": "#cf9d6b",
    "brown": "#9c6b46",
    "wood": "#b07a4f",
    "sky": "#a9d3f0",
    "blue": "#8db7e0",
    "denim": "#5e88c4",
    "navy": "#4d6592",
    "slate": "#76839a",
    "grey": "#aab4c1",
    "charcoal": "#5d6676",
    "teal": "#62bfb1",
    "deepteal": "#3f8f8c",
    "mint": "#b5e2cf",
    "green": "#95c97f",
    "olive": "#8d9f5b",
    "mustard": "#f1c25e",
    "gold": "#e7b23e",
    "orange": "#f39a5f",
    "peach": "#f8bc92",
    "coral": "#f0877c",
    "red": "#d9525d",
    "maroon": "#a33549",
    "pink": "#f4a7c1",
    "magenta": "#d25d9c",
    "lavender": "#bba8e6",
    "purple": "#8e6cc9",
}


def _rgb(colour: str) -> tuple[int, int, int]:
    return int(colour[1:3], 16), int(colour[3:5], 16), int(colour[5:7], 16)


def _hex(r: float, g: float, b: float) -> str:
    return "#{:02x}{:02x}{:02x}".format(*(max(0, min(255, round(v))) for v in (r, g, b)))


def dark(colour: str, amount: float = 0.18) -> str:
    """The same colour in shadow: used for folds, insides and the far side of a garment."""
    r, g, b = _rgb(colour)
    return _hex(r * (1 - amount), g * (1 - amount), b * (1 - amount))


def light(colour: str, amount: float = 0.4) -> str:
    r, g, b = _rgb(colour)
    return _hex(r + (255 - r) * amount, g + (255 - g) * amount, b + (255 - b) * amount)


def num(v: float) -> str:
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def pt(p) -> str:
    return f"{num(p[0])},{num(p[1])}"


def mirror(p, cx: float = CX):
    return (2 * cx - p[0], p[1])


def sym(start, segs, cx: float = CX) -> str:
    """A closed outline symmetric about x = cx, given its right half from start (usually on the axis).

    Segments are ("L", p), ("Q", c, p) or ("C", c1, c2, p); the left half is the same run mirrored and reversed.
    """
    out = [f"M{pt(start)}"]
    ends = [start]
    for s in segs:
        out.append(s[0] + " ".join(pt(q) for q in s[1:]))
        ends.append(s[-1])
    if abs(ends[-1][0] - cx) > 1e-6:
        out.append(f"L{pt(mirror(ends[-1], cx))}")
    for i in range(len(segs) - 1, -1, -1):
        s, begin = segs[i], ends[i]
        m = lambda q: pt(mirror(q, cx))  # noqa: E731
        if s[0] == "L":
            out.append(f"L{m(begin)}")
        elif s[0] == "Q":
            out.append(f"Q{m(s[1])} {m(begin)}")
        else:
            out.append(f"C{m(s[2])} {m(s[1])} {m(begin)}")
    out.append("Z")
    return " ".join(out)


class Pic:
    """One picture being drawn: a list of SVG elements plus the clip paths they need."""

    def __init__(self, key: str):
        self.key = key
        self.defs: list[str] = []
        self.body: list[str] = []
        self.clips = 0
        self.scale = 1.0  # current drawing scale, so that outlines keep one weight inside scaled groups

    # Stroke widths in the current group's units.
    @property
    def ow(self) -> float:
        return OUTLINE / self.scale

    @property
    def dw(self) -> float:
        return DETAIL / self.scale

    def add(self, element: str) -> None:
        self.body.append(element)

    def shape(self, d: str, fill: str, inner=(), outline: bool = True) -> None:
        """A filled outline; `inner` elements (prints, folds, seams) are clipped to it and drawn under its edge."""
        inner = [e for e in inner if e]
        if not inner:
            stroke = f' stroke="{INK}" stroke-width="{num(self.ow)}"' if outline else ""
            self.add(f'<path d="{d}" fill="{fill}"{stroke}/>')
            return
        self.clips += 1
        cid = f"{self.key}-c{self.clips}"
        self.defs.append(f'<clipPath id="{cid}"><path d="{d}"/></clipPath>')
        self.add(f'<path d="{d}" fill="{fill}"/>')
        self.add(f'<g clip-path="url(#{cid})">' + "".join(inner) + "</g>")
        if outline:
            self.add(f'<path d="{d}" fill="none" stroke="{INK}" stroke-width="{num(self.ow)}"/>')

    def line(self, d: str, width: float | None = None, colour: str = INK, dash: str | None = None) -> None:
        self.add(line(self, d, width, colour, dash))

    def begin_group(self, tx: float, ty: float, scale: float) -> None:
        self.add(f'<g transform="translate({num(tx)} {num(ty)}) scale({num(scale)})">')
        self._saved = self.scale
        self.scale = scale

    def end_group(self) -> None:
        self.add("</g>")
        self.scale = self._saved

    def svg(self) -> str:
        defs = "<defs>" + "".join(self.defs) + "</defs>" if self.defs else ""
        body = "\n".join(self.body)
        return (
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">\n'
            f'<g stroke-linejoin="round" stroke-linecap="round">\n{defs}{body}\n</g>\n</svg>\n'
        )


# Elements to place inside shapes (returned as text so they can be clipped).


def fill(d: str, colour: str) -> str:
    return f'<path d="{d}" fill="{colour}"/>'


def shadow(d: str, amount: float) -> str:
    """Darkens what lies under it by `amount`, so prints carry on into the shaded side."""
    return f'<path d="{d}" fill="#000" fill-opacity="{num(amount)}"/>'


def line(p: Pic, d: str, width: float | None = None, colour: str = INK, dash: str | None = None) -> str:
    w = p.dw if width is None else width / p.scale
    dash_attr = f' stroke-dasharray="{dash}"' if dash else ""
    return f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{num(w)}"{dash_attr}/>'


def circle(p: Pic, x: float, y: float, r: float, colour: str, outline: bool = True) -> str:
    stroke = f' stroke="{INK}" stroke-width="{num(p.dw)}"' if outline else ""
    return f'<circle cx="{num(x)}" cy="{num(y)}" r="{num(r)}" fill="{colour}"{stroke}/>'


def rect(x: float, y: float, w: float, h: float, colour: str, opacity: float = 1.0) -> str:
    op = f' fill-opacity="{num(opacity)}"' if opacity < 1 else ""
    return f'<rect x="{num(x)}" y="{num(y)}" width="{num(w)}" height="{num(h)}" fill="{colour}"{op}/>'


def grid(x0, y0, x1, y1, step, row_step, stagger=True):
    """The points of a print's grid, row by row; a staggered grid shifts every other row by half a step."""
    row = 0
    y = y0
    while y <= y1:
        x = x0 + (step / 2 if stagger and row % 2 else 0)
        while x <= x1:
            yield x, y
            x += step
        y += row_step
        row += 1


def dots(p: Pic, x0, y0, x1, y1, step, r, colour, stagger=True) -> str:
    points = grid(x0, y0, x1, y1, step, step * (0.87 if stagger else 1), stagger)
    return "".join(f'<circle cx="{num(x)}" cy="{num(y)}" r="{num(r)}" fill="{colour}"/>' for x, y in points)


def motif(x: float, y: float, s: float, colour: str) -> str:
    """A small four-petal buta, the repeating motif of prints and zari work."""
    d = (
        f"M{num(x)},{num(y - s)} Q{num(x + s * 0.35)},{num(y - s * 0.35)} {num(x + s)},{num(y)} "
        f"Q{num(x + s * 0.35)},{num(y + s * 0.35)} {num(x)},{num(y + s)} "
        f"Q{num(x - s * 0.35)},{num(y + s * 0.35)} {num(x - s)},{num(y)} "
        f"Q{num(x - s * 0.35)},{num(y - s * 0.35)} {num(x)},{num(y - s)} Z"
    )
    return f'<path d="{d}" fill="{colour}"/>'


def motifs(x0, y0, x1, y1, step, s, colour) -> str:
    return "".join(motif(x, y, s, colour) for x, y in grid(x0, y0, x1, y1, step, step * 0.8))


def stripes_v(x0, x1, step, width, colour, y0=0, y1=SIZE, opacity=1.0) -> str:
    out = []
    x = x0
    while x <= x1:
        out.append(rect(x, y0, width, y1 - y0, colour, opacity))
        x += step
    return "".join(out)


def stripes_h(y0, y1, step, width, colour, x0=0, x1=SIZE, opacity=1.0) -> str:
    out = []
    y = y0
    while y <= y1:
        out.append(rect(x0, y, x1 - x0, width, colour, opacity))
        y += step
    return "".join(out)


def zigzag(p: Pic, x: float, y0: float, y1: float, amp: float, step: float, colour=INK, width=None) -> str:
    pts = []
    y = y0
    k = 0
    while y <= y1:
        pts.append((x + (amp if k % 2 else -amp), y))
        y += step
        k += 1
    return line(p, "M" + " L".join(pt(q) for q in pts), width, colour)


def buttons(p: Pic, x: float, ys, r: float = 4.5, colour: str = C["white"]) -> None:
    for y in ys:
        p.add(circle(p, x, y, r, colour))


# Shared garment parts.


def shade_right(amount: float, x: float = 178) -> str:
    """Darkens everything right of x, the side turned from the light; 178 suits the front of a top."""
    return shadow(f"M{x},0 L256,0 L256,256 L{x},256 Z", amount)


def hem_band(p: Pic, y: float, colour: str) -> list[str]:
    """A border across the garment from y down, seamed along its top."""
    return [fill(f"M0,{y} L256,{y} L256,256 L0,256 Z", colour), line(p, f"M0,{y} L256,{y}")]


def waistband(p: Pic, top: float, bottom: float, colour: str) -> list[str]:
    """The band at the top of a lower garment, seamed along its bottom."""
    return [fill(f"M0,{top} L256,{top} L256,{bottom} L0,{bottom} Z", colour), line(p, f"M0,{bottom} L256,{bottom}")]


def gathers(p: Pic, x0: int, x1: int, top: float, bottom: float) -> str:
    """The small pleats that a drawstring gathers in a waistband."""
    return line(p, " ".join(f"M{x},{top} L{x + 1},{bottom}" for x in range(x0, x1, 7)), 1.8)


def sleeve_bands(p: Pic, x: float, inner: float, outer: float, colour: str, seam_per_side: bool = False) -> list[str]:
    """Cuffs or borders on both sleeve ends, below a slanted seam from (x, inner) out to the right edge at `outer`;
    the left sleeve is the mirror image."""
    mx = 2 * CX - x
    right = f"M{x},{inner} L256,{outer}"
    left = f"M{mx},{inner} L0,{outer}"
    bands = [fill(f"{right} L256,256 L{x},256 Z", colour), fill(f"{left} L0,256 L{mx},256 Z", colour)]
    seams = [line(p, right), line(p, left)] if seam_per_side else [line(p, f"{right} {left}")]
    return bands + seams


def belt_loops(p: Pic, xs, top: float, bottom: float, colour: str) -> None:
    for x in xs:
        p.shape(f"M{x - 3},{top} L{x + 3},{top} L{x + 3},{bottom} L{x - 3},{bottom} Z", colour)


def shirt_collar(p: Pic, colour: str) -> None:
    """The two wings of a shirt collar, drawn last so that they lie over the placket."""
    p.shape("M128,60 L104,34 L98,40 L96,68 L110,82 Z", colour)
    p.shape("M128,60 L152,34 L158,40 L160,68 L146,82 Z", colour)


def fringe(p: Pic, xs, edge, length: float) -> None:
    """Threads hanging from an edge: one of `length` below edge(x) at each x."""
    for x in xs:
        y = edge(x)
        p.line(f"M{num(x)},{num(y)} L{num(x)},{num(y + length)}", 2.6)


# The right sleeve of a top, from the shoulder seam out to the cuff and back in to the armpit.
SHORT_SLEEVE = [("L", (194, 50)), ("L", (234, 94)), ("L", (208, 124)), ("L", (186, 106))]
LONG_SLEEVE = [
    ("L", (190, 48)),
    ("Q", (214, 56), (222, 90)),
    ("L", (238, 196)),
    ("L", (212, 202)),
    ("L", (194, 120)),
    ("L", (186, 110)),
]


def tee_outline(sleeve: str, hem: float = 226, neck_depth: float = 58, neck_half: float = 28, curved_hem=False):
    """Front outline of a top with "short" or "long" sleeves and a round neckline of the given depth."""
    nx = CX + neck_half
    start = (CX, neck_depth)
    segs = [("Q", (CX + neck_half * 0.7, neck_depth - 1), (nx, 40))]
    if sleeve == "short":
        segs += SHORT_SLEEVE
    elif sleeve == "long":
        segs += LONG_SLEEVE
    if curved_hem:
        segs += [("L", (186, hem - 14)), ("Q", (160, hem + 6), (CX, hem + 4))]
    else:
        segs += [("L", (187, hem)), ("Q", (158, hem + 3), (CX, hem + 2))]
    return sym(start, segs)


def back_neck(p: Pic, colour: str, neck_half: float = 28, depth: float = 58, top: float = 30, ends: float = 40) -> None:
    """The inside of the back seen through the neckline, drawn before the front."""
    a, b = CX - neck_half, CX + neck_half
    # The lower edge reaches well below the front neckline; the front is drawn over it and hides the rest.
    low = num(depth + 30)
    d = f"M{num(a)},{num(ends)} Q{CX},{num(top)} {num(b)},{num(ends)} C{num(b)},{low} {num(a)},{low} {num(a)},{num(ends)} Z"
    p.shape(d, dark(colour, 0.3))


def short_sleeve_hems(p: Pic, colour=INK) -> list[str]:
    return [
        line(p, "M224,84 L198,114", colour=colour),
        line(p, "M32,84 L58,114", colour=colour),
    ]


def long_cuffs(p: Pic, depth: float = 16) -> list[str]:
    return [
        line(p, f"M{num(234 - 4)},{num(196 - depth)} L{num(210 - 4)},{num(202 - depth)}"),
        line(p, f"M{num(22 + 4)},{num(196 - depth)} L{num(46 + 4)},{num(202 - depth)}"),
    ]


def trousers_outline(top=40, waist=44, hip=50, hem_out=48, hem_in=10, bottom=228, crotch=112, cx=CX):
    return sym(
        (cx, top),
        [
            ("L", (cx + waist, top)),
            ("Q", (cx + hip + 2, top + 30), (cx + hip, top + 60)),
            ("L", (cx + hem_out, bottom)),
            ("L", (cx + hem_in, bottom + 1)),
            ("L", (cx + 2, crotch)),
            ("L", (cx, crotch)),
        ],
        cx,
    )


def bed_sign(p: Pic, x: float, y: float, double: bool) -> None:
    """A small round sign with a bed and one or two pillows: single or double size."""
    p.add(circle(p, x, y, 36, C["white"]))
    p.add(f'<circle cx="{num(x)}" cy="{num(y)}" r="36" fill="none" stroke="{INK}" stroke-width="{num(p.ow)}"/>')
    p.begin_group(x, y, 1.0)
    p.scale = 1.7  # the sign is small, so its outlines are finer
    half = 20 if double else 10
    p.shape(f"M{-half - 2},4 L{-half - 2},-14 Q{-half - 2},-20 {-half + 4},-20 L{half - 4},-20 Q{half + 2},-20 {half + 2},-14 L{half + 2},4 Z", C["wood"])
    p.shape(f"M{-half - 8},0 L{half + 8},0 L{half + 8},14 L{-half - 8},14 Z", C["blue"])
    for px in ([-10, 10] if double else [0]):
        p.shape(f"M{px - 8},1 Q{px - 9},-9 {px - 5},-9 L{px + 5},-9 Q{px + 9},-9 {px + 8},1 Z", C["white"])
    p.shape(f"M{-half - 6},14 L{-half - 2},14 L{-half - 2},20 L{-half - 6},20 Z M{half + 2},14 L{half + 6},14 L{half + 6},20 L{half + 2},20 Z", C["wood"])
    p.end_group()


# The pictures, one function per key.

PICTURES = {}


def picture(key):
    def register(fn):
        PICTURES[key] = fn
        return fn

    return register


@picture("tshirt")
def tshirt(p: Pic):
    col = C["coral"]
    back_neck(p, col)
    p.shape(
        tee_outline("short"),
        col,
        [
            shade_right(0.1),
            line(p, "M96,38 Q128,78 160,38", colour=INK),
        ]
        + short_sleeve_hems(p),
    )


@picture("polo-tshirt")
def polo_tshirt(p: Pic):
    col = C["teal"]
    band = C["white"]
    back_neck(p, col, neck_half=22, depth=50)
    outline = tee_outline("short", neck_depth=50, neck_half=22)
    p.shape(
        outline,
        col,
        [
            shade_right(0.1),
            fill("M226,84 L250,110 L216,140 L196,114 Z", band),
            fill("M30,84 L6,110 L40,140 L60,114 Z", band),
            line(p, "M226,84 L198,114"),
            line(p, "M30,84 L58,114"),
            shadow("M0,212 L256,212 L256,256 L0,256 Z", 0.2),
            line(p, "M0,212 L256,212"),
        ],
    )
    # Placket with two buttons, then the flat collar on top of it.
    p.shape("M119,50 L137,50 L137,118 Q128,122 119,118 Z", col)
    buttons(p, 128, [72, 98], 4)
    p.shape("M128,52 L106,38 L96,44 L88,78 L124,64 Z", band)
    p.shape("M128,52 L150,38 L160,44 L168,78 L132,64 Z", band)


def shirt_drawing(p: Pic, col: str, stripes=True):
    collar = C["white"] if not stripes else light(col, 0.55)
    back_neck(p, col, neck_half=24, depth=52, top=34)
    outline = tee_outline("long", neck_depth=52, neck_half=24, curved_hem=True)
    inner = [stripes_v(4, 252, 16, 3, light(col, 0.45))] if stripes else []
    inner.append(shade_right(0.1))
    inner += long_cuffs(p, 18)
    inner.append(line(p, "M60,62 Q72,80 70,100"))
    inner.append(line(p, "M196,62 Q184,80 186,100"))
    p.shape(outline, col, inner)
    # Button placket and buttons.
    p.shape("M120,56 L136,56 L136,229 Q128,230 120,229 Z", col)
    buttons(p, 128, [90, 122, 154, 186, 216], 4)
    p.shape("M80,98 L108,98 L108,126 L94,132 L80,126 Z", col, [stripes_v(4, 252, 16, 3, light(col, 0.45))] if stripes else [])
    shirt_collar(p, collar)


@picture("shirt-only")
def shirt_only(p: Pic):
    shirt_drawing(p, C["blue"])


@picture("shirt")
def shirt_with_trousers(p: Pic):
    # The trousers stand behind, to the right; the shirt in front, to the left.
    p.begin_group(98, 70, 0.72)
    trousers_drawing(p, C["slate"])
    p.end_group()
    p.begin_group(3, 6, 0.74)
    shirt_drawing(p, C["sky"], stripes=False)
    p.end_group()


def trousers_drawing(p: Pic, col: str):
    outline = trousers_outline()
    p.shape(
        outline,
        col,
        [
            shadow("M128,112 L150,40 L256,40 L256,256 L128,256 Z", 0.12),
            *waistband(p, 40, 56, dark(col, 0.2)),
            line(p, "M128,56 L128,96"),
            line(p, "M128,96 Q134,92 136,58"),
            line(p, "M88,58 Q100,70 104,80"),
            line(p, "M168,58 Q156,70 152,80"),
            line(p, "M104,120 L106,226", DETAIL - 1),
            line(p, "M152,120 L150,226", DETAIL - 1),
        ],
    )
    belt_loops(p, (98, 158), 38, 60, dark(col, 0.2))
    p.add(circle(p, 128, 48, 4, C["white"]))


@picture("trousers")
def trousers(p: Pic):
    trousers_drawing(p, C["slate"])


def rib_lines(p: Pic, x0, x1, y0, y1, step=8) -> str:
    d = " ".join(f"M{num(x)},{num(y0)} L{num(x)},{num(y1)}" for x in frange(x0, x1, step))
    return line(p, d, DETAIL - 1.5)


def frange(a, b, step):
    out = []
    v = a
    while v <= b + 1e-9:
        out.append(v)
        v += step
    return out


@picture("sweater")
def sweater(p: Pic):
    col = C["mustard"]
    band = dark(col, 0.12)
    back_neck(p, col, neck_half=26, depth=54)
    inner = [shade_right(0.08)]
    for x in (92, 128, 164):
        inner.append(line(p, f"M{x - 9},62 L{x - 9},200", DETAIL - 1.5))
        inner.append(line(p, f"M{x + 9},62 L{x + 9},200", DETAIL - 1.5))
        inner.append(zigzag(p, x, 64, 200, 6, 9))
    inner += [
        *sleeve_bands(p, 196, 182, 168, band, seam_per_side=True),
        *hem_band(p, 202, band),
        rib_lines(p, 72, 184, 202, 240),
    ]
    p.shape(tee_outline("long", neck_depth=54, neck_half=26), col, inner)
    p.shape("M102,40 Q128,72 154,40 L162,42 Q128,88 94,42 Z", band)


@picture("zip-jacket")
def zip_jacket(p: Pic):
    col = C["olive"]
    band = dark(col, 0.25)
    inner = [
        shade_right(0.08, 128),
        *sleeve_bands(p, 196, 182, 168, band, seam_per_side=True),
        *hem_band(p, 206, band),
        line(p, "M76,104 Q96,96 106,120", DETAIL - 1),
        line(p, "M180,104 Q160,96 150,120", DETAIL - 1),
    ]
    p.shape(tee_outline("long", neck_depth=42, neck_half=22), col, inner)
    # Stand collar, split by the zip.
    p.shape("M105,42 L102,20 Q128,14 154,20 L151,42 Q128,48 105,42 Z", band, [line(p, "M105,30 Q128,25 151,30", DETAIL - 1.5)])
    # Zip: tape, teeth and a pull tab.
    p.line("M128,16 L128,232", 4)
    p.line("M128,18 L128,230", 2.4, C["grey"], "2 3")
    # Slanted zip pockets.
    for d in ("M84,142 L100,196", "M172,142 L156,196"):
        p.line(d, 4)
    p.shape("M123,58 L133,58 L133,78 Q128,82 123,78 Z", C["grey"])
    p.shape("M84,140 L92,138 L96,150 L88,152 Z", C["grey"])
    p.shape("M172,140 L164,138 L160,150 L168,152 Z", C["grey"])


@picture("jacket")
def jacket(p: Pic):
    col = C["denim"]
    stitch = C["mustard"]
    band = dark(col, 0.12)
    back_neck(p, col, neck_half=24, depth=52, top=34)
    inner = [
        shade_right(0.1),
        line(p, "M0,86 Q64,92 128,84 Q192,92 256,86"),
        line(p, "M0,93 Q64,99 128,91 Q192,99 256,93", 2, stitch, "4 4"),
        *sleeve_bands(p, 196, 182, 168, band, seam_per_side=True),
        *hem_band(p, 200, band),
        line(p, "M0,207 L256,207", 2, stitch, "4 4"),
        line(p, "M128,40 L128,240"),
        line(p, "M121,52 L121,236", 2, stitch, "4 4"),
        line(p, "M96,134 L96,196", 2, stitch, "4 4"),
        line(p, "M160,134 L160,196", 2, stitch, "4 4"),
    ]
    p.shape(tee_outline("long", neck_depth=52, neck_half=24), col, inner)
    for x0 in (78, 146):
        p.shape(f"M{x0},102 L{x0 + 32},102 L{x0 + 32},132 L{x0},132 Z", col, [line(p, f"M{x0 + 4},106 L{x0 + 28},106 L{x0 + 28},128 L{x0 + 4},128 Z", 2, stitch, "4 4")])
        p.shape(f"M{x0 - 2},98 L{x0 + 34},98 L{x0 + 34},110 L{x0 + 16},118 L{x0 - 2},110 Z", band)
        p.add(circle(p, x0 + 16, 110, 3.5, C["gold"]))
    buttons(p, 136, [70, 120, 160, 214], 4.5, C["gold"])
    p.shape("M128,58 L102,34 L92,42 L84,82 L114,78 Z", band)
    p.shape("M128,58 L154,34 L164,42 L172,82 L142,78 Z", band)


def blazer(p: Pic, col: str, tie: str | None):
    shirt = C["white"]
    outline = sym(
        (CX, 44),
        [
            ("Q", (CX + 18, 43), (152, 36)),
            *LONG_SLEEVE,
            ("L", (188, 224)),
            ("Q", (160, 232), (142, 232)),
            ("Q", (132, 222), (CX, 200)),
        ],
    )
    inner = [
        shade_right(0.12),
        line(p, "M222,168 L248,164"),
        line(p, "M34,168 L8,164"),
        line(p, "M60,62 Q72,80 72,104"),
        line(p, "M196,62 Q184,80 184,104"),
    ]
    p.shape(outline, col, inner)
    # Shirt and, for a suit, the tie in the opening.
    p.shape("M106,36 L150,36 L128,132 Z", shirt)
    if tie:
        p.shape("M122,50 L134,50 L131,60 L125,60 Z", tie)
        p.shape("M125,60 L131,60 L138,118 L128,130 L118,118 Z", tie, [line(p, "M110,80 L150,70 M110,96 L150,86 M110,112 L150,102", 2, dark(tie, 0.3))])
    p.shape("M128,48 L108,34 L104,44 L114,60 Z", shirt)
    p.shape("M128,48 L148,34 L152,44 L142,60 Z", shirt)
    # Lapels meeting at the top button.
    lap = dark(col, 0.08)
    p.shape("M152,36 L160,38 L164,62 L154,66 L152,94 L128,136 L142,66 Z", lap)
    p.shape("M104,36 L96,38 L92,62 L102,66 L104,94 L128,136 L114,66 Z", lap)
    buttons(p, 128, [148, 176], 4.5, dark(col, 0.35))
    # Breast pocket with a folded square, and the two flap pockets.
    p.shape("M150,110 L158,100 L164,106 L170,98 L176,110 Z", C["pink"])
    p.line("M148,112 L178,110")
    p.shape("M80,176 L110,176 L110,186 L80,186 Z", col)
    p.shape("M146,176 L176,176 L176,186 L146,186 Z", col)


@picture("coat")
def coat(p: Pic):
    blazer(p, C["navy"], None)


@picture("suit")
def suit(p: Pic):
    col = C["charcoal"]
    # Jacket and trousers on one hanger; the trouser legs show below the jacket.
    p.begin_group(128 - 128 * 0.6, 104, 0.6)
    trousers_drawing(p, col)
    p.end_group()
    p.begin_group(128 - 128 * 0.72, 24, 0.72)
    blazer(p, light(col, 0.12), C["red"])
    p.end_group()
    p.line("M128,52 L128,36 Q128,28 136,26 Q146,22 144,16 Q140,10 132,12", 4.5)


@picture("nehru-jacket")
def nehru_jacket(p: Pic):
    col = C["deepteal"]
    shirt = C["white"]
    # The shirt sleeves are part of the picture, so that the jacket reads as sleeveless.
    p.shape(tee_outline("long", neck_depth=46, neck_half=20), shirt, [shade_right(0.06)] + long_cuffs(p, 16))
    outline = sym(
        (CX, 50),
        [
            ("Q", (CX + 14, 49), (148, 36)),
            ("L", (170, 42)),
            ("Q", (166, 92), (188, 108)),
            ("L", (190, 222)),
            ("Q", (160, 226), (140, 226)),
            ("Q", (131, 226), (CX, 236)),
        ],
    )
    inner = [
        shade_right(0.1, 128),
        line(p, "M128,40 L128,240"),
        line(p, "M78,176 L108,172", 4),
        line(p, "M178,176 L148,172", 4),
        line(p, "M150,104 L174,102", 4),
    ]
    p.shape(outline, col, inner)
    p.shape("M150,102 L156,90 L162,96 L168,88 L174,102 Z", C["mustard"])
    p.shape("M108,42 L108,28 Q128,24 148,28 L148,42 Q128,48 108,42 Z", col, [line(p, "M128,20 L128,50")])
    buttons(p, 128, [70, 102, 134, 166, 198], 4, C["gold"])


@picture("sherwani")
def sherwani(p: Pic):
    col = C["maroon"]
    gold = C["gold"]
    outline = sym(
        (CX, 46),
        [
            ("Q", (CX + 14, 45), (148, 34)),
            ("L", (186, 44)),
            ("Q", (210, 52), (218, 84)),
            ("L", (234, 186)),
            ("L", (208, 192)),
            ("L", (194, 118)),
            ("L", (184, 108)),
            ("L", (196, 240)),
            ("Q", (160, 244), (CX, 243)),
        ],
    )
    inner = [
        motifs(70, 70, 190, 220, 22, 4, light(gold, 0.1)),
        shade_right(0.12),
        fill("M118,0 L138,0 L138,256 L118,256 Z", gold),
        line(p, "M118,0 L118,256 M138,0 L138,256", DETAIL - 1),
        *hem_band(p, 222, gold),
        *sleeve_bands(p, 196, 174, 160, gold),
    ]
    p.shape(outline, col, inner)
    for i, y in enumerate(range(64, 216, 22)):
        p.add(circle(p, 128, y, 4, C["cream"]))
    for x in frange(70, 190, 14):
        p.add(f'<circle cx="{num(x)}" cy="234" r="3" fill="{dark(col, 0.1)}"/>')
    p.shape("M106,40 L106,24 Q128,20 150,24 L150,40 Q128,46 106,40 Z", gold, [line(p, "M128,16 L128,50"), line(p, "M100,32 Q128,27 156,32", 2, dark(gold, 0.3), "3 4")])


def kurta_outline(hem=232, neck=48):
    return sym(
        (CX, neck),
        [
            ("Q", (CX + 15, neck - 1), (150, 36)),
            ("L", (188, 46)),
            ("Q", (212, 54), (220, 86)),
            ("L", (236, 190)),
            ("L", (210, 196)),
            ("L", (194, 118)),
            ("L", (184, 108)),
            ("L", (196, hem)),
            ("Q", (160, hem + 3), (CX, hem + 2)),
        ],
    )


def kurta_drawing(p: Pic, col: str, hem=232):
    inner = [
        shade_right(0.1),
        line(p, f"M186,{hem - 46} L188,{hem + 6}"),
        line(p, f"M70,{hem - 46} L68,{hem + 6}"),
        line(p, "M227,176 L203,182"),
        line(p, "M29,176 L53,182"),
    ]
    back_neck(p, col, neck_half=22, depth=48, top=32)
    p.shape(kurta_outline(hem), col, inner)
    p.shape("M121,48 L135,48 L135,118 Q128,122 121,118 Z", col)
    buttons(p, 128, [66, 84, 102], 3.5, C["white"])
    p.shape("M107,40 L107,28 Q128,24 149,28 L149,40 Q128,46 107,40 Z", col, [line(p, "M128,20 L128,50")])


@picture("kurta")
def kurta(p: Pic):
    kurta_drawing(p, light(C["mustard"], 0.25))


@picture("kurta-pyjama")
def kurta_pyjama(p: Pic):
    p.begin_group(24, 52, 0.82)
    pyjama_drawing(p, C["white"])
    p.end_group()
    p.begin_group(20, 2, 0.84)
    kurta_drawing(p, C["sky"], hem=196)
    p.end_group()


def pyjama_drawing(p: Pic, col: str):
    outline = trousers_outline(top=36, waist=48, hip=52, hem_out=50, hem_in=8, bottom=230, crotch=128)
    inner = [
        shadow("M128,128 L150,36 L256,36 L256,256 L128,256 Z", 0.08),
        *waistband(p, 36, 54, dark(col, 0.1)),
        gathers(p, 86, 176, 38, 52),
        line(p, "M104,140 Q98,180 106,220 M152,140 Q158,180 150,220", DETAIL - 1),
    ]
    p.shape(outline, col, inner)
    p.line("M126,50 Q120,70 112,82 M130,50 Q138,70 144,80", 3.5)


@picture("pyjama")
def pyjama(p: Pic):
    pyjama_drawing(p, C["cream"])


def hem_wave(x0: float, x1: float, y: float, n: int, amp: float) -> str:
    """Path segments (no M) along a soft scalloped hem from x1 back to x0."""
    out = []
    step = (x1 - x0) / n
    for i in range(n):
        a = x1 - i * step
        b = a - step
        out.append(f"Q{num((a + b) / 2)},{num(y + amp)} {num(b)},{num(y)}")
    return " ".join(out)


def flare_lines(p: Pic, top_y, bottom_y, x_top0, x_top1, x_bot0, x_bot1, n, width=None, colour=INK) -> str:
    parts = []
    for i in range(1, n):
        t = i / n
        xa = x_top0 + (x_top1 - x_top0) * t
        xb = x_bot0 + (x_bot1 - x_bot0) * t
        parts.append(f"M{num(xa)},{num(top_y)} L{num(xb)},{num(bottom_y)}")
    return line(p, " ".join(parts), width, colour)


@picture("kurti")
def kurti(p: Pic):
    col = C["pink"]
    accent = C["magenta"]
    back_neck(p, col, neck_half=20, depth=74, top=36)
    outline = sym(
        (CX, 74),
        [
            ("L", (148, 40)),
            ("L", (180, 46)),
            ("Q", (202, 54), (208, 82)),
            ("L", (222, 150)),
            ("L", (198, 156)),
            ("L", (188, 112)),
            ("L", (180, 106)),
            ("L", (186, 160)),
            ("L", (200, 230)),
            ("Q", (164, 234), (CX, 233)),
        ],
    )
    inner = [
        motifs(76, 100, 190, 200, 24, 5, accent),
        shade_right(0.1),
        line(p, "M186,160 L176,236 M70,160 L80,236"),
        *hem_band(p, 210, accent),
        dots(p, 40, 220, 220, 220, 12, 2.5, C["gold"], False),
        *sleeve_bands(p, 192, 138, 124, accent),
    ]
    p.shape(outline, col, inner)
    # Embroidered yoke along the V neckline.
    p.line("M104,44 L128,86 L152,44", 6, C["gold"])
    p.line("M100,46 L128,94 L156,46", DETAIL - 1)


@picture("long-kurti")
def long_kurti(p: Pic):
    col = C["lavender"]
    accent = C["purple"]
    back_neck(p, col, neck_half=20, depth=46, top=24)
    outline = sym(
        (CX, 46),
        [
            ("Q", (CX + 14, 45), (148, 26)),
            ("L", (176, 32)),
            ("Q", (196, 40), (200, 66)),
            ("L", (214, 178)),
            ("L", (192, 182)),
            ("L", (182, 96)),
            ("L", (172, 90)),
            ("L", (176, 150)),
            ("L", (184, 244)),
            ("Q", (156, 247), (CX, 246)),
        ],
    )
    inner = [
        stripes_v(90, 170, 16, 2.5, light(accent, 0.35), 60, 230),
        motifs(82, 70, 176, 230, 16, 3, accent),
        shade_right(0.1),
        line(p, "M174,150 L166,248 M82,150 L90,248"),
        *hem_band(p, 230, accent),
        *sleeve_bands(p, 190, 166, 152, accent),
    ]
    p.shape(outline, col, inner)
    p.line("M110,30 Q128,60 146,30", 5, C["gold"])


@picture("anarkali")
def anarkali(p: Pic):
    col = C["teal"]
    gold = C["gold"]
    # Sleeves first: the flared skirt falls over their lower part.
    sleeves = sym((CX, 40), [("L", (166, 40)), ("Q", (190, 44), (196, 70)), ("L", (214, 176)), ("L", (192, 180)), ("L", (172, 86)), ("L", (CX, 86))])
    cuffs = [
        shade_right(0.1),
        *sleeve_bands(p, 190, 160, 150, gold),
    ]
    p.shape(sleeves, col, cuffs)
    skirt = f"M104,104 L152,104 Q196,170 236,236 {hem_wave(20, 236, 236, 9, 10)} Q60,170 104,104 Z"
    p.shape(
        skirt,
        col,
        [
            shadow("M128,104 L256,104 L256,256 L180,256 Z", 0.08),
            flare_lines(p, 104, 250, 104, 152, 10, 246, 9, DETAIL - 1),
            *hem_band(p, 214, gold),
            dots(p, 30, 224, 230, 224, 12, 2.5, C["maroon"], False),
        ],
    )
    back_neck(p, col, neck_half=20, depth=58, top=28)
    bodice = "M108,40 Q128,64 148,40 L160,42 L156,106 L100,106 L96,42 Z"
    p.shape(bodice, col, [shade_right(0.1), motifs(110, 70, 150, 100, 14, 3.5, gold)])
    p.shape("M98,98 L158,98 L158,110 L98,110 Z", gold)
    p.line("M106,42 Q128,68 150,42", 4, gold)


@picture("gown")
def gown(p: Pic):
    col = C["purple"]
    sash = C["lavender"]
    skirt = "M106,112 L150,112 Q172,170 222,232 Q236,242 214,244 L52,244 Q28,244 44,228 Q86,176 106,112 Z"
    p.shape(
        skirt,
        col,
        [
            shadow("M128,112 L256,112 L256,256 L150,256 Z", 0.1),
            line(p, "M118,120 Q110,190 84,246 M138,120 Q150,190 176,246 M128,124 L128,246", DETAIL - 1),
            line(p, "M40,234 Q128,222 224,236", DETAIL - 1),
        ],
    )
    bodice = "M100,52 Q114,44 128,56 Q142,44 156,52 L152,114 L104,114 Z"
    p.line("M104,52 L110,20 M152,52 L146,20", 5)
    p.shape(bodice, col, [shade_right(0.1, 130), dots(p, 108, 66, 150, 104, 10, 1.8, light(col, 0.5))])
    p.shape("M102,106 L154,106 L154,120 L102,120 Z", sash)
    p.shape("M128,113 L112,100 L110,128 Z", sash)
    p.shape("M128,113 L144,100 L146,128 Z", sash)
    p.add(circle(p, 128, 113, 5, sash))


def frock_top(p: Pic, col: str, waist: float = 112):
    back_neck(p, col, neck_half=18, depth=50, top=32)
    for side in (1, -1):
        x = CX + side * 40
        p.shape(
            f"M{x},44 Q{x + side * 30},38 {x + side * 36},60 Q{x + side * 40},80 {x + side * 26},88 L{x},78 Z",
            light(col, 0.15),
            [line(p, f"M{x + side * 12},44 Q{x + side * 22},64 {x + side * 14},84", DETAIL - 1.5)],
        )
    p.shape(
        f"M110,40 Q128,58 146,40 L168,44 L160,{waist} L96,{waist} L88,44 Z",
        col,
        [shade_right(0.1, 140)],
    )


@picture("dress")
def dress(p: Pic):
    col = C["sky"]
    skirt = f"M98,110 L158,110 Q190,160 220,216 {hem_wave(36, 220, 216, 7, 10)} Q66,160 98,110 Z"
    p.shape(
        skirt,
        col,
        [
            shadow("M128,110 L256,110 L256,256 L160,256 Z", 0.1),
            flare_lines(p, 112, 230, 98, 158, 36, 220, 6, DETAIL - 1),
            line(p, hem_wave_line(36, 220, 204, 7, 10), DETAIL - 1, C["white"]),
        ],
    )
    frock_top(p, col)
    # Round white collar and a sash with a bow.
    p.shape("M110,40 Q106,62 126,64 L128,52 Z", C["white"])
    p.shape("M146,40 Q150,62 130,64 L128,52 Z", C["white"])
    p.shape("M94,104 L162,104 L162,118 L94,118 Z", C["pink"])
    p.shape("M128,111 L108,98 L106,124 Z", C["pink"])
    p.shape("M128,111 L148,98 L150,124 Z", C["pink"])
    p.add(circle(p, 128, 111, 5, C["pink"]))


def hem_wave_line(x0, x1, y, n, amp):
    return f"M{num(x1)},{num(y)} " + hem_wave(x0, x1, y, n, amp)


@picture("heavy-frock")
def heavy_frock(p: Pic):
    col = C["magenta"]
    gold = C["gold"]
    tiers = [(110, 150, 96, 160, 70, 186), (146, 192, 70, 186, 44, 212), (186, 236, 44, 212, 22, 234)]
    for y0, y1, a0, a1, b0, b1 in reversed(tiers):
        d = f"M{a0},{y0} L{a1},{y0} L{b1},{y1} {hem_wave(b0, b1, y1, 8, 8)} Z"
        p.shape(
            d,
            col,
            [
                fill(f"M128,0 L256,0 L256,256 L{b1 - 30},256 Z", dark(col, 0.1)),
                flare_lines(p, y0, y1 + 10, a0, a1, b0, b1, 8, DETAIL - 1.5),
                line(p, hem_wave_line(b0, b1, y1 - 8, 8, 8), 5, gold),
                dots(p, b0 + 14, y0 + 14, b1 - 14, y1 - 20, 14, 2.4, light(gold, 0.3)),
            ],
        )
    frock_top(p, col)
    p.add(motifs(108, 62, 150, 100, 14, 4, gold))
    p.shape("M94,104 L162,104 L162,118 L94,118 Z", gold, [dots(p, 98, 111, 160, 111, 8, 2, C["maroon"], False)])
    p.line("M110,42 Q128,60 146,42", 4, gold)


@picture("blouse")
def blouse(p: Pic):
    # A blouse with embroidery work: sleeves to the elbow, a decorated neckline and all-over motifs.
    col = C["peach"]
    gold = C["gold"]
    work = C["maroon"]
    back_neck(p, col, neck_half=26, depth=78, top=44, ends=50)
    outline = sym(
        (CX, 78),
        [
            ("Q", (150, 76), (154, 50)),
            ("L", (182, 56)),
            ("Q", (206, 62), (214, 88)),
            ("L", (228, 140)),
            ("L", (202, 150)),
            ("L", (188, 116)),
            ("L", (182, 110)),
            ("L", (184, 196)),
            ("Q", (156, 204), (CX, 202)),
        ],
    )
    inner = [
        motifs(80, 96, 180, 190, 18, 4.5, work),
        dots(p, 89, 104, 180, 190, 18, 2, gold),
        shade_right(0.1),
        *sleeve_bands(p, 196, 132, 116, gold),
        dots(p, 200, 136, 256, 136, 10, 2.2, work, False),
        *hem_band(p, 184, gold),
        dots(p, 70, 193, 190, 193, 10, 2.2, work, False),
    ]
    p.shape(outline, col, inner)
    p.line("M100,52 Q104,86 128,86 Q152,86 156,52", 8, gold)
    p.line("M100,52 Q104,86 128,86 Q152,86 156,52", 2.4, work, "1 6")


@picture("saree-blouse")
def saree_blouse(p: Pic):
    col = C["red"]
    gold = C["gold"]
    back_neck(p, col, neck_half=26, depth=104, top=50, ends=58)
    outline = sym(
        (CX, 104),
        [
            ("Q", (152, 102), (154, 58)),
            ("L", (180, 64)),
            ("Q", (206, 70), (216, 94)),
            ("L", (224, 122)),
            ("L", (198, 134)),
            ("L", (188, 118)),
            ("L", (184, 114)),
            ("L", (186, 178)),
            ("Q", (156, 184), (CX, 194)),
        ],
    )
    inner = [
        shade_right(0.12),
        *sleeve_bands(p, 190, 124, 96, gold),
        fill("M0,178 Q64,170 128,180 Q192,170 256,178 L256,256 L0,256 Z", gold),
        line(p, "M0,178 Q64,170 128,180 Q192,170 256,178"),
        line(p, "M70,120 Q92,130 100,150 M186,120 Q164,130 156,150", DETAIL - 1),
    ]
    p.shape(outline, col, inner)
    p.line("M102,58 Q104,104 128,106 Q152,104 154,58", 5, gold)
    p.line("M128,110 L128,186")
    p.line(" ".join(f"M124,{y} L132,{y}" for y in range(118, 182, 12)), 2.4)


@picture("petticoat")
def petticoat(p: Pic):
    col = C["cream"]
    d = "M92,40 L164,40 L204,236 Q128,244 52,236 Z"
    p.shape(
        d,
        col,
        [
            shadow("M128,40 L256,40 L256,256 L150,256 Z", 0.08),
            flare_lines(p, 58, 240, 92, 164, 52, 204, 7, DETAIL - 1.5),
            *waistband(p, 40, 58, dark(col, 0.1)),
            gathers(p, 96, 164, 42, 56),
            line(p, "M52,224 Q128,232 204,224", DETAIL - 1),
        ],
    )
    # Drawstring with knotted ends.
    p.line("M122,52 Q116,76 108,92 M134,52 Q140,78 146,90", 3.5)
    p.add(circle(p, 108, 94, 4, C["cream"]))
    p.add(circle(p, 146, 92, 4, C["cream"]))


def lehenga_drawing(p: Pic, skirt: str, choli: str, border: str, trim: str, prints, heavy: bool):
    x0, x1, top, bottom = 24, 232, 112, 238
    d = f"M96,{top} L160,{top} Q196,170 {x1},{bottom} Q128,{bottom + 10} {x0},{bottom} Q60,170 96,{top} Z"
    band = 46 if heavy else 26
    inner = list(prints) + [
        fill(f"M128,{top} L256,{top} L256,256 L170,256 Z", dark(skirt, 0.1)),
        flare_lines(p, top, bottom + 10, 96, 160, x0, x1, 10, DETAIL - 1.5),
        fill(f"M0,{bottom - band} Q128,{bottom - band + 10} 256,{bottom - band} L256,256 L0,256 Z", border),
        line(p, f"M0,{bottom - band} Q128,{bottom - band + 10} 256,{bottom - band}"),
    ]
    if heavy:
        inner.append(line(p, f"M0,{bottom - band + 10} Q128,{bottom - band + 20} 256,{bottom - band + 10}", 2.5, trim))
        inner.append(motifs(30, bottom - 26, 230, bottom - 10, 16, 6, trim))
        inner.append(line(p, f"M0,{bottom - 4} Q128,{bottom + 6} 256,{bottom - 4}", 2.5, trim))
    else:
        inner.append(dots(p, 30, bottom - 12, 230, bottom - 12, 12, 2.5, trim, False))
    p.shape(d, skirt, inner)
    p.shape(f"M92,{top - 8} L164,{top - 8} L164,{top + 6} L92,{top + 6} Z", border)
    # Short choli above the skirt.
    back_neck(p, choli, neck_half=20, depth=62, top=34)
    choli_d = sym(
        (CX, 62),
        [("Q", (146, 60), (148, 40)), ("L", (166, 44)), ("L", (192, 62)), ("L", (182, 84)), ("L", (166, 76)), ("L", (166, 96)), ("Q", (146, 100), (CX, 98))],
    )
    cinner = [shade_right(0.12, 140), *sleeve_bands(p, 176, 80, 52, border)]
    if heavy:
        cinner.insert(0, motifs(100, 70, 156, 96, 12, 3.5, trim))
    p.shape(choli_d, choli, cinner)


@picture("lehenga-cotton")
def lehenga_cotton(p: Pic):
    indigo = C["navy"]
    lehenga_drawing(p, C["cream"], C["blue"], C["blue"], indigo, [motifs(40, 128, 220, 200, 20, 4.5, indigo)], False)


@picture("lehenga")
def lehenga(p: Pic):
    lehenga_drawing(p, C["pink"], C["magenta"], C["magenta"], C["gold"], [dots(p, 50, 130, 210, 200, 18, 2.5, C["gold"])], False)


@picture("lehenga-heavy")
def lehenga_heavy(p: Pic):
    lehenga_drawing(p, C["maroon"], C["red"], C["gold"], C["maroon"], [motifs(40, 126, 220, 196, 16, 5, C["gold"])], True)


def saree_drawing(p: Pic, body: str, blouse_col: str, border: str, heavy: bool):
    bw = 24 if heavy else 12
    fine = light(border, 0.2)
    # The pallu's end hangs behind the left shoulder.
    hang = "M150,34 L184,50 L212,200 L176,210 Z"
    hang_inner = [shadow("M0,0 L256,0 L256,256 L0,256 Z", 0.12)]
    if heavy:
        hang_inner += [motifs(160, 60, 210, 170, 14, 4, C["gold"]), stripes_h(150, 200, 12, 6, C["gold"])]
    else:
        hang_inner += [dots(p, 160, 60, 210, 170, 12, 2, light(body, 0.5)), stripes_h(170, 200, 14, 4, border)]
    edge = 7 if heavy else 5
    hang_inner += [line(p, "M150,34 L176,210", edge * 2, border), line(p, "M184,50 L212,200", edge * 2, border)]
    p.shape(hang, body, hang_inner)
    p.line(" ".join(f"M{num(176 + i * 6.5)},{num(212 - i * 1.6)} L{num(175 + i * 6.5)},{num(224 - i * 1.6)}" for i in range(6)), 2.5)
    # Skirt: wrapped from the waist to the floor, with the border along the hem.
    skirt = "M96,98 L162,98 Q174,170 188,242 Q128,250 68,242 Q82,170 96,98 Z"
    sk_inner = [shadow("M128,98 L256,98 L256,256 L150,256 Z", 0.08)]
    if heavy:
        sk_inner.append(motifs(80, 112, 180, 214, 18, 4.5, C["gold"]))
    else:
        sk_inner.append(dots(p, 80, 112, 180, 220, 14, 2.2, light(body, 0.5)))
    sk_inner += [
        fill(f"M0,{242 - bw} Q128,{250 - bw} 256,{242 - bw} L256,256 L0,256 Z", border),
        line(p, f"M0,{242 - bw} Q128,{250 - bw} 256,{242 - bw}"),
    ]
    if heavy:
        sk_inner.append(motifs(70, 232, 190, 232, 14, 4, C["maroon"]))
    p.shape(skirt, body, sk_inner)
    # Front pleats, fanning out to the floor.
    pleats = "M112,104 L142,104 L160,244 L94,244 Z"
    strips = []
    n = 6
    for i in range(n):
        a0, a1 = 112 + 30 * i / n, 112 + 30 * (i + 1) / n
        b0, b1 = 94 + 66 * i / n, 94 + 66 * (i + 1) / n
        colr = dark(body, 0.14) if i % 2 else light(body, 0.12)
        strips.append(fill(f"M{num(a0)},104 L{num(a1)},104 L{num(b1)},250 L{num(b0)},250 Z", colr))
    strips.append(flare_lines(p, 104, 250, 112, 142, 94, 160, n, DETAIL - 1.5))
    strips.append(fill(f"M0,{244 - bw} L256,{244 - bw} L256,256 L0,256 Z", border))
    strips.append(line(p, f"M0,{244 - bw} L256,{244 - bw}"))
    p.shape(pleats, body, strips)
    # Blouse, seen on the right side of the body only.
    back_neck(p, blouse_col, neck_half=20, depth=52, top=30)
    blouse_d = sym((CX, 52), [("Q", (144, 50), (148, 38)), ("L", (166, 42)), ("L", (190, 62)), ("L", (180, 84)), ("L", (164, 76)), ("L", (164, 100)), ("L", (CX, 100))])
    p.shape(blouse_d, blouse_col, [fill("M0,80 L64,58 L72,90 L0,90 Z", border), line(p, "M0,80 L64,58")])
    # The pallu across the chest, from the waist to the left shoulder.
    band = "M86,92 L148,32 L182,50 L102,128 Z"
    band_inner = [fill("M0,0 L256,0 L256,256 L0,256 Z", body)]
    if heavy:
        band_inner.append(motifs(100, 50, 180, 120, 14, 4, C["gold"]))
    else:
        band_inner.append(dots(p, 96, 44, 180, 124, 12, 2, light(body, 0.5)))
    band_inner += [
        line(p, "M86,92 L148,32", bw * 0.8, border),
        line(p, "M102,128 L182,50", bw * 0.8, border),
    ]
    if heavy:
        band_inner.append(line(p, "M88,98 L150,38 M100,124 L180,46", 2, C["maroon"], "2 5"))
    p.shape(band, body, band_inner)


@picture("saree")
def saree(p: Pic):
    saree_drawing(p, C["orange"], C["deepteal"], C["deepteal"], False)


@picture("heavy-saree")
def heavy_saree(p: Pic):
    saree_drawing(p, C["maroon"], C["gold"], C["gold"], True)


@picture("dupatta")
def dupatta(p: Pic):
    # A long light scarf hanging in a loop, as it would from the shoulders, with tasselled ends.
    col = C["pink"]
    edge = C["gold"]
    p.shape("M84,44 Q128,6 172,44 L148,56 Q128,40 108,56 Z", dark(col, 0.18))
    for d, tips, shade in (
        ("M84,44 L112,52 Q122,140 114,224 L78,220 Q92,130 84,44 Z", [(80, 220), (114, 224)], False),
        ("M144,52 L172,44 Q166,120 182,196 L146,204 Q150,120 144,52 Z", [(146, 204), (182, 196)], True),
    ):
        inner = [
            dots(p, 70, 60, 190, 220, 12, 2, light(col, 0.55)),
            line(p, d.split(" Z")[0], 9, edge),
        ]
        if shade:
            inner.insert(0, shadow("M0,0 L256,0 L256,256 L0,256 Z", 0.08))
        p.shape(d, col, inner)
        (x0, y0), (x1, y1) = tips
        for i in range(6):
            t = i / 5
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            p.line(f"M{num(x)},{num(y + 2)} L{num(x)},{num(y + 16)}", 2.5)
            p.add(circle(p, x, y + 18, 3, edge))


@picture("shawl")
def shawl(p: Pic):
    # A woollen shawl wrapped round the shoulders: paisley field, a woven border and a fringed hem.
    col = C["brown"]
    border = C["maroon"]
    p.shape("M94,50 Q128,26 162,50 Q128,66 94,50 Z", dark(col, 0.35))
    d = sym(
        (CX, 90),
        [("Q", (150, 70), (162, 50)), ("Q", (204, 58), (216, 108)), ("L", (234, 206)), ("Q", (190, 214), (140, 212)), ("Q", (136, 140), (CX, 90))],
    )
    inner = [
        motifs(56, 86, 210, 190, 26, 6, light(col, 0.35)),
        shade_right(0.08, 132),
        fill("M0,188 Q128,200 256,188 L256,256 L0,256 Z", border),
        line(p, "M0,188 Q128,200 256,188"),
        line(p, "M0,196 Q128,208 256,196", 2, C["gold"], "3 4"),
        line(p, "M128,90 Q140,140 142,212 M128,90 Q116,140 114,212", 16, border),
        line(p, "M124,96 Q112,140 110,212 M132,96 Q144,140 146,212", 2, C["gold"], "3 4"),
    ]
    p.shape(d, col, inner)
    # The right end is thrown over the left: its edge lies on top.
    p.line("M128,90 Q136,140 140,212")
    fringe(p, frange(28, 230, 8), lambda x: 208 + 5 * math.cos((x - 128) / 70), 16)


@picture("dhoti")
def dhoti(p: Pic):
    col = C["white"]
    gold = C["gold"]
    legs = sym(
        (CX, 34),
        [("L", (180, 34)), ("Q", (206, 100), (196, 160)), ("Q", (190, 200), (180, 226)), ("L", (140, 228)), ("Q", (138, 180), (CX, 150))],
    )
    p.shape(
        legs,
        col,
        [
            shadow("M128,34 L256,34 L256,256 L128,256 Z", 0.08),
            line(p, "M80,70 Q110,110 124,148 M176,70 Q146,110 132,148 M70,120 Q96,160 118,200 M186,120 Q160,160 138,200", DETAIL - 1),
            *hem_band(p, 210, gold),
        ],
    )
    # Rolled waist and the pleats tucked at the front, edged with the gold border.
    p.shape("M74,30 L182,30 L184,48 L72,48 Z", col, [line(p, "M70,39 L186,39", DETAIL - 1.5)])
    pleat = "M116,48 L140,48 L146,214 L140,206 L134,214 L128,206 L122,214 L116,206 L110,214 Z"
    p.shape(pleat, light(col, 0.2), [shade_right(0.06, 128), line(p, "M122,50 L118,208 M134,50 L138,208", DETAIL - 1.5), line(p, "M116,48 L110,214 M140,48 L146,214", 7, gold)])
    p.line(pleat)


@picture("lungi")
def lungi(p: Pic):
    col = C["blue"]
    d = "M76,46 L180,46 L186,236 Q128,242 70,236 Z"
    inner = [
        stripes_v(70, 190, 28, 8, C["navy"], opacity=0.55),
        stripes_h(56, 236, 28, 8, C["navy"], opacity=0.55),
        stripes_v(84, 190, 28, 2, C["white"], opacity=0.8),
        stripes_h(70, 236, 28, 2, C["white"], opacity=0.8),
        shadow("M156,46 L256,46 L256,256 L164,256 Z", 0.12),
        line(p, "M156,48 Q158,140 164,240"),
        *hem_band(p, 218, C["navy"]),
    ]
    p.shape(d, col, inner)
    p.shape("M72,30 L184,30 L182,52 L74,52 Z", dark(col, 0.1), [stripes_v(70, 190, 28, 8, C["navy"], opacity=0.55), line(p, "M70,41 L186,41", DETAIL - 1.5)])
    p.shape("M150,38 L166,38 L170,72 L158,80 Z", dark(col, 0.1))


@picture("salwar")
def salwar(p: Pic):
    col = C["peach"]
    cuff = dark(col, 0.2)
    d = sym(
        (CX, 32),
        [("L", (176, 32)), ("Q", (210, 90), (206, 144)), ("Q", (200, 190), (170, 212)), ("L", (172, 234)), ("L", (140, 234)), ("L", (140, 212)), ("Q", (134, 180), (CX, 168))],
    )
    p.shape(
        d,
        col,
        [
            shadow("M128,168 L160,32 L256,32 L256,256 L128,256 Z", 0.1),
            fill("M0,48 L256,48 L256,0 L0,0 Z", cuff),
            line(p, "M0,48 L256,48"),
            gathers(p, 84, 176, 34, 46),
            line(p, "M86,60 Q64,120 92,200 M108,62 Q96,130 112,206 M170,60 Q192,120 164,200 M148,62 Q160,130 144,206", DETAIL - 1),
            *hem_band(p, 212, cuff),
        ],
    )
    p.line("M124,46 Q118,66 110,78 M132,46 Q138,66 146,76", 3.5)


def slim_legs(top=26, bottom=238):
    return sym(
        (CX, top),
        [("L", (170, top)), ("Q", (180, top + 40), (174, 100)), ("L", (152, bottom)), ("L", (134, bottom + 1)), ("L", (130, 124)), ("L", (CX, 124))],
    )


@picture("churidar")
def churidar(p: Pic):
    col = C["magenta"]
    rings = " ".join(f"M0,{y} Q64,{y + 7} 128,{y} Q192,{y + 7} 256,{y}" for y in range(150, 236, 9))
    p.shape(
        slim_legs(),
        col,
        [
            shadow("M128,124 L150,26 L256,26 L256,256 L128,256 Z", 0.1),
            *waistband(p, 26, 42, dark(col, 0.2)),
            gathers(p, 90, 168, 28, 40),
            line(p, rings, DETAIL - 1),
        ],
    )
    p.line("M124,40 Q118,58 112,70 M132,40 Q138,58 144,68", 3.5)


@picture("leggings")
def leggings(p: Pic):
    col = C["charcoal"]
    p.shape(
        slim_legs(),
        col,
        [
            shadow("M128,124 L150,26 L256,26 L256,256 L128,256 Z", 0.15),
            *waistband(p, 26, 50, dark(col, 0.3)),
            line(p, "M102,70 L116,220 M98,64 L100,90", 4, light(col, 0.35)),
            line(p, "M0,226 L256,226", DETAIL - 1),
        ],
    )


@picture("palazzo")
def palazzo(p: Pic):
    col = C["green"]
    d = sym(
        (CX, 30),
        [("L", (172, 30)), ("Q", (182, 70), (188, 100)), ("L", (230, 236)), ("Q", (186, 244), (140, 238)), ("L", (130, 126)), ("L", (CX, 126))],
    )
    p.shape(
        d,
        col,
        [
            motifs(40, 70, 220, 230, 22, 5, C["white"]),
            shadow("M128,126 L150,30 L256,30 L256,256 L128,256 Z", 0.1),
            *waistband(p, 30, 50, dark(col, 0.2)),
            gathers(p, 88, 170, 32, 48),
            line(p, "M100,60 Q94,150 60,236 M110,140 Q110,200 100,240 M156,60 Q162,150 196,236 M146,140 Q146,200 156,240", DETAIL - 1),
        ],
    )


@picture("jeans")
def jeans(p: Pic):
    col = C["denim"]
    stitch = C["mustard"]
    outline = trousers_outline(top=34, waist=46, hip=54, hem_out=46, hem_in=8, bottom=234, crotch=114)
    p.shape(
        outline,
        col,
        [
            fill("M94,70 Q104,140 98,200 L110,200 Q116,140 108,70 Z", light(col, 0.25)),
            fill("M162,70 Q152,140 158,200 L146,200 Q140,140 148,70 Z", light(col, 0.15)),
            shadow("M128,114 L150,34 L256,34 L256,256 L128,256 Z", 0.1),
            *waistband(p, 34, 50, dark(col, 0.15)),
            line(p, "M0,44 L256,44", 2, stitch, "4 3"),
            line(p, "M86,52 Q102,58 108,80 M170,52 Q154,58 148,80"),
            line(p, "M88,58 Q98,64 102,82 M168,58 Q158,64 154,82", 2, stitch, "4 3"),
            line(p, "M128,50 L128,98 M128,98 Q140,96 140,52", DETAIL - 0.5),
            line(p, "M134,54 L134,90 Q134,94 128,96", 2, stitch, "4 3"),
            line(p, "M0,222 L256,222", 2, stitch, "4 3"),
            line(p, "M154,56 L166,56 L166,66 L154,66", 2, stitch, "4 3"),
        ],
    )
    belt_loops(p, (94, 126, 162), 32, 54, dark(col, 0.1))
    p.add(circle(p, 118, 42, 4.5, C["gold"]))
    for x, y in ((107, 80), (149, 80)):
        p.add(circle(p, x, y, 2.5, C["gold"], outline=False))


@picture("shorts")
def shorts(p: Pic):
    col = C["khaki"]
    outline = trousers_outline(top=56, waist=50, hip=58, hem_out=64, hem_in=4, bottom=196, crotch=140)
    p.shape(
        outline,
        col,
        [
            shadow("M128,140 L150,56 L256,56 L256,256 L128,256 Z", 0.1),
            *waistband(p, 56, 72, dark(col, 0.15)),
            line(p, "M128,72 L128,112 M128,112 Q136,108 138,74"),
            line(p, "M84,74 Q98,86 102,96 M172,74 Q158,86 154,96"),
            shadow("M0,176 L256,176 L256,256 L0,256 Z", 0.15),
            line(p, "M0,176 L256,176"),
        ],
    )
    for x0 in (64, 166):
        p.shape(f"M{x0},120 L{x0 + 26},120 L{x0 + 26},156 L{x0},156 Z", col, [line(p, f"M0,130 L256,130")])
    belt_loops(p, (92, 164), 54, 76, dark(col, 0.15))
    p.add(circle(p, 128, 64, 4, C["white"]))


@picture("uniform")
def uniform(p: Pic):
    shirt = C["white"]
    navy = C["navy"]
    p.begin_group(20, 80, 0.84)
    outline = trousers_outline(top=90, waist=52, hip=58, hem_out=64, hem_in=4, bottom=196, crotch=150)
    p.shape(outline, navy, [fill("M128,150 L150,90 L256,90 L256,256 L128,256 Z", dark(navy, 0.12)), line(p, "M128,110 L128,140")])
    p.end_group()
    p.begin_group(26, 6, 0.8)
    back_neck(p, shirt, neck_half=24, depth=52, top=34)
    p.shape(tee_outline("short", neck_depth=52, neck_half=24, hem=150), shirt, [shade_right(0.08)] + short_sleeve_hems(p))
    p.shape("M120,56 L136,56 L136,152 L120,152 Z", shirt)
    p.shape("M150,92 L180,92 L180,122 L165,130 L150,122 Z", shirt)
    p.shape("M156,98 L174,98 L174,110 Q174,120 165,124 Q156,120 156,110 Z", C["gold"], [line(p, "M156,108 L174,108", 2, C["red"])])
    # Striped tie.
    p.shape("M122,58 L134,58 L132,70 L124,70 Z", navy)
    p.shape("M124,70 L132,70 L140,136 L128,150 L116,136 Z", navy, [line(p, "M100,86 L160,72 M100,104 L160,90 M100,122 L160,108 M100,140 L160,126", 4, C["red"])])
    shirt_collar(p, shirt)
    p.end_group()
    # Belt over the waist of the shorts.
    p.shape("M82,150 L174,150 L174,162 L82,162 Z", C["charcoal"])
    p.shape("M120,148 L136,148 L136,164 L120,164 Z", C["grey"])


@picture("apron")
def apron(p: Pic):
    col = C["red"]
    stripe = light(col, 0.6)
    p.line("M100,52 Q100,14 128,14 Q156,14 156,52", 6)
    p.line("M100,52 Q100,14 128,14 Q156,14 156,52", 2.5, col)
    p.line("M78,114 Q50,130 40,170 M78,122 Q60,150 58,186", 6)
    p.line("M178,114 Q206,130 216,170 M178,122 Q196,150 198,186", 6)
    p.line("M78,114 Q50,130 40,170 M78,122 Q60,150 58,186", 2.5, col)
    p.line("M178,114 Q206,130 216,170 M178,122 Q196,150 198,186", 2.5, col)
    d = "M98,46 L158,46 L162,104 Q170,112 180,112 L186,228 Q186,238 176,238 L80,238 Q70,238 70,228 L76,112 Q86,112 94,104 Z"
    p.shape(d, col, [stripes_v(86, 176, 20, 6, stripe), shade_right(0.08, 150)])
    p.shape("M96,146 L160,146 L160,190 Q160,196 154,196 L102,196 Q96,196 96,190 Z", C["white"], [fill("M0,146 L256,146 L256,156 L0,156 Z", dark(C["white"], 0.1)), line(p, "M128,156 L128,196")])


@picture("baby-clothes")
def baby_clothes(p: Pic):
    col = C["mustard"]
    d = sym(
        (CX, 60),
        [
            ("Q", (146, 58), (150, 40)),
            ("L", (170, 40)),
            ("L", (216, 64)),
            ("L", (200, 104)),
            ("L", (178, 96)),
            ("Q", (182, 150), (180, 178)),
            ("Q", (178, 206), (150, 214)),
            ("L", (146, 236)),
            ("L", (CX, 236)),
        ],
    )
    back_neck(p, col, neck_half=22, depth=60, top=34)
    p.shape(
        d,
        col,
        [
            shade_right(0.1, 150),
            line(p, "M206,56 L190,96 M50,56 L66,96"),
            line(p, "M106,40 Q116,62 126,66 M150,40 Q140,62 130,66", DETAIL - 1),
            line(p, "M80,214 L176,214", DETAIL - 1),
        ],
    )
    heart = "M128,150 Q100,132 104,116 Q110,102 128,114 Q146,102 152,116 Q156,132 128,150 Z"
    p.shape(heart, C["coral"])
    for x in (116, 128, 140):
        p.add(circle(p, x, 226, 3.5, C["white"]))


def bed_drawing(p: Pic, double: bool):
    sheet = C["blue"]
    hb = (44, 212) if double else (78, 178)
    back = (54, 202) if double else (86, 170)
    front = (26, 230) if double else (60, 196)
    p.shape(f"M{hb[0]},124 L{hb[0]},62 Q{hb[0]},44 {hb[0] + 18},44 L{hb[1] - 18},44 Q{hb[1]},44 {hb[1]},62 L{hb[1]},124 Z", C["wood"], [line(p, f"M0,{58} L256,58", DETAIL - 1.5), shade_right(0.1, 160)])
    for x in (front[0] + 6, front[1] - 16):
        p.shape(f"M{x},220 L{x + 10},220 L{x + 10},240 L{x},240 Z", dark(C["wood"], 0.15))
    top = f"M{back[0]},106 L{back[1]},106 L{front[1]},184 L{front[0]},184 Z"
    rays = " ".join(
        f"M{num(back[0] + (back[1] - back[0]) * t)},106 L{num(front[0] + (front[1] - front[0]) * t)},186" for t in frange(0.1, 0.95, 0.125)
    )
    p.shape(top, sheet, [line(p, rays, 4, light(sheet, 0.55))])
    face = f"M{front[0]},184 L{front[1]},184 L{front[1]},224 Q{(front[0] + front[1]) / 2},230 {front[0]},224 Z"
    xs = " ".join(f"M{num(front[0] + (front[1] - front[0]) * t)},180 L{num(front[0] + (front[1] - front[0]) * t)},232" for t in frange(0.1, 0.95, 0.125))
    p.shape(face, dark(sheet, 0.12), [line(p, xs, 4, light(sheet, 0.35)), line(p, f"M0,216 Q128,222 256,216", DETAIL - 1.5)])
    pillows = [(70, 122), (134, 186)] if double else [(100, 156)]
    for a, b in pillows:
        p.shape(
            f"M{a},98 Q{a + 4},86 {a + 12},86 L{b - 12},86 Q{b - 4},86 {b},98 Q{b + 4},122 {b - 10},126 L{a + 10},126 Q{a - 4},122 {a},98 Z",
            C["white"],
            [fill("M0,112 L256,112 L256,256 L0,256 Z", dark(C["white"], 0.08))],
        )


@picture("bedsheet-single")
def bedsheet_single(p: Pic):
    bed_drawing(p, False)


@picture("bedsheet-double")
def bedsheet_double(p: Pic):
    bed_drawing(p, True)


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def folded_block(p: Pic, L, T, R, height, top_col, side_col, top_inner, layers, puffy=False):
    """A folded stack seen from above and in front: top face, two side faces and the layer lines."""
    B = (L[0] + R[0] - T[0], L[1] + R[1] - T[1])
    down = lambda q: (q[0], q[1] + height)  # noqa: E731
    left = f"M{pt(L)} L{pt(B)} L{pt(down(B))} L{pt(down(L))} Z"
    right = f"M{pt(B)} L{pt(R)} L{pt(down(R))} L{pt(down(B))} Z"
    if puffy:
        lf = f"M{pt(L)} L{pt(B)} L{pt(down(B))} L{pt(down(L))} Q{num(L[0] - 8)},{num(L[1] + height / 2)} {pt(L)} Z"
        rg = f"M{pt(B)} L{pt(R)} Q{num(R[0] + 8)},{num(R[1] + height / 2)} {pt(down(R))} L{pt(down(B))} Z"
        left, right = lf, rg
    lines_l, lines_r = [], []
    for i in range(1, layers):
        t = i / layers
        a, b, c = (L[0], L[1] + height * t), (B[0], B[1] + height * t), (R[0], R[1] + height * t)
        if puffy:
            # Soft layers sag a little between their folded edges.
            ml, mr = lerp(a, b, 0.5), lerp(b, c, 0.5)
            lines_l.append(f"M{num(a[0] - 10)},{num(a[1])} Q{num(ml[0])},{num(ml[1] + 6)} {pt(b)}")
            lines_r.append(f"M{pt(b)} Q{num(mr[0])},{num(mr[1] + 6)} {num(c[0] + 10)},{num(c[1])}")
        else:
            lines_l.append(f"M{pt(a)} L{pt(b)}")
            lines_r.append(f"M{pt(b)} L{pt(c)}")
    p.shape(left, side_col, [line(p, " ".join(lines_l), DETAIL - 1)])
    p.shape(right, dark(side_col, 0.12), [line(p, " ".join(lines_r), DETAIL - 1)])
    p.shape(f"M{pt(L)} L{pt(T)} L{pt(R)} L{pt(B)} Z", top_col, top_inner(L, T, R, B))


def sheet_stripes(p: Pic, colour):
    def inner(L, T, R, B):
        out = []
        for t in frange(0.1, 0.95, 0.14):
            a, b = lerp(L, T, t), lerp(B, R, t)
            out.append(line(p, f"M{pt(a)} L{pt(b)}", 5, colour))
        m1, m2 = lerp(L, B, 0.5), lerp(T, R, 0.5)
        out.append(line(p, f"M{pt(m1)} L{pt(m2)}", DETAIL - 1))
        return out

    return inner


def bedsheet_folded(p: Pic, double: bool):
    sheet = C["blue"]
    if double:
        folded_block(p, (16, 144), (108, 108), (238, 146), 56, sheet, dark(sheet, 0.08), sheet_stripes(p, light(sheet, 0.55)), 5)
    else:
        folded_block(p, (34, 154), (110, 126), (212, 160), 48, sheet, dark(sheet, 0.08), sheet_stripes(p, light(sheet, 0.55)), 4)
    bed_sign(p, 196, 62, double)


@picture("bedsheet-single-folded")
def bedsheet_single_folded(p: Pic):
    bedsheet_folded(p, False)


@picture("bedsheet-double-folded")
def bedsheet_double_folded(p: Pic):
    bedsheet_folded(p, True)


def plaid(p: Pic, colour, cross):
    def inner(L, T, R, B):
        out = []
        for t in frange(0.12, 0.9, 0.2):
            for a, b in ((lerp(L, T, t), lerp(B, R, t)), (lerp(L, B, t), lerp(T, R, t))):
                out.append(line(p, f"M{pt(a)} L{pt(b)}", 9, colour))
                out.append(line(p, f"M{pt(a)} L{pt(b)}", 2, cross))
        c = ((L[0] + R[0]) / 2, (L[1] + R[1]) / 2)
        ring = [lerp(q, c, 0.1) for q in (L, T, R, B)]
        out.append(line(p, "M" + " L".join(pt(q) for q in ring) + " Z", 2.5, C["white"], "5 4"))
        return out

    return inner


def blanket(p: Pic, double: bool):
    col = C["purple"]
    if double:
        folded_block(p, (18, 136), (110, 100), (232, 140), 60, col, dark(col, 0.05), plaid(p, light(col, 0.35), dark(col, 0.3)), 3, True)
    else:
        folded_block(p, (44, 148), (112, 120), (204, 152), 58, col, dark(col, 0.05), plaid(p, light(col, 0.35), dark(col, 0.3)), 3, True)
    bed_sign(p, 196, 60, double)


@picture("blanket-single")
def blanket_single(p: Pic):
    blanket(p, False)


@picture("blanket-double")
def blanket_double(p: Pic):
    blanket(p, True)


@picture("quilt")
def quilt(p: Pic):
    colours = [C["pink"], C["mustard"], C["teal"], C["cream"], C["lavender"], C["coral"]]
    x0, y0, n, cell = 36, 36, 4, 46
    d = f"M{x0},{y0} L{x0 + n * cell},{y0} L{x0 + n * cell},{y0 + 3 * cell + 6} L{x0 + 3 * cell + 6},{y0 + n * cell} L{x0},{y0 + n * cell} Z"
    inner = []
    for i in range(n):
        for j in range(n):
            colr = colours[(i * 2 + j * 3) % len(colours)]
            inner.append(rect(x0 + i * cell, y0 + j * cell, cell, cell, colr))
            inner.append(motif(x0 + i * cell + cell / 2, y0 + j * cell + cell / 2, 8, light(colr, 0.5)))
    grid = " ".join(f"M{x0 + k * cell},0 L{x0 + k * cell},256 M0,{y0 + k * cell} L256,{y0 + k * cell}" for k in range(1, n))
    inner.append(line(p, grid, DETAIL - 1))
    inner.append(line(p, " ".join(f"M{x0 + k * cell + 6},0 L{x0 + k * cell + 6},256 M0,{y0 + k * cell + 6} L256,{y0 + k * cell + 6}" for k in range(0, n)), 1.6, INK, "3 4"))
    p.shape(d, C["cream"], inner)
    # A turned-back corner shows the plain backing.
    cx, cy = x0 + n * cell, y0 + n * cell
    p.shape(f"M{cx},{y0 + 3 * cell + 6} L{x0 + 3 * cell + 6},{cy} L{cx - 12},{cy - 12} Z", C["white"], [shadow("M0,0 L256,0 L256,256 L0,256 Z", 0.05)])


def pillow(p: Pic, x0, y0, x1, y1, col, inner_extra=()):
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    d = f"M{x0},{y0} Q{mx},{y0 + 14} {x1},{y0} Q{x1 - 12},{my} {x1},{y1} Q{mx},{y1 - 14} {x0},{y1} Q{x0 + 12},{my} {x0},{y0} Z"
    ring = f"M{x0 + 14},{y0 + 14} Q{mx},{y0 + 24} {x1 - 14},{y0 + 14} Q{x1 - 24},{my} {x1 - 14},{y1 - 14} Q{mx},{y1 - 24} {x0 + 14},{y1 - 14} Q{x0 + 24},{my} {x0 + 14},{y0 + 14} Z"
    inner = [
        fill(f"M{mx},0 L256,0 L256,256 L{mx - 40},256 Z", dark(col, 0.08)),
        line(p, ring, 2.4, dark(col, 0.4), "5 4"),
        motif(mx, my, 18, light(col, 0.5)),
        motif(mx, my, 8, dark(col, 0.25)),
    ] + list(inner_extra)
    p.shape(d, col, inner)


@picture("pillow-cover")
def pillow_cover(p: Pic):
    pillow(p, 36, 66, 220, 194, C["mustard"])


@picture("pillow-cover-pair")
def pillow_cover_pair(p: Pic):
    pillow(p, 88, 38, 238, 150, dark(C["mustard"], 0.08))
    pillow(p, 18, 104, 172, 220, C["mustard"])


SOFA_BACK = "M44,66 Q44,48 62,48 L194,48 Q212,48 212,66 L212,150 L44,150 Z"


def sofa_frame(p: Pic, col, cover=None):
    arm_l = "M18,110 Q18,92 36,92 L54,92 Q66,92 66,106 L66,206 L18,206 Z"
    arm_r = "M238,110 Q238,92 220,92 L202,92 Q190,92 190,106 L190,206 L238,206 Z"
    for x in (30, 216):
        p.shape(f"M{x},204 L{x + 10},204 L{x + 10},222 L{x},222 Z", C["wood"])
    shade = [shade_right(0.08, 150)]
    p.shape(SOFA_BACK, col, shade + [line(p, "M106,56 L106,146 M150,56 L150,146", DETAIL - 1)])
    p.shape("M60,138 L196,138 L196,176 L60,176 Z", light(col, 0.1), [line(p, "M105,138 L105,176 M151,138 L151,176", DETAIL - 1)])
    p.shape("M40,172 L216,172 L216,206 L40,206 Z", dark(col, 0.08))
    p.shape(arm_l, col)
    p.shape(arm_r, col, shade)


@picture("sofa-cover")
def sofa_cover(p: Pic):
    # A loose throw cover over the back and seat; the sofa's own arms and legs stay visible.
    sofa_frame(p, C["grey"])
    col = C["teal"]
    d = "M58,44 Q128,34 198,44 Q206,90 200,142 Q204,170 210,214 Q190,204 170,216 Q150,204 128,216 Q106,204 86,216 Q66,204 46,214 Q52,170 56,142 Q50,90 58,44 Z"
    p.shape(
        d,
        col,
        [
            stripes_v(70, 190, 30, 8, light(col, 0.45)),
            shade_right(0.1, 150),
            fill("M0,128 L256,128 L256,150 L0,150 Z", dark(col, 0.12)),
            line(p, "M0,140 Q128,150 256,140", DETAIL - 1),
            line(p, "M92,60 Q86,100 96,130 M166,60 Q172,100 160,130 M100,160 Q96,190 86,214 M156,160 Q160,190 170,214", DETAIL - 1),
        ],
    )
    fringe(p, frange(50, 206, 10), lambda x: 212 + 4 * math.sin((x - 46) / 40 * math.pi), 14)


@picture("sofa-cover-fitted")
def sofa_cover_fitted(p: Pic):
    # The whole sofa dressed in a fitted, printed cover with piping and a pleated skirt.
    col = C["coral"]
    tint = light(col, 0.5)

    def print_(x0, y0, x1, y1):
        # The same print everywhere: one grid, cut to each part's box.
        out = []
        for row, y in enumerate(frange(52, 210, 16)):
            for x in frange(20 + (10 if row % 2 else 0), 240, 20):
                if x0 - 6 <= x <= x1 + 6 and y0 - 6 <= y <= y1 + 6:
                    out.append(motif(x, y, 4.5, tint))
        return "".join(out)

    p.shape(SOFA_BACK, col, [print_(44, 48, 212, 150), shade_right(0.08, 150), line(p, "M106,56 L106,146 M150,56 L150,146", DETAIL - 1)])
    p.shape("M60,138 L196,138 L196,172 L60,172 Z", light(col, 0.1), [print_(60, 138, 196, 172), line(p, "M105,138 L105,172 M151,138 L151,172", DETAIL - 1)])
    skirt = "M24,172 L232,172 L232,222 L24,222 Z"
    folds = " ".join(f"M{x},178 L{x},222" for x in range(40, 232, 16))
    p.shape(skirt, dark(col, 0.12), [line(p, folds, DETAIL - 1), line(p, "M0,180 L256,180", DETAIL - 1.5)])
    for arm, x0 in (("M18,110 Q18,92 36,92 L54,92 Q66,92 66,106 L66,176 L18,176 Z", 18), ("M238,110 Q238,92 220,92 L202,92 Q190,92 190,106 L190,176 L238,176 Z", 190)):
        p.shape(arm, col, [print_(x0, 92, x0 + 48, 176), shade_right(0.08, 150), line(p, "M0,104 L256,104", 2.4, C["white"])])


def gingham(p: Pic, corners, n, colour):
    tl, tr, br, bl = corners
    out = []
    for i in range(n):
        for j in range(n):
            if i % 2 == 0 and j % 2 == 0:
                continue
            shade = colour if (i % 2 and j % 2) else light(colour, 0.45)

            def at(u, v):
                top = lerp(tl, tr, u)
                bottom = lerp(bl, br, u)
                return lerp(top, bottom, v)

            q = [at(i / n, j / n), at((i + 1) / n, j / n), at((i + 1) / n, (j + 1) / n), at(i / n, (j + 1) / n)]
            out.append(fill("M" + " L".join(pt(c) for c in q) + " Z", shade))
    return "".join(out)


@picture("table-cloth")
def table_cloth(p: Pic):
    col = C["red"]
    tl, tr, br, bl = (58, 70), (198, 70), (238, 196), (18, 196)
    d = f"M{pt(tl)} L{pt(tr)} L{pt(br)} L{pt(bl)} Z"
    p.shape(d, C["white"], [gingham(p, (tl, tr, br, bl), 9, col)])
    # Lace scallops along the near edge.
    sc = " ".join(f"M{x},196 Q{x + 8},210 {x + 16},196" for x in range(18, 238, 16))
    p.shape(f"M18,196 L238,196 L238,204 Q128,212 18,204 Z", C["white"], [line(p, sc, DETAIL - 1)], outline=False)
    p.line(sc)


@picture("table-cloth-draped")
def table_cloth_draped(p: Pic):
    col = C["red"]
    for x in (84, 164):
        p.shape(f"M{x},190 L{x + 10},190 L{x + 8},240 L{x + 2},240 Z", C["wood"])
    d = "M36,96 Q128,70 220,96 L232,196 Q212,186 194,200 Q172,188 150,202 Q128,190 106,202 Q84,188 62,200 Q44,186 24,196 Z"
    p.shape(
        d,
        C["white"],
        [
            stripes_v(24, 232, 22, 11, col, opacity=0.45),
            stripes_h(104, 200, 22, 11, col, opacity=0.45),
            shade_right(0.06, 150),
            line(p, "M62,112 Q60,150 62,200 M106,116 Q104,160 106,202 M150,116 Q152,160 150,202 M194,112 Q196,150 194,200", DETAIL - 1),
        ],
    )
    top = "M36,96 Q128,70 220,96 Q128,126 36,96 Z"
    p.shape(top, C["white"], [stripes_v(24, 232, 22, 11, col, opacity=0.45), stripes_h(70, 130, 10, 5, col, opacity=0.45)])


def pleated_panel(p: Pic, d, col, x0, x1, top, bottom, extra=()):
    strips = []
    k = 0
    x = x0
    step = 14
    while x < x1:
        strips.append(rect(x, 0, step / 2, 256, dark(col, 0.12)))
        x += step
        k += 1
    folds = " ".join(f"M{num(x0 + step / 2 + i * step)},{top} L{num(x0 + step / 2 + i * step)},{bottom}" for i in range(int((x1 - x0) / step)))
    p.shape(d, col, strips + [line(p, folds, DETAIL - 1.5)] + list(extra))


def rod(p: Pic, y, x0, x1):
    p.shape(f"M{x0},{y - 4} L{x1},{y - 4} L{x1},{y + 4} L{x0},{y + 4} Z", C["wood"])
    p.add(circle(p, x0, y, 8, C["wood"]))
    p.add(circle(p, x1, y, 8, C["wood"]))


@picture("curtain")
def curtain(p: Pic):
    col = C["lavender"]
    for x0, x1 in ((30, 124), (132, 226)):
        wave = hem_wave(x0, x1, 236, 6, 6)
        d = f"M{x0},34 L{x1},34 L{x1 + (2 if x1 > 128 else -2)},236 {wave} Z"
        pleated_panel(p, d, col, x0, x1, 34, 240, [line(p, "M0,210 L256,210", 5, light(col, 0.5))])
        for x in frange(x0 + 6, x1 - 4, 14):
            p.add(circle(p, x, 30, 4.5, C["gold"]))
    rod(p, 24, 22, 234)


@picture("door-curtain")
def door_curtain(p: Pic):
    frame = C["wood"]
    p.shape("M52,16 L204,16 L204,246 L186,246 L186,34 L70,34 L70,246 L52,246 Z", frame, [shade_right(0.12, 186)])
    col = C["orange"]
    d = f"M72,40 L184,40 L184,236 {hem_wave(72, 184, 236, 7, 6)} Z"
    pleated_panel(
        p,
        d,
        col,
        72,
        184,
        40,
        244,
        [motifs(80, 100, 180, 190, 24, 5, light(col, 0.55)), *hem_band(p, 206, C["maroon"]), dots(p, 78, 218, 180, 218, 12, 2.5, C["gold"], False)],
    )
    # Scalloped valance across the top of the doorway.
    val = f"M68,34 L188,34 L188,58 {hem_wave(68, 188, 58, 6, 10)} Z"
    p.shape(val, C["maroon"], [dots(p, 78, 50, 180, 50, 20, 3, C["gold"], False)])


@picture("window-curtain")
def window_curtain(p: Pic):
    glass = C["sky"]
    p.shape("M62,50 L194,50 L194,176 L62,176 Z", C["white"])
    p.shape("M70,58 L186,58 L186,168 L70,168 Z", glass, [fill("M70,58 L100,58 L70,100 Z", light(glass, 0.5)), line(p, "M128,50 L128,176 M62,113 L194,113", 6, C["white"]), line(p, "M128,50 L128,176 M62,113 L194,113", DETAIL - 1.5)])
    p.shape("M52,174 L204,174 L204,186 L52,186 Z", C["white"])
    col = C["green"]
    left = "M24,34 L104,34 Q92,96 60,134 Q76,180 84,226 L28,228 Q30,180 36,134 Q22,80 24,34 Z"
    right = "M232,34 L152,34 Q164,96 196,134 Q180,180 172,226 L228,228 Q226,180 220,134 Q234,80 232,34 Z"
    for d, x0, x1 in ((left, 20, 108), (right, 148, 236)):
        pleated_panel(p, d, col, x0, x1, 34, 240, [line(p, "M0,214 L256,214", 5, light(col, 0.5))])
    for x in (48, 208):
        p.shape(f"M{x - 16},128 L{x + 16},128 L{x + 16},140 L{x - 16},140 Z", C["gold"])
    rod(p, 28, 20, 236)


@picture("towel")
def towel(p: Pic):
    col = C["mint"]
    band = C["deepteal"]
    p.line("M28,52 L228,52", 9)
    p.line("M28,52 L228,52", 4, C["grey"])
    p.shape("M22,40 L34,40 L34,66 L22,66 Z", C["grey"])
    p.shape("M222,40 L234,40 L234,66 L222,66 Z", C["grey"])
    # The back half shows beside the front half, a little shorter.
    p.shape("M74,52 L188,52 L196,206 L82,206 Z", dark(col, 0.18))
    d = "M60,52 Q60,40 72,40 L174,40 Q186,40 186,52 L182,222 L56,222 Z"
    p.shape(
        d,
        col,
        [
            dots(p, 64, 70, 180, 150, 9, 1.5, dark(col, 0.12)),
            shade_right(0.08, 150),
            fill("M0,166 L256,166 L256,180 L0,180 Z", band),
            fill("M0,188 L256,188 L256,194 L0,194 Z", band),
            line(p, "M0,166 L256,166 M0,180 L256,180 M0,188 L256,188 M0,194 L256,194", DETAIL - 1.5),
            line(p, "M0,52 L256,52", DETAIL - 1),
        ],
    )
    fringe(p, frange(62, 180, 8), lambda x: 224, 12)


@picture("footmat")
def footmat(p: Pic):
    col = C["tan"]
    edge = C["brown"]
    p.shape("M20,176 L236,176 L236,194 Q236,200 230,200 L26,200 Q20,200 20,194 Z", dark(edge, 0.1))
    top = "M60,84 L196,84 Q204,84 206,92 L236,170 Q238,178 228,178 L28,178 Q18,178 20,170 L50,92 Q52,84 60,84 Z"
    hatch = " ".join(f"M{x},0 L{x - 20},256" for x in range(0, 300, 7))
    p.shape(
        top,
        col,
        [
            line(p, hatch, 1.6, dark(col, 0.15)),
            line(p, "M64,96 L192,96 L218,166 L38,166 Z", 10, edge),
            fill("M128,104 L168,131 L128,158 L88,131 Z", edge),
            fill("M128,116 L150,131 L128,146 L106,131 Z", light(col, 0.3)),
        ],
    )


def sneaker(p: Pic, tx, ty, col, far=False):
    p.begin_group(tx, ty, 1.0)
    sole_c = C["white"] if not far else dark(C["white"], 0.12)
    upper_c = col if not far else dark(col, 0.15)
    p.shape("M24,154 Q18,126 46,118 L92,106 Q106,76 132,70 L168,64 Q194,60 200,86 L206,154 Z", upper_c, [
        fill("M0,0 L60,0 L60,256 L0,256 Z", light(upper_c, 0.4)),
        line(p, "M60,116 Q52,136 60,156"),
        fill("M70,124 Q120,118 160,100 L164,112 Q120,134 72,138 Z", C["white"]),
        line(p, "M178,66 Q184,110 190,154", DETAIL - 1),
    ])
    p.shape("M134,76 Q166,64 196,72 Q188,86 162,86 Q142,86 134,76 Z", dark(upper_c, 0.55))
    p.line("M104,98 L114,108 M116,88 L126,98 M128,80 L138,90", 3.5, C["white"])
    p.line("M104,98 L114,108 M116,88 L126,98 M128,80 L138,90", 1.5)
    p.shape("M12,152 L212,152 L212,168 Q212,180 198,180 L30,180 Q12,180 12,166 Z", sole_c, [fill("M0,164 L256,164 L256,170 L0,170 Z", C["grey"])])
    p.end_group()


@picture("shoes")
def shoes(p: Pic):
    sneaker(p, 30, -4, C["denim"], far=True)
    sneaker(p, 6, 48, C["denim"])


def oxford(p: Pic, tx, ty, col, far=False):
    p.begin_group(tx, ty, 1.0)
    c = col if not far else dark(col, 0.18)
    p.shape("M196,160 L222,160 L220,182 L198,182 Z", dark(C["brown"], 0.45))
    p.shape(
        "M16,160 Q12,142 40,134 L96,120 Q112,106 134,104 L196,96 Q214,96 216,118 L218,160 Z",
        c,
        [
            fill("M20,150 Q40,124 90,124 Q70,132 60,150 Z", light(c, 0.45)),
            line(p, "M62,128 Q54,144 60,160", DETAIL - 1),
            line(p, "M66,128 Q58,144 64,160", 1.6, light(c, 0.5), "3 3"),
            line(p, "M150,112 Q164,134 172,160", DETAIL - 1),
            line(p, "M0,150 L256,150", 1.6, light(c, 0.5), "3 3"),
        ],
    )
    p.shape("M132,106 Q170,94 210,100 Q204,114 176,114 Q150,116 132,106 Z", dark(c, 0.55))
    p.line("M104,118 L120,108 M112,124 L128,112", 2.5, light(c, 0.6))
    p.line("M150,120 Q180,116 196,124", 4, light(c, 0.35))
    p.shape("M10,158 L214,158 L214,166 L14,166 Q8,162 10,158 Z", dark(C["brown"], 0.45))
    p.end_group()


@picture("leather-shoes")
def leather_shoes(p: Pic):
    oxford(p, 22, -38, C["brown"], far=True)
    oxford(p, 4, 28, C["brown"])


def main(argv: list[str]) -> int:
    keys = (HERE / "keys.txt").read_text().split()
    only = set(argv[1:])
    unknown = sorted(set(PICTURES) - set(keys)) + sorted(only - set(keys))
    if unknown:
        print("not picture keys: " + ", ".join(unknown), file=sys.stderr)
        return 1
    missing = [k for k in keys if k not in PICTURES]
    for key in keys:
        if only and key not in only:
            continue
        if key not in PICTURES:
            continue
        pic = Pic(key)
        PICTURES[key](pic)
        (HERE / f"{key}.svg").write_text(pic.svg())
    if missing:
        print("not drawn yet: " + ", ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
