"""The Python package `vesk`: the catalog directory and the name maps read from it."""

import json

import pytest

import vesk
import vesk.data


def test_update_needs_a_directory(monkeypatch, tmp_path):
    monkeypatch.delenv("VESK_DATA_DIR", raising=False)
    with pytest.raises(RuntimeError, match="VESK_DATA_DIR is not set"):
        vesk.data.update()
    not_a_dir = tmp_path / "file"
    not_a_dir.write_text("")
    monkeypatch.setenv("VESK_DATA_DIR", str(not_a_dir))
    with pytest.raises(RuntimeError, match="is not a directory"):
        vesk.data.update()
    monkeypatch.setenv("VESK_DATA_DIR", str(tmp_path))
    assert vesk.data.update() == str(tmp_path)


def write_catalog(directory):
    def envelope(kind, records):
        body = {"catalog": kind, "client_version": "1", "source_commit": "c", "records": records}
        (directory / f"{kind}.json").write_text(json.dumps(body))

    envelope(
        "heroes",
        [
            {"hero_id": 1, "hero_name": "hero_one", "display_name": "One"},
            {"hero_id": 2, "hero_name": "hero_two"},
        ],
    )
    envelope("abilities", [])
    envelope("modifiers", [])
    envelope(
        "misc",
        [
            {"misc_id": 7, "misc_name": "crate", "definition": {"_class": "citadel_breakable_prop"}},
            {"misc_id": 8, "misc_name": "lamp", "definition": {"_class": "other"}},
        ],
    )


def test_name_maps_come_from_the_catalog(monkeypatch, tmp_path):
    write_catalog(tmp_path)
    monkeypatch.setenv("VESK_DATA_DIR", str(tmp_path))
    assert vesk.hero_names() == {1: "One", 2: "hero_two"}
    assert vesk.breakable_names() == {7: "crate"}


def test_the_package_reexports_the_demo_and_the_exceptions():
    names = ["Demo", "InvalidDemoError", "DemoHeaderError", "DemoInfoError", "DemoMessageError",
             "NotStreetBrawlError"]  # fmt: skip
    for name in names:
        assert getattr(vesk, name) is getattr(vesk._vesk, name)
        assert name in vesk.__all__
