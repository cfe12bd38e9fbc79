#!/usr/bin/env python3
"""Draws the toolbar icon set and writes it as src/ui/SVGIcons.cpp.

Every icon is one SVG document in the same form: a 960-unit square view box
("0 -960 960 960"), black fill, and a single <path> whose subpaths outline
the whole drawing. Lines are drawn as filled outlines (no strokes), so the
drawing is built here from a few primitives:

  * positive shapes (capsules, discs, polygons) all wind clockwise, so any
    overlap between them is simply filled (non-zero rule);
  * rings (outlines of rounded squares, circles, convex polygons) add an
    inner contour that winds the other way, which punches the hole.

Coordinates below run with y downwards from 0 (top) to 960 (bottom); they
are shifted into the view box (y - 960) when written.

Usage: tools/icons/toolbar_icons.py [output.cpp]
"""
import math
import pathlib
import sys

W = 64            # line weight in view-box units (about 2 px at 32 px)
ARC_STEPS = 48    # segments of a full circle


# ---- primitives -----------------------------------------------------------

def signed_area(poly):
    a = 0.0
    for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
        a += x0 * y1 - x1 * y0
    return a / 2


def clockwise(poly):
    """Clockwise on screen (y down) means a positive shoelace area here."""
    return poly if signed_area(poly) > 0 else poly[::-1]


def counter_clockwise(poly):
    return clockwise(poly)[::-1]


def arc_points(cx, cy, r, a0, a1, steps=None):
    """Points on a circle from angle a0 to a1 (degrees, 0 = +x, 90 = +y)."""
    span = a1 - a0
    n = steps or max(2, int(abs(span) / 360 * ARC_STEPS) + 1)
    return [(cx + r * math.cos(math.radians(a0 + span * i / n)),
             cy + r * math.sin(math.radians(a0 + span * i / n))) for i in range(n + 1)]


def disc(cx, cy, r):
    return [clockwise(arc_points(cx, cy, r, 0, 360)[:-1])]


def ring(cx, cy, r, w=W):
    return disc(cx, cy, r) + [counter_clockwise(arc_points(cx, cy, r - w, 0, 360)[:-1])]


def capsule(p, q, w=W):
    """A line from p to q with round caps."""
    (x0, y0), (x1, y1) = p, q
    a = math.degrees(math.atan2(y1 - y0, x1 - x0))
    r = w / 2
    pts = arc_points(x1, y1, r, a - 90, a + 90, 12) + arc_points(x0, y0, r, a + 90, a + 270, 12)
    return [clockwise(pts)]


def polyline(points, w=W, closed=False):
    pts = points + ([points[0]] if closed else [])
    shapes = []
    for p, q in zip(pts, pts[1:]):
        shapes += capsule(p, q, w)
    return shapes


def rounded_rect(x0, y0, x1, y1, r):
    if r <= 0:
        return clockwise([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
    pts = []
    pts += arc_points(x1 - r, y0 + r, r, -90, 0, 8)
    pts += arc_points(x1 - r, y1 - r, r, 0, 90, 8)
    pts += arc_points(x0 + r, y1 - r, r, 90, 180, 8)
    pts += arc_points(x0 + r, y0 + r, r, 180, 270, 8)
    return clockwise(pts)


def box(x0, y0, x1, y1, r=0):
    return [rounded_rect(x0, y0, x1, y1, r)]


def frame(x0, y0, x1, y1, r, w=W):
    """Outline of a rounded square: outer contour and the hole inside it."""
    return [rounded_rect(x0, y0, x1, y1, r),
            counter_clockwise(rounded_rect(x0 + w, y0 + w, x1 - w, y1 - w, max(r - w, 0)))]


def plus(cx, cy, half, w=W):
    return capsule((cx - half, cy), (cx + half, cy), w) + capsule((cx, cy - half), (cx, cy + half), w)


def cross(cx, cy, half, w=W):
    return (capsule((cx - half, cy - half), (cx + half, cy + half), w) +
            capsule((cx - half, cy + half), (cx + half, cy - half), w))


def arrow(tail, head, barb, w=W):
    """A shaft from tail to head with a two-stroke arrow head at head."""
    (x0, y0), (x1, y1) = tail, head
    a = math.atan2(y1 - y0, x1 - x0)
    left = (x1 - barb * math.cos(a - math.pi / 4), y1 - barb * math.sin(a - math.pi / 4))
    right = (x1 - barb * math.cos(a + math.pi / 4), y1 - barb * math.sin(a + math.pi / 4))
    return capsule(tail, head, w) + capsule(left, head, w) + capsule(right, head, w)


def pencil(tip, length, width):
    """A solid pencil lying from its tip up and to the right (45 degrees)."""
    tx, ty = tip
    d = (math.sqrt(0.5), -math.sqrt(0.5))      # along the pencil, away from the tip
    n = (math.sqrt(0.5), math.sqrt(0.5))       # across it
    h = width / 2
    tip_len = width * 0.9

    def at(s, t):
        return (tx + d[0] * s + n[0] * t, ty + d[1] * s + n[1] * t)

    body = [at(tip_len, -h), at(length, -h), at(length, h), at(tip_len, h)]
    point = [at(0, 0), at(tip_len - W * 0.35, -h), at(tip_len - W * 0.35, h)]
    return [clockwise(body), clockwise(point)]


# ---- the sheet of paper shared by the document icons ------------------------

SHEET = dict(left=170, right=690, top=70, bottom=890, fold=180)


def sheet(open_corner=False):
    """A sheet with its top-right corner folded down. With open_corner the
    outline leaves the bottom-right corner free for a small sign."""
    l, r, t, b, f = (SHEET[k] for k in ("left", "right", "top", "bottom", "fold"))
    outline = [(r, t + f), (r - f, t), (l, t), (l, b), (r, b)]
    shapes = []
    if open_corner:
        shapes += polyline([(r, 450), (r, t + f), (r - f, t), (l, t), (l, b), (450, b)])
    else:
        shapes += polyline(outline, closed=True)
    shapes += polyline([(r - f, t), (r - f, t + f), (r, t + f)])
    return shapes


# The bottom-right corner sign sits in this square.
CORNER = dict(x0=540, y0=540, x1=900, y1=900)


def corner_centre():
    return ((CORNER["x0"] + CORNER["x1"]) / 2, (CORNER["y0"] + CORNER["y1"]) / 2)


# ---- the fifteen drawings -----------------------------------------------------

def new_iso():
    return sheet()


def open_iso():
    cx, cy = corner_centre()
    return sheet(open_corner=True) + arrow((cx + 150, cy + 150), (cx - 120, cy - 120), 160)


def save_iso():
    cx, cy = corner_centre()
    return (sheet(open_corner=True) + arrow((cx, cy - 160), (cx, cy + 70), 130) +
            capsule((cx - 150, cy + 160), (cx + 150, cy + 160)))


def close_iso():
    cx, cy = corner_centre()
    return sheet(open_corner=True) + cross(cx, cy, 140)


def edit_iso():
    return sheet(open_corner=True) + pencil((560, 900), 460, 120)


def extract():
    cx, cy, r = 430, 480, 330
    half_circle = arc_points(cx, cy, r, 90, 270)
    return (polyline(half_circle) +
            arrow((cx - 60, cy), (cx + 440, cy), 200))


def add_file():
    return frame(120, 120, 840, 840, 120) + plus(480, 480, 190)


def add_folder():
    # The visible part of the square behind: its left edge above the front
    # square, round the top and the right, and its bottom right of it.
    x0, y0, x1, y1, r = 280, 80, 880, 680, 110
    back = ([(x0, 200)] + arc_points(x0 + r, y0 + r, r, 180, 270, 8) +
            arc_points(x1 - r, y0 + r, r, 270, 360, 8) +
            arc_points(x1 - r, y1 - r, r, 0, 90, 8) + [(760, y1)])
    return polyline(back) + frame(80, 280, 680, 880, 110) + plus(380, 580, 150)


def create_folder():
    l, r, t, b = 90, 870, 170, 800
    tab_end, tab_low = 390, 260
    outline = [(l, t), (tab_end, t), (tab_end + 90, tab_low), (r, tab_low), (r, b), (l, b)]
    return polyline(outline, closed=True) + plus(480, 530, 140)


def properties():
    bars = []
    for i, height in enumerate((150, 270, 390)):
        x = 300 + i * 180
        bars += capsule((x, 690), (x, 690 - height), 80)
    return frame(100, 100, 860, 860, 120) + bars


def delete():
    shapes = []
    x0, y0, x1, y1 = 110, 110, 700, 700
    steps = 6
    dots = []
    for i in range(steps + 1):
        t = x0 + (x1 - x0) * i / steps
        dots += [(t, y0), (t, y1), (x0, t), (x1, t)]
    seen = set()
    for x, y in dots:
        key = (round(x), round(y))
        if key in seen:
            continue
        seen.add(key)
        if x > 430 and y > 430:
            continue   # the cross stands there
        shapes += disc(x, y, 40)
    return shapes + cross(660, 660, 200, 80)


def add():
    return plus(480, 480, 320, 40)


def help():
    cx = 480
    left_page = [(cx, 250), (cx - 120, 190), (90, 190), (90, 770), (cx - 120, 770), (cx, 830)]
    right_page = [(cx, 250), (cx + 120, 190), (870, 190), (870, 770), (cx + 120, 770), (cx, 830)]
    return polyline(left_page) + polyline(right_page) + capsule((cx, 250), (cx, 830))


def about():
    shapes = []
    for row in range(3):
        for col in range(3):
            if row + col >= 3:
                continue   # the pencil takes the bottom-right corner
            shapes += disc(200 + col * 280, 200 + row * 280, 85)
    return shapes + pencil((500, 900), 520, 150)


def about_backup():
    cx, cy = 480, 430
    bulb = arc_points(cx, cy, 190, 135, 405)
    return (ring(480, 480, 430) + polyline(bulb) +
            capsule((cx - 95, 690), (cx + 95, 690)) + capsule((cx - 60, 770), (cx + 60, 770)) +
            capsule((cx - 95, 570), (cx - 95, 690)) + capsule((cx + 95, 570), (cx + 95, 690)))


ICONS = [
    ("new_iso", new_iso, 40), ("open_iso", open_iso, 40), ("save_iso", save_iso, 40),
    ("close_iso", close_iso, 40), ("edit_iso", edit_iso, 40), ("extract", extract, 40),
    ("add_file", add_file, 40), ("add_folder", add_folder, 40), ("create_folder", create_folder, 40),
    ("properties", properties, 40), ("delete", delete, 40), ("add", add, 40),
    ("help", help, 40), ("about", about, 24), ("about_backup", about_backup, 24),
]


# ---- output -------------------------------------------------------------------

def fmt(v):
    s = f"{v:.1f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def path_data(shapes):
    parts = []
    for poly in shapes:
        (x, y), rest = poly[0], poly[1:]
        seg = [f"M{fmt(x)} {fmt(y - 960)}"]
        seg += [f"L{fmt(px)} {fmt(py - 960)}" for px, py in rest]
        parts.append("".join(seg) + "Z")
    return "".join(parts)


def svg(shapes, px):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" height="{px}px" viewBox="0 -960 960 960" '
            f'width="{px}px" fill="#000000"><path d="{path_data(shapes)}"/></svg>')


def cpp_source():
    lines = [
        "// The built-in toolbar icons: black outline drawings on transparency, one",
        "// SVG path each in a 960-unit view box.",
        "// Generated by tools/icons/toolbar_icons.py; edit the drawings there.",
        '#include "ui/SVGIcons.h"',
        "",
        "const IconSet ICONS = {",
    ]
    for key, draw, px in ICONS:
        lines.append(f'    {{QStringLiteral("{key}"),')
        lines.append(f'     QStringLiteral(R"svg({svg(draw(), px)})svg")}},')
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src/ui/SVGIcons.cpp"
    out.write_text(cpp_source())


if __name__ == "__main__":
    main()
