"""Deadlock match replays as polars DataFrames."""

from vesk import _vesk
from vesk import data

__all__ = ["breakable_names", "data", "hero_names"]


def _catalog_names():
    return _vesk._read_catalog_names(data.update())


def hero_names():
    """Return a mapping of hero ID (int) to hero name (str) from the vesk-data catalog."""
    return _catalog_names()[0]


def breakable_names():
    """Return a mapping of breakable prop ID (int) to its name (str) from the vesk-data catalog."""
    return _catalog_names()[4]
