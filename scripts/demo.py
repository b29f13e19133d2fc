"""`make demo`: open a replay (or write a short synthetic one) and print what vesk reads from it.

Without --demo, the build's vesk-forge writes build/.../demo/short.dem, a generated two-minute
match.
"""

import argparse
import pathlib
import subprocess
import sys

import vesk._vesk as m

FACTS = [
    "build",
    "map_name",
    "match_id",
    "game_mode",
    "total_ticks",
    "total_seconds",
    "total_clock_time",
    "tick_rate",
]
DATASETS = ["kills", "damage", "abilities", "player_ticks"]


def synthetic_demo(build_dir):
    """Writes the synthetic replay with the build's forge."""
    out = build_dir / "demo" / "short.dem"
    out.parent.mkdir(parents=True, exist_ok=True)
    forge = build_dir / "bin" / "vesk-forge"
    args = ["match", "--minutes", "2", "--seed", "1", "-o", str(out)]
    subprocess.run([str(forge), *args], check=True)
    return out


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--demo")
    args = ap.parse_args()

    path = pathlib.Path(args.demo) if args.demo else synthetic_demo(pathlib.Path(args.build_dir))
    demo = m.Demo(str(path))
    print(demo)
    width = max(map(len, FACTS))
    for name in FACTS:
        print(f"  {name:<{width}}  {getattr(demo, name)!r}")
    print(f"  {'game mode':<{width}}  {m.game_mode_names().get(demo.game_mode, 'unknown')}")
    for name in DATASETS:
        try:
            frame = getattr(demo, name)
        except RuntimeError as error:  # a dataset this version does not build yet
            print(f"\n{name}: {error}")
            continue
        rows, columns = frame.shape
        print(f"\n{name}: {rows} rows, {columns} columns")
        print(frame.head())


if __name__ == "__main__":
    try:
        main()
    except (
        OSError, m.InvalidDemoError, m.DemoHeaderError, m.DemoInfoError, m.DemoMessageError
    ) as error:
        sys.exit(f"{type(error).__name__}: {error}")
