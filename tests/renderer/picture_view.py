"""What the renderer's picture models share: the 640 x 480 window at fov
90 x 73.74, the slopes of the ray through a pixel centre, the band of
pixels at every edge between labels, and the comparison pair written with
that band blacked out in both.
"""
import numpy as np
from PIL import Image

WIDTH, HEIGHT = 640, 480
TAN_X, TAN_Y = 1.0, 0.75  # tan(45), tan(36.87)


def slopes(px, py):
    """The ray through pixel centre (px, py) as (left, up) per unit forward;
    numbers or numpy arrays."""
    return (1 - (px + 0.5) / (WIDTH / 2)) * TAN_X, (1 - (py + 0.5) / (HEIGHT / 2)) * TAN_Y


def edge_band(labels):
    """Boolean picture of the pixels whose label differs from the one to
    their right or below, both of each such pair marked."""
    labels = np.asarray(labels)
    band = np.zeros(labels.shape[:2], dtype=bool)
    across = labels[:, 1:] != labels[:, :-1]
    down = labels[1:, :] != labels[:-1, :]
    band[:, 1:] |= across
    band[:, :-1] |= across
    band[1:, :] |= down
    band[:-1, :] |= down
    return band


def write_masked(expected, shot, band, expected_path, actual_path):
    """Blacks the band out of the expected picture and of the shot, writes
    both and prints the band's size."""
    actual = np.array(Image.open(shot).convert("RGB"))
    expected[band] = 0
    actual[band] = 0
    Image.fromarray(expected).save(expected_path)
    Image.fromarray(actual).save(actual_path)
    print(int(band.sum()))
