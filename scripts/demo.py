"""`make demo`: open a replay (or write a short synthetic one) and print what vesk reads from it.

Without --demo, the build's vesk-forge writes build/.../demo/short.dem: a generated two-minute
match when the forge has its `match` command, else the small replay of scripts/short_match.json.
"""

import argparse
import pathlib
import subprocess
import sys

import vesk._vesk as m

HERE = pathlib.Path(__file__).resolve().parent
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


def forge_commands(forge):
    """The commands the forge's usage text lists."""
    usage = subprocess.run([str(forge)], capture_output=True, text=True)
    text = usage.stdout + usage.stderr
    return {c for c in ("match", "scenario") if f"vesk-forge {c}" in text}


def synthetic_demo(build_dir):
    """Writes the synthetic replay; None when the forge cannot write one."""
    forge = build_dir / "bin" / "vesk-forge"
    if not forge.is_file():
        return None
    out = build_dir / "demo" / "short.dem"
    out.parent.mkdir(parents=True, exist_ok=True)
    commands = forge_commands(forge)
    if "match" in commands:
        args = ["match", "--minutes", "2", "--seed", "1", "-o", str(out)]
    elif "scenario" in commands:
        args = ["scenario", str(HERE / "short_match.json"), "-o", str(out)]
    else:
        return None
    subprocess.run([str(forge), *args], check=True)
    return out


def print_name_maps():
    for name in ("team_names", "game_mode_names", "lifestate_names"):
        print(f"{name}: {getattr(m, name)()}")


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--demo")
    args = ap.parse_args()

    path = pathlib.Path(args.demo) if args.demo else synthetic_demo(pathlib.Path(args.build_dir))
    if path is None:
        print("vesk-forge cannot write a replay yet; the module's name maps:")
        print_name_maps()
        return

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
