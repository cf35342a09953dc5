#!/usr/bin/python3
"""Renders the Time knob's face (a machined metal cap seen from above) and
stores it in the page as a WebP data URL.

    scripts/make-knob-face.py [--out face.webp] [--png face.png]

The face is 560 x 560 with an alpha channel; cwebp encodes it as lossy colour
with a lossless alpha plane. The result replaces the FACE line of
editor/web/index.html unless --no-page is given.
"""
import argparse
import base64
import pathlib
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

SIZE = 560
ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "editor" / "web" / "index.html"

# Radii as shares of the image's half width.
R_EDGE = 0.985      # outer silhouette
R_SKIRT = 0.90      # knurled skirt from here outwards
R_CHAMFER = 0.80    # polished chamfer between top and skirt
LIGHT = np.deg2rad(-130.0)  # light from the upper left (y grows downwards)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def box_blur_wrap(a, width, axis):
    """Box blur along one axis with wrap-around, by cumulative sums."""
    n = a.shape[axis]
    pad = np.concatenate([np.take(a, range(n - width, n), axis=axis), a,
                          np.take(a, range(width), axis=axis)], axis=axis)
    c = np.cumsum(pad, axis=axis)
    hi = np.take(c, range(2 * width, 2 * width + n), axis=axis)
    lo = np.take(c, range(0, n), axis=axis)
    return (hi - lo) / (2.0 * width)


def polar_noise(rng, r_bins, t_bins, t_blur, r_blur):
    """Noise stretched along circles: the concentric marks of a lathe."""
    n = rng.standard_normal((r_bins, t_bins))
    n = box_blur_wrap(n, t_blur, axis=1)
    n = box_blur_wrap(n, t_blur // 2, axis=1)
    if r_blur > 0:
        n = box_blur_wrap(n, r_blur, axis=0)
    return n / (n.std() + 1e-9)


def render(seed=7):
    rng = np.random.default_rng(seed)
    ss = 2  # supersampling for clean edges and ridges
    n = SIZE * ss
    ax = (np.arange(n) + 0.5) / n * 2.0 - 1.0
    x, y = np.meshgrid(ax, ax)
    r = np.hypot(x, y)
    th = np.arctan2(y, x)
    px = 2.0 / n  # one sample in radius units

    # About one radial bin per sample, softened, so the rings do not alias.
    r_bins, t_bins = n // 2, 2048
    ri = np.clip((r / R_EDGE * (r_bins - 1)).astype(int), 0, r_bins - 1)
    ti = ((th + np.pi) / (2 * np.pi) * t_bins).astype(int) % t_bins
    lathe = polar_noise(rng, r_bins, t_bins, 90, 1)[ri, ti]
    rings = box_blur_wrap(rng.standard_normal(r_bins), 1, axis=0)[ri]
    grain = rng.standard_normal((n, n))

    # Angle between a direction and the light, folded to 0..pi.
    def light_angle(a):
        d = np.abs((a - LIGHT + np.pi) % (2 * np.pi) - np.pi)
        return d

    # --- top: spun aluminium. A lit lathe-turned disc shows a bright band
    # through its centre along the light and a fainter one across it.
    band_d = np.abs(((th - LIGHT) + np.pi / 2) % np.pi - np.pi / 2)
    band = np.exp(-(band_d / 0.32) ** 2)
    cross_d = np.abs(((th - LIGHT - np.pi / 2) + np.pi / 2) % np.pi - np.pi / 2)
    cross = np.exp(-(cross_d / 0.22) ** 2)
    lit_side = 0.5 + 0.5 * np.cos(th - LIGHT)
    top = (0.50 + 0.30 * band * (0.55 + 0.45 * lit_side) + 0.08 * cross
           + 0.06 * lit_side - 0.10 * (r / R_CHAMFER) ** 3)
    top += 0.035 * lathe + 0.018 * rings + 0.012 * grain
    # A small turned centre and an engraved index line (points up, like the dot).
    top -= 0.10 * np.exp(-((r - 0.085) / 0.012) ** 2)
    top += 0.06 * np.exp(-((r - 0.070) / 0.010) ** 2)
    top *= 1.0 - 0.06 * smoothstep(0.09, 0.0, r)
    line_soft = smoothstep(0.024, 0.012, np.abs(x)) * smoothstep(-0.34, -0.38, y) * smoothstep(-0.72, -0.68, y)
    top = top * (1 - 0.55 * line_soft)
    # The groove's lower lip catches the light.
    lip = smoothstep(0.030, 0.018, np.abs(x + 0.02)) * (1 - line_soft) * smoothstep(-0.34, -0.38, y) * smoothstep(-0.72, -0.68, y)
    top += 0.10 * lip

    # --- chamfer: a polished cone facing outwards; its lit side flares.
    ca = light_angle(th)
    chamfer_face = np.cos(ca)
    chamfer = 0.52 + 0.38 * chamfer_face + 0.25 * np.exp(-(ca / 0.35) ** 2)
    chamfer += 0.02 * lathe
    t_ch = np.clip((r - R_CHAMFER) / (R_SKIRT - R_CHAMFER), 0, 1)
    chamfer *= 1.0 - 0.25 * t_ch

    # --- skirt: dark anodised knurling, fine ridges catching the light.
    ridges = 120
    phase = (th * ridges / (2 * np.pi)) % 1.0
    ridge_n = np.cos((phase - 0.5) * np.pi)  # 0 at the groove, 1 at the crest
    ridge_slope = np.sin((phase - 0.5) * 2 * np.pi)
    facing = np.cos(ca)
    skirt = 0.15 + 0.08 * facing + 0.10 * ridge_n * (0.6 + 0.4 * facing)
    skirt += 0.08 * ridge_slope * np.sin(th - LIGHT) * 0.8
    skirt *= 1.0 - 0.35 * smoothstep(R_SKIRT, R_EDGE, r)
    skirt += 0.01 * grain

    # Blend the zones with soft, slightly rounded transitions.
    w_top = smoothstep(R_CHAMFER + 1.5 * px, R_CHAMFER - 1.5 * px, r)
    w_sk = smoothstep(R_SKIRT - 1.5 * px, R_SKIRT + 1.5 * px, r)
    lum = top * w_top + chamfer * (1 - w_top) * (1 - w_sk) + skirt * w_sk
    # Dark line where the chamfer meets the top and a shadowed step at the skirt.
    lum -= 0.18 * np.exp(-((r - R_CHAMFER) / 0.006) ** 2)
    lum -= 0.22 * np.exp(-((r - R_SKIRT) / 0.008) ** 2)
    # Soft reflection of the room on the whole cap.
    lum += 0.05 * np.exp(-(((x + 0.35) ** 2 + (y + 0.45) ** 2) / 0.12))
    lum = np.clip(lum, 0, 1.2)

    # Slightly warm metal on the top, cool violet in the anodised skirt.
    tint_top = np.array([1.00, 0.985, 0.96])
    tint_sk = np.array([0.78, 0.70, 1.00])
    tint = (tint_top[None, None, :] * (1 - w_sk)[..., None]
            + tint_sk[None, None, :] * w_sk[..., None])
    rgb = np.clip(lum[..., None] * tint, 0, 1) ** (1 / 1.1)

    alpha = smoothstep(R_EDGE + px, R_EDGE - px, r)
    img = np.dstack([rgb, alpha[..., None]])
    img = (img * 255 + 0.5).astype(np.uint8)
    return Image.fromarray(img, "RGBA").resize((SIZE, SIZE), Image.LANCZOS)


def encode(png_path, webp_path):
    subprocess.run(["cwebp", "-quiet", "-q", "82", "-m", "6", "-alpha_q", "100",
                    "-exact", str(png_path), "-o", str(webp_path)], check=True)


def check(data):
    """Extended WebP: VP8X with the alpha flag, an ALPH chunk, lossy VP8."""
    if data[:4] != b"RIFF" or data[8:12] != b"WEBP" or data[12:16] != b"VP8X":
        sys.exit("not an extended WebP")
    if not data[20] & 0x10:
        sys.exit("no alpha flag")
    chunks, pos = [], 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        chunks.append(tag)
        pos += 8 + size + (size & 1)
    if b"ALPH" not in chunks or b"VP8 " not in chunks:
        sys.exit("missing ALPH or VP8 chunk: %r" % chunks)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", help="also keep the WebP here")
    ap.add_argument("--png", help="also keep the lossless render here")
    ap.add_argument("--no-page", action="store_true", help="leave the page alone")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        png = pathlib.Path(args.png or pathlib.Path(tmp) / "face.png")
        webp = pathlib.Path(args.out or pathlib.Path(tmp) / "face.webp")
        render().save(png)
        encode(png, webp)
        data = webp.read_bytes()
    check(data)
    print("face: %d bytes" % len(data))

    if not args.no_page:
        url = "data:image/webp;base64," + base64.b64encode(data).decode("ascii")
        text = PAGE.read_text(encoding="utf-8")
        text, count = re.subn(r'const FACE = "[^"]*";', 'const FACE = "%s";' % url, text)
        if count != 1:
            sys.exit("the page has no single FACE line")
        PAGE.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
