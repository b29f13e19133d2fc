#!/usr/bin/env python3
"""Engine benchmark: writes the synthetic match into the build directory, then times the
floor (frame and decompress every command), the full entity walk and the direct event
scan, each in its own process, the Python `Demo` construction (preload=False, the
median of a few constructions in one process), `Demo(path)` with preload and the `load`
of every dataset this version builds (each on a fresh Demo, the three modifier datasets
together, then all in one call; with the test catalog unless VESK_DATA_DIR is set), the
barrier timeline's walk, the snapshot pass for player_ticks on 1, 2, 4 and all cores,
`_snapshots(every=64)` of the three snapshot datasets and `_player_positions` at 100 ticks
(as time and ratio to the full entity walk), and the hero-stat pass (all 28 stats for every
player at 100 ticks spread over the match, with the catalog of tests/data/hero_catalog), the
ability-stat pass (all five ability stats) and the imbue pass (`_imbues`), both at the same 100
ticks as time and ratio to the full entity walk, and prints a table and JSON. The hero-stat target is within 1.5 times the full entity walk.

Every figure is also given as a ratio to the floor measured in the same run, since
absolute times vary between machines. The targets: the full entity walk within 5 times the
floor on one core, the direct event scan within 1.5 times, and `Demo` construction within 2 %
of the full entity walk; the preload pass no slower than the full entity walk, the load of all
datasets within 1.5 times it, and the loads' peak memory within the file, the frames and
200 MB. They are reported, never enforced. The command index, which construction builds, is
timed on its own.

    python bench/run.py --build-dir build/release [--size full] [--seed 1] [--repeat 3]
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys

WALK_TARGET = 5.0
EVENTS_TARGET = 1.5
BARRIER_TARGET = 1.5
SPEEDUP_TARGET = 0.6
HERO_STATS_TARGET = 1.5
HERO_STATS_TICKS = 100
CATALOG = pathlib.Path(__file__).resolve().parents[1] / "tests" / "data" / "hero_catalog"
STAT_CATALOG = CATALOG.parent / "stat_catalog"
DEMO_TARGET_PERCENT = 2.0
DEMO_REPEAT = 5

# Runs in a fresh interpreter with the build's package first on the path; prints the
# median construction time in seconds as JSON.
DEMO_SCRIPT = """
import json, statistics, sys, time
import vesk
from vesk import _vesk
Demo = getattr(vesk, "Demo", None) or _vesk.Demo
path, repeat = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(repeat):
    start = time.perf_counter()
    demo = Demo(path, preload=False)
    times.append(time.perf_counter() - start)
    del demo
print(json.dumps({"seconds": statistics.median(times), "runs": times}))
"""


# Runs in a fresh interpreter: Demo(path) with preload (kills, damage and abilities in one
# pass), then the load of each dataset this version builds on a fresh Demo(preload=False), then
# all of them in one load() call; the median of `repeat` runs each, the frames' sizes and the
# process's peak memory.
DATASETS_SCRIPT = """
import json, resource, statistics, sys, time
from vesk import _vesk
Demo = _vesk.Demo
path, repeat = sys.argv[1], int(sys.argv[2])

def median(make):
    times = []
    for _ in range(repeat):
        times.append(make())
    return statistics.median(times)

def construct():
    start = time.perf_counter()
    demo = Demo(path)
    return time.perf_counter() - start

available = []
probe = Demo(path, preload=False)
for name in Demo.available_datasets():
    try:
        probe.load(name)
    # Datasets this version lacks, street-brawl ones, and those the catalog cannot serve.
    except (RuntimeError, ValueError, _vesk.NotStreetBrawlError):
        continue
    available.append(name)

def loader(names):
    def run():
        demo = Demo(path, preload=False)
        start = time.perf_counter()
        demo.load(*names)
        return time.perf_counter() - start
    return run

frames_bytes = sum(getattr(probe, "_item_purchases" if n == "item_purchases" else n)
                   .estimated_size() for n in available)
# Datasets that share work within the pass, timed together as well.
groups = {"modifier datasets": ["stat_modifier_events", "active_modifiers", "urn"]}
result = {
    "preload_seconds": median(construct),
    "datasets": {name: median(loader([name])) for name in available},
    "groups": {label: median(loader(names)) for label, names in groups.items()
               if all(name in available for name in names)},
    "all_seconds": median(loader(available)),
    "frames_bytes": frames_bytes,
    "max_rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
}
print(json.dumps(result))
"""

# Runs in a fresh interpreter: `_snapshots(every=64)` for the three snapshot datasets (on a
# fresh Demo each run, so the barrier timeline is built each time) and `_player_positions` at
# 100 ticks spread over the match; the median of `repeat` runs each, and their row counts.
SAMPLING_SCRIPT = """
import json, statistics, sys, time
from vesk import _vesk
Demo = _vesk.Demo
path, repeat = sys.argv[1], int(sys.argv[2])
names = ["player_ticks", "world_ticks", "troopers"]
last = Demo(path, preload=False).total_ticks
positions_ticks = [last * i // 100 for i in range(100)]

def median(call):
    times, rows = [], 0
    for _ in range(repeat):
        demo = Demo(path, preload=False)
        start = time.perf_counter()
        result = call(demo)
        times.append(time.perf_counter() - start)
        frames = result.values() if isinstance(result, dict) else [result]
        rows = sum(frame.height for frame in frames)
    return {"seconds": statistics.median(times), "rows": rows}

print(json.dumps({
    "snapshots_every_64": median(lambda demo: demo._snapshots(names, every=64)),
    "player_positions_100": median(lambda demo: demo._player_positions(positions_ticks)),
}))
"""

PRELOAD_TARGET = 1.0
ALL_DATASETS_TARGET = 1.5
MEMORY_SLACK_MB = 200.0


def python_env(build):
    """The environment with the build's package first on the path, or None without one."""
    pkg = build / "pkg"
    built = subprocess.run(["cmake", "--build", str(build), "--target", "_vesk", "vesk_pkg"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if built.returncode != 0 or not list((pkg / "vesk").glob("_vesk*")):
        return None
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(pkg)] + ([env["PYTHONPATH"]]
                                                      if env.get("PYTHONPATH") else []))
    return env


def script_pass(build, script, demo, repeat, extra_env=None):
    """The JSON that `script` prints, run through the build's Python package; None without
    one."""
    env = python_env(build)
    if env is None:
        return None
    for key, value in (extra_env or {}).items():
        env.setdefault(key, value)
    out = subprocess.run([sys.executable, "-c", script, str(demo), str(repeat)],
                         check=True, capture_output=True, text=True, env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def datasets_pass(build, demo, repeat):
    """Times preload and the dataset loads through the build's Python package."""
    # The test catalog, unless one is set, so that the datasets reading it are timed too.
    return script_pass(build, DATASETS_SCRIPT, demo, repeat,
                       {"VESK_DATA_DIR": str(STAT_CATALOG)})


def sampling_pass(build, demo, repeat):
    """Times `_snapshots(every=64)` and `_player_positions` at 100 ticks."""
    return script_pass(build, SAMPLING_SCRIPT, demo, repeat)


def demo_pass(build, demo, repeat):
    """Times Demo construction through the build's Python package, or None without one."""
    env = python_env(build)
    if env is None:
        print(f"no Python package in {build} (configured with -DVESK_BUILD_PYTHON=OFF?): "
              "Demo construction and datasets not measured", file=sys.stderr)
        return None
    out = subprocess.run([sys.executable, "-c", DEMO_SCRIPT, str(demo), str(repeat)],
                         check=True, capture_output=True, text=True, env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_pass(exe, *args, env=None):
    out = subprocess.run([str(exe), *map(str, args)], check=True, capture_output=True, text=True,
                         env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def stat_pass(build, name, demo, repeat):
    """Runs bench/<name>.cpp on the demo with the test catalog at HERO_STATS_TICKS ticks, or
    None when it cannot be built."""
    exe = build / "bench" / f"vesk_bench_{name}"
    if subprocess.run(["cmake", "--build", str(build), "--target", f"vesk_bench_{name}"],
                      stdout=subprocess.DEVNULL).returncode != 0 or not exe.exists():
        return None
    print(f"running {name} x{repeat} ...", file=sys.stderr)
    return run_pass(exe, demo, CATALOG, HERO_STATS_TICKS, repeat)


def snapshot_passes(exe, demo, repeat):
    """player_ticks on 1, 2, 4 and all cores: time and speed-up over one core."""
    cores = os.cpu_count() or 1
    counts = sorted({c for c in (1, 2, 4, cores) if c <= cores})
    rows = []
    for count in counts:
        print(f"running player_ticks on {count} segment(s) x{repeat} ...", file=sys.stderr)
        env = dict(os.environ, VESK_TICK_SEGMENTS=str(count))
        rows.append(run_pass(exe, "player_ticks", demo, repeat, env=env))
    one = rows[0]["seconds"]
    for r in rows:
        r["cores"] = r["segments"]
        r["speedup"] = one / r["seconds"] if r["seconds"] > 0 else None
        r["speedup_target"] = SPEEDUP_TARGET * min(r["cores"], 8)
        r["within_target"] = r["speedup"] is not None and r["speedup"] >= r["speedup_target"]
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True, type=pathlib.Path)
    parser.add_argument("--size", default="full", choices=["tiny", "short", "full"])
    parser.add_argument("--seed", default=1, type=int)
    parser.add_argument("--repeat", default=3, type=int)
    parser.add_argument("--json-out", type=pathlib.Path)
    args = parser.parse_args()

    build = args.build_dir.resolve()
    built = subprocess.run(["cmake", "--build", str(build), "--target", "vesk_bench_engine"],
                           stdout=subprocess.DEVNULL)
    exe = build / "bench" / "vesk_bench_engine"
    if built.returncode != 0 or not exe.exists():
        sys.exit(f"cannot build vesk_bench_engine in {build} "
                 "(the benchmarks need a build configured with -DVESK_BUILD_TESTS=ON)")
    out_dir = build / "bench-out"
    out_dir.mkdir(parents=True, exist_ok=True)
    demo = out_dir / f"match-{args.size}-{args.seed}.dem"

    print(f"writing the {args.size} match (seed {args.seed}) to {demo} ...", file=sys.stderr)
    write = run_pass(exe, "write", args.size, args.seed, demo)
    passes = {}
    for name in ("floor", "walk", "events", "index", "barrier"):
        print(f"running {name} x{args.repeat} ...", file=sys.stderr)
        passes[name] = run_pass(exe, name, demo, args.repeat)

    snapshots = snapshot_passes(exe, demo, args.repeat)
    hero = stat_pass(build, "hero_stats", demo, args.repeat)
    ability = stat_pass(build, "ability_stats", demo, args.repeat)
    imbues = stat_pass(build, "imbues", demo, args.repeat)

    print(f"running Demo construction x{DEMO_REPEAT} ...", file=sys.stderr)
    demo_result = demo_pass(build, demo, DEMO_REPEAT)
    print(f"running preload and dataset loads x{args.repeat} ...", file=sys.stderr)
    loads = datasets_pass(build, demo, args.repeat)
    print(f"running _snapshots(every=64) and _player_positions x{args.repeat} ...", file=sys.stderr)
    sampling = sampling_pass(build, demo, args.repeat)

    size_mb = write["bytes"] / 1e6
    ticks = write["ticks"] + 1
    floor_s = passes["floor"]["seconds"]
    labels = {"floor": "floor (frame + decompress)", "walk": "full entity walk",
              "events": "direct event scan", "index": "command index",
              "barrier": "barrier timeline"}
    rows = []
    for name, p in passes.items():
        s = p["seconds"]
        rows.append({
            "pass": name,
            "label": labels[name],
            "seconds": s,
            "ticks_per_second": ticks / s if s > 0 else None,
            "mb_per_second": size_mb / s if s > 0 else None,
            "ratio_to_floor": s / floor_s if floor_s > 0 else None,
            "peak_rss_mb": p["max_rss_kb"] / 1024.0,
        })
    result = {
        "match": {"size": args.size, "seed": args.seed, "bytes": write["bytes"], "ticks": ticks,
                  "user_messages": write["user_messages"],
                  "field_changes": write["field_changes"],
                  "entities_created": write["entities_created"],
                  "peak_live_entities": write["peak_live_entities"],
                  "modifier_entries": write["modifier_entries"]},
        "write": {"seconds": write["seconds"],
                  "mb_per_second": size_mb / write["seconds"] if write["seconds"] > 0 else None,
                  "field_changes_per_second": write["field_changes"] / write["seconds"]
                  if write["seconds"] > 0 else None,
                  "peak_rss_mb": write["max_rss_kb"] / 1024.0},
        "passes": rows,
        "peak_rss_mb": max(r["peak_rss_mb"] for r in rows),
        "demo": None if demo_result is None else {
            "seconds": demo_result["seconds"],
            "runs": demo_result["runs"],
            "percent_of_walk": 100.0 * demo_result["seconds"] / passes["walk"]["seconds"]
            if passes["walk"]["seconds"] > 0 else None,
            "ratio_to_floor": demo_result["seconds"] / floor_s if floor_s > 0 else None,
        },
        "datasets": None if loads is None else dataset_figures(loads, passes, write),
        "sampling": None if sampling is None else {
            name: dict(f, ratio_to_walk=f["seconds"] / passes["walk"]["seconds"]
                       if passes["walk"]["seconds"] > 0 else None)
            for name, f in sampling.items()},
        "demo_target_percent": DEMO_TARGET_PERCENT,
        "walk_target_ratio": WALK_TARGET,
        "events_target_ratio": EVENTS_TARGET,
        "walk_within_target": rows[1]["ratio_to_floor"] is not None
        and rows[1]["ratio_to_floor"] <= WALK_TARGET,
        "barrier_target_ratio": BARRIER_TARGET,
        "barrier_within_target": passes["barrier"]["seconds"] / floor_s <= BARRIER_TARGET
        if floor_s > 0 else None,
        "player_ticks": [{k: r[k] for k in ("cores", "seconds", "speedup", "speedup_target",
                                            "within_target", "rows")} for r in snapshots],
        "hero_stats": None if hero is None else dict(
            hero,
            ratio_to_walk=hero["seconds"] / passes["walk"]["seconds"]
            if passes["walk"]["seconds"] > 0 else None,
            target_ratio_to_walk=HERO_STATS_TARGET),
        "ability_stats": None if ability is None else dict(
            ability,
            ratio_to_walk=ability["seconds"] / passes["walk"]["seconds"]
            if passes["walk"]["seconds"] > 0 else None),
        "imbues": None if imbues is None else dict(
            imbues,
            ratio_to_walk=imbues["seconds"] / passes["walk"]["seconds"]
            if passes["walk"]["seconds"] > 0 else None),
        "repeat": args.repeat,
    }

    print(f"\n{args.size} match: {size_mb:.1f} MB, {ticks} ticks, "
          f"{write['user_messages']} user messages, {write['field_changes']} field changes, "
          f"peak {write['peak_live_entities']} live entities")
    header = f"{'pass':<28}{'time s':>10}{'ticks/s':>14}{'MB/s':>10}{'x floor':>9}{'peak MB':>9}"
    print(header)
    print("-" * len(header))
    for r in rows:
        print(f"{r['label']:<28}{r['seconds']:>10.3f}{r['ticks_per_second']:>14,.0f}"
              f"{r['mb_per_second']:>10.1f}{r['ratio_to_floor']:>9.2f}{r['peak_rss_mb']:>9.1f}")
    w = result["write"]
    print(f"{'forge write':<28}{w['seconds']:>10.3f}{'':>14}{w['mb_per_second']:>10.1f}"
          f"{'':>9}{w['peak_rss_mb']:>9.1f}")
    d = result["demo"]
    if d is not None:
        print(f"{'Demo(preload=False)':<28}{d['seconds']:>10.3f}{'':>14}{'':>10}"
              f"{d['ratio_to_floor']:>9.2f}")
    verdict = "within" if result["walk_within_target"] else "above"
    print(f"\nfull entity walk: {rows[1]['ratio_to_floor']:.2f}x the floor "
          f"({verdict} the {WALK_TARGET:g}x target)")
    verdict = "within" if rows[2]["ratio_to_floor"] <= EVENTS_TARGET else "above"
    print(f"direct event scan: {rows[2]['ratio_to_floor']:.2f}x the floor "
          f"({verdict} the {EVENTS_TARGET:g}x target)")
    if d is not None:
        verdict = "within" if d["percent_of_walk"] < DEMO_TARGET_PERCENT else "above"
        print(f"Demo construction (preload=False, median of {DEMO_REPEAT}): "
              f"{d['seconds']:.3f} s = {d['percent_of_walk']:.1f} % of the full entity walk "
              f"({verdict} the {DEMO_TARGET_PERCENT:g} % target)")
    verdict = "within" if result["barrier_within_target"] else "above"
    print(f"barrier timeline: {rows[4]['ratio_to_floor']:.2f}x the floor "
          f"({verdict} the {BARRIER_TARGET:g}x target)")
    print(f"\n{'player_ticks':<16}{'time s':>10}{'speed-up':>10}{'target':>8}")
    for r in snapshots:
        verdict = "ok" if r["within_target"] else "below"
        print(f"{str(r['cores']) + ' core(s)':<16}{r['seconds']:>10.3f}{r['speedup']:>10.2f}"
              f"{r['speedup_target']:>8.2f}  {verdict}")
    h = result["hero_stats"]
    if h is not None:
        verdict = "within" if h["ratio_to_walk"] <= HERO_STATS_TARGET else "above"
        print(f"hero stats ({h['stats']} stats, {h['ticks']} ticks, {h['rows']} rows: "
              f"{h['calculated']} calculated, {h['partial']} partial, "
              f"{h['unresolved']} unresolved): {h['seconds']:.3f} s = "
              f"{h['ratio_to_walk']:.2f}x the full entity walk "
              f"({verdict} the {HERO_STATS_TARGET:g}x target)")
    a = result["ability_stats"]
    if a is not None:
        print(f"ability stats ({a['stats']} stats, {a['ticks']} ticks, {a['rows']} rows: "
              f"{a['calculated']} calculated, {a['partial']} partial, "
              f"{a['not_applicable']} not applicable, {a['unresolved']} unresolved): "
              f"{a['seconds']:.3f} s = {a['ratio_to_walk']:.2f}x the full entity walk")
    i = result["imbues"]
    if i is not None:
        print(f"imbues ({i['ticks']} ticks, {i['bindings']} bindings, {i['effects']} effects, "
              f"{i['unresolved']} unresolved): {i['seconds']:.3f} s = "
              f"{i['ratio_to_walk']:.2f}x the full entity walk")
    print(f"peak memory of the reading passes: {result['peak_rss_mb']:.1f} MB")
    if result["datasets"] is not None:
        print_dataset_figures(result["datasets"])
    if result["sampling"] is not None:
        header = f"{'sampling (no cache)':<36}{'time s':>10}{'x walk':>9}{'rows':>12}"
        print("\n" + header)
        print("-" * len(header))
        labels = {"snapshots_every_64": "_snapshots(3 datasets, every=64)",
                  "player_positions_100": "_player_positions(100 ticks)"}
        for name, f in result["sampling"].items():
            print(f"{labels[name]:<36}{f['seconds']:>10.3f}{f['ratio_to_walk']:>9.2f}"
                  f"{f['rows']:>12,}")
    print()
    text = json.dumps(result, indent=2)
    print(text)
    json_out = args.json_out or out_dir / f"engine-{args.size}.json"
    json_out.write_text(text + "\n")
    return 0


def dataset_figures(loads, passes, write):
    walk = passes["walk"]["seconds"]
    floor_s = passes["floor"]["seconds"]

    def figure(seconds):
        return {"seconds": seconds,
                "ratio_to_walk": seconds / walk if walk > 0 else None,
                "ratio_to_floor": seconds / floor_s if floor_s > 0 else None}

    peak_mb = loads["max_rss_kb"] / 1024.0
    budget_mb = (write["bytes"] + loads["frames_bytes"]) / 2**20 + MEMORY_SLACK_MB
    return {
        "preload": figure(loads["preload_seconds"]),
        "load": {name: figure(s) for name, s in loads["datasets"].items()},
        "load_groups": {label: figure(s) for label, s in loads.get("groups", {}).items()},
        "load_all": figure(loads["all_seconds"]),
        "frames_mb": loads["frames_bytes"] / 2**20,
        "peak_rss_mb": peak_mb,
        "memory_budget_mb": budget_mb,
        "preload_target_ratio_to_walk": PRELOAD_TARGET,
        "load_all_target_ratio_to_walk": ALL_DATASETS_TARGET,
    }


def print_dataset_figures(d):
    header = f"{'datasets':<28}{'time s':>10}{'x walk':>9}{'x floor':>9}"
    print("\n" + header)
    print("-" * len(header))
    rows = [("Demo(path) with preload", d["preload"])]
    rows += [(f"load({name!r})", f) for name, f in d["load"].items()]
    rows += [(f"load({label})", f) for label, f in d["load_groups"].items()]
    rows.append(("load(all of the above)", d["load_all"]))
    for label, f in rows:
        print(f"{label:<28}{f['seconds']:>10.3f}{f['ratio_to_walk']:>9.2f}"
              f"{f['ratio_to_floor']:>9.2f}")
    for label, f, target in (("preload pass", d["preload"], PRELOAD_TARGET),
                             ("load of all datasets", d["load_all"], ALL_DATASETS_TARGET)):
        verdict = "within" if f["ratio_to_walk"] <= target else "above"
        print(f"{label}: {f['ratio_to_walk']:.2f}x the full entity walk "
              f"({verdict} the {target:g}x target)")
    verdict = "within" if d["peak_rss_mb"] <= d["memory_budget_mb"] else "above"
    print(f"peak memory of the dataset loads: {d['peak_rss_mb']:.1f} MB ({verdict} the "
          f"{d['memory_budget_mb']:.1f} MB of file + frames ({d['frames_mb']:.1f} MB) + "
          f"{MEMORY_SLACK_MB:g} MB)")


if __name__ == "__main__":
    sys.exit(main())
