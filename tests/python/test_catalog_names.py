"""_read_catalog_names: the name maps of a catalog directory."""

import pathlib
import shutil

import pytest

import vesk._vesk as m

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "data" / "catalog_names"

EXPECTED = (
    {1: "Abrams", 7: "hero_wraith", 8: " ", -3: "hero_negative"},
    {100: "ability_alpha", 101: "ability_beta", 102: "ability_gamma", 103: "ability_alpha"},
    {"ability_alpha": "Alpha"},
    {
        200: "modifier_a",
        300: "ability_alpha/modifier_a",
        201: "modifier_b",
        202: "modifier_c",
        302: "ability_beta/modifier_c",
    },
    {400: "barrel", 404: "vase"},
)


@pytest.mark.parametrize(
    "directory", [str(FIXTURE), FIXTURE, bytes(FIXTURE)], ids=["str", "Path", "bytes"]
)
def test_reads_the_five_maps(directory):
    result = m._read_catalog_names(directory)
    assert type(result) is tuple
    assert result == EXPECTED
    # Every call builds new dicts.
    assert m._read_catalog_names(directory=directory)[0] is not result[0]


def test_signature_and_argument_errors():
    assert m._read_catalog_names.__text_signature__ == "(directory)"
    assert m._read_catalog_names.__doc__ == (
        "Read name maps from a verified vesk-data directory. "
        "Acquisition lives in Python's data module."
    )
    with pytest.raises(TypeError, match="directory"):
        m._read_catalog_names(5)
    with pytest.raises(TypeError):
        m._read_catalog_names()


def test_catalog_failures_raise_value_error(tmp_path):
    with pytest.raises(ValueError) as missing:
        m._read_catalog_names(tmp_path)
    assert missing.value.args == ("vesk-data IO error: No such file or directory (os error 2)",)

    broken = tmp_path / "broken"
    shutil.copytree(FIXTURE, broken)
    (broken / "misc.json").write_text('{"catalog": "misc"')
    with pytest.raises(ValueError) as bad_json:
        m._read_catalog_names(broken)
    assert bad_json.value.args == (
        "invalid vesk-data JSON: EOF while parsing an object at line 1 column 18",
    )
