"""Rows at selected ticks without caching: `_player_positions`, `_snapshots`, `_player_states`.

Row values are checked against the forge's scripted rows in the C++ tests; here the Python
surface: argument rules, error texts in their order, result shapes and docstrings.
"""

import polars as pl
import pytest

import demo_files
from vesk._vesk import Demo

pytestmark = pytest.mark.skipif(
    demo_files.forge_binary() is None, reason="needs VESK_BUILD_DIR with bin/vesk-forge"
)

POSITION_SCHEMA = [("tick", pl.Int32), ("hero_id", pl.Int64), ("x", pl.Float32), ("y", pl.Float32)]


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    """A lazy Demo over a two-minute forge match."""
    path = tmp_path_factory.mktemp("match") / "short.dem"
    demo_files.forge("match", "--minutes", 2, "--seed", 1, "-o", path)
    return Demo(str(path), preload=False)


def test_player_positions_docstring():
    assert Demo._player_positions.__doc__ == (
        "Return only player positions at the selected ticks for analysis helpers."
    )
    assert Demo._player_positions.__text_signature__ == "($self, ticks)"


def test_player_positions_rows_and_paths(demo):
    seeks = demo._player_positions([300, 100, 100, 200])
    assert list(seeks.schema.items()) == POSITION_SCHEMA
    assert seeks["tick"].unique(maintain_order=True).to_list() == [100, 200, 300]
    assert seeks.height == 36
    # Five distinct ticks take the segmented walk; the rows of the shared ticks are the same.
    walk = demo._player_positions(ticks=[100, 200, 300, 400, -7])
    assert walk.filter(pl.col("tick") <= 300).equals(seeks)
    assert walk.filter(pl.col("tick") == 400).height == 12
    none = demo._player_positions([-1, 2**31 - 1])
    assert list(none.schema.items()) == POSITION_SCHEMA and none.height == 0


@pytest.mark.parametrize(
    "args, kind, text",
    [
        pytest.param(([],), ValueError, "_player_positions(): ticks must not be empty", id="empty"),
        pytest.param(("100",), TypeError, "argument 'ticks'", id="str"),
        pytest.param(([1.5],), TypeError, "argument 'ticks'", id="float-item"),
        pytest.param((5,), TypeError, "argument 'ticks'", id="not-a-sequence"),
        pytest.param(([2**31],), OverflowError, None, id="beyond-i32"),
        pytest.param((), TypeError, "missing 1 required positional argument: 'ticks'", id="none"),
    ],
)
def test_player_positions_errors(demo, args, kind, text):
    with pytest.raises(kind) as raised:
        demo._player_positions(*args)
    if text is not None:
        assert text in str(raised.value)
