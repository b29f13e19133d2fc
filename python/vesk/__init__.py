"""Deadlock match replays as polars DataFrames."""

from vesk import _vesk  # noqa: F401
