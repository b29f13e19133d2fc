"""Deadlock match replays as polars DataFrames."""

from vesk import _vesk
from vesk import data
from vesk._vesk import (
    Demo,
    DemoHeaderError,
    DemoInfoError,
    DemoMessageError,
    InvalidDemoError,
    NotStreetBrawlError,
)

__all__ = [
    "Demo",
    "DemoHeaderError",
    "DemoInfoError",
    "DemoMessageError",
    "InvalidDemoError",
    "NotStreetBrawlError",
    "breakable_names",
    "data",
    "hero_names",
]


def _catalog_names():
    return _vesk._read_catalog_names(data.update())


def hero_names():
    """Return a mapping of hero ID (int) to hero name (str) from the vesk-data catalog."""
    return _catalog_names()[0]


def breakable_names():
    """Return a mapping of breakable prop ID (int) to its name (str) from the vesk-data catalog."""
    return _catalog_names()[4]
