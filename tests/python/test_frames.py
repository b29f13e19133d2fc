"""Frames of typed columns handed to polars through the Arrow C Data Interface."""

import ctypes
import gc
import inspect
import threading

import polars as pl
import pytest
from polars.testing import assert_frame_equal

import _vesk_testing  # noqa: E402

SCHEMA = {
    "bool": pl.Boolean,
    "i32": pl.Int32,
    "i64": pl.Int64,
    "u32": pl.UInt32,
    "u64": pl.UInt64,
    "f32": pl.Float32,
    "f64": pl.Float64,
    "str": pl.String,
    "list_u32": pl.List(pl.UInt32),
    "list_i64": pl.List(pl.Int64),
    "list_str": pl.List(pl.String),
}


def expected_frame(rows, with_nulls):
    """The sample columns of `_vesk_testing.sample_frame`, computed by polars."""
    i = pl.col("i")
    text = i.cast(pl.String)
    values = {
        "bool": i % 3 == 0,
        "i32": (i * 7 - 1000).cast(pl.Int32),
        "i64": i * 3_000_000_000 - 5,
        "u32": ((i * 2654435761) & 0xFFFFFFFF).cast(pl.UInt32),
        "u64": pl.lit(2**64 - 1, dtype=pl.UInt64) - i.cast(pl.UInt64),
        "f32": (i / 4).cast(pl.Float32),
        "f64": i.cast(pl.Float64) * 0.1,
        "str": pl.when(i % 5 == 0)
        .then("a longer text for row " + text)
        .when(i % 7 == 0)
        .then("é" + text)
        .otherwise("s" + text),
        "list_u32": pl.int_ranges(i, i + i % 3, dtype=pl.UInt32),
        "list_i64": pl.int_ranges(0, -(i * (i % 4)), step=-pl.max_horizontal(i, 1)),
        "list_str": pl.concat_list("t" + text, "item " + text + " with a long text").list.head(
            i % 3
        ),
    }
    if with_nulls:
        values = {name: pl.when(i % 4 != 1).then(value) for name, value in values.items()}
    frame = pl.select(i=pl.int_range(0, rows, dtype=pl.Int64))
    return frame.select(**{name: value.alias(name) for name, value in values.items()})


@pytest.mark.parametrize(
    ("rows", "with_nulls"), [(0, False), (1, False), (9, True), (1000, False), (10**6, True)]
)
def test_every_column_type_reads_back(rows, with_nulls):
    frame = _vesk_testing.sample_frame(rows, with_nulls).to_polars()
    assert frame.schema == pl.Schema(SCHEMA)
    assert frame.height == rows
    assert all(series.n_chunks() == 1 for series in frame.get_columns())
    assert_frame_equal(frame, expected_frame(rows, with_nulls))


def test_frame_of_no_columns():
    frame = _vesk_testing.empty_frame()
    assert frame.shape == (0, 0)


def test_columns_freed_before_polars_lets_go():
    holder = _vesk_testing.sample_frame(500, True)
    frame = holder.to_polars()
    holder.free()
    del holder
    gc.collect()
    # Work that reads every buffer, on polars' own threads too.
    assert_frame_equal(frame, expected_frame(500, True))
    reordered = frame.reverse().sort("i32", nulls_last=True)
    assert reordered.height == 500
    # The last reference goes on another thread: releases must not need the GIL's thread.
    box = [frame, reordered]
    del frame, reordered
    dropper = threading.Thread(target=box.clear)
    dropper.start()
    dropper.join()


def test_polars_import_record_is_unchanged():
    """Fails when polars changes the series-export record that Series._import takes.

    The record is five machine words: ArrowSchema*, ArrowArray**, chunk count,
    release callback, private data. polars copies it out during the call, so
    the caller's memory is free again afterwards.
    """
    assert list(inspect.signature(pl.Series._import).parameters) == ["pointer"]

    class Schema(ctypes.Structure):
        _fields_ = [
            ("format", ctypes.c_char_p),
            ("name", ctypes.c_char_p),
            ("metadata", ctypes.c_char_p),
            ("flags", ctypes.c_int64),
            ("n_children", ctypes.c_int64),
        ]

    class Array(ctypes.Structure):
        _fields_ = [("length", ctypes.c_int64), ("null_count", ctypes.c_int64)]

    source = pl.concat([pl.Series("x", [1, None, 3]), pl.Series("x", [4, 5])], rechunk=False)
    record = (ctypes.c_uint64 * 5)()
    source._s._export(ctypes.addressof(record))
    field, arrays, count, release, _private = record
    schema = Schema.from_address(field)
    assert (schema.format, schema.name) == (b"l", b"x")
    assert count == source.n_chunks() == 2
    chunks = (ctypes.c_uint64 * count).from_address(arrays)
    assert [Array.from_address(c).length for c in chunks] == [3, 2]
    assert [Array.from_address(c).null_count for c in chunks] == [1, 0]
    assert release != 0

    imported = pl.Series._import(ctypes.addressof(record))
    ctypes.memset(record, 0, ctypes.sizeof(record))
    assert imported.to_list() == [1, None, 3, 4, 5]
    assert imported.name == "x"
