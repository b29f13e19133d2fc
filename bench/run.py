#!/usr/bin/env python3
"""Engine benchmark: writes the synthetic match into the build directory, then measures every
performance target in one run and prints a table, the targets with their verdicts, and JSON.

What it runs, each in processes of its own:
- the floor (frame and decompress every command), the full entity walk, the direct event scan,
  the command index and the barrier timeline's walk (bench/engine.cpp);
- the snapshot pass of each snapshot dataset (player_ticks, world_ticks, troopers) alone on 1, 2,
  4 and 8 segments (VESK_TICK_SEGMENTS), the barrier timeline built beforehand;
- the hero-stat pass (all 28 stats for every player), the ability-stat pass (all five ability
  stats) and the imbue pass, at 100 ticks spread over the match, with the test catalog;
- `Demo(path, preload=False)` (the best of a few constructions in one process);
- the loads through the Python package, each in a fresh process: `Demo(path)` with preload, the
  `load` of each dataset this build serves on a fresh `Demo(preload=False)`, of the pass
  datasets (every served dataset but the snapshot ones) together, of the three modifier datasets
  together, and of all served datasets in one call (with the test catalogs unless VESK_DATA_DIR
  is set). Each process then reads every loaded dataset's property twice, timing both reads, and
  reports its peak memory after the load and at its end, with the frames' estimated size;
- `_snapshots(every=64)` of the three snapshot datasets and `_player_positions` at 100 ticks.

The targets, as ratios measured in the same run, since absolute times vary between machines:
the full entity walk within 6 times the floor; the direct event scan within 1.5 times the floor;
`Demo(preload=False)` within 2 % of the full entity walk; each stat pass within 1.5 times the
walk; the load of all datasets within 2 times the walk, the pass datasets together within 1.5
times, each single dataset within 1.2 times, and `Demo(path)` with preload within the walk; each
snapshot dataset's pass at least 0.6 x N times as fast on N = 2, 4 and 8 segments as on one; the
second read of `troopers` within 10 ms; and the peak memory of each load, in its own process,
within the file, that load's frames (polars' estimated size) and 200 MB. The peak after the
reads is shown too, against the same budget plus the string views that polars' estimate leaves
out. They are reported with the machine's load average, never enforced.

    python bench/run.py --build-dir build/release [--size full] [--seed 1] [--repeat 3]
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

WALK_TARGET = 6.0  # x floor
EVENTS_TARGET = 1.5  # x floor
BARRIER_TARGET = 1.5  # x floor
DEMO_TARGET_PERCENT = 2.0  # % of the walk
STAT_TARGET = 1.5  # x walk, each stat pass
PRELOAD_TARGET = 1.0  # x walk
LOAD_ALL_TARGET = 2.0  # x walk
PASS_DATASETS_TARGET = 1.5  # x walk
SINGLE_DATASET_TARGET = 1.2  # x walk
SPEEDUP_TARGET = 0.6  # x segments
SEGMENTS = (1, 2, 4, 8)
SECOND_READ_TARGET_MS = 10.0
MEMORY_SLACK_MB = 200.0
SNAPSHOT_DATASETS = ("player_ticks", "world_ticks", "troopers")
STAT_TICKS = 100
CATALOG = pathlib.Path(__file__).resolve().parents[1] / "tests" / "data" / "hero_catalog"
NAMES_CATALOG = CATALOG.parent / "catalog_names"
DEMO_REPEAT = 5

# Runs in a fresh interpreter with the build's package first on the path; prints the
# best construction time in seconds as JSON.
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
print(json.dumps({"seconds": min(times), "median_seconds": statistics.median(times),
                  "runs": times}))
"""

NAMES_SCRIPT = """
import json
from vesk import _vesk
print(json.dumps(_vesk.Demo.available_datasets()))
"""

# Runs in a fresh interpreter: one load (the word "preload" for Demo(path) with preload, else
# the names given to load() on a fresh Demo(preload=False)), then two reads of each loaded
# dataset's property. Prints the load's time, the peak memory after the load and at the end, the
# frames' estimated size and rows, and each read's time; or why the build does not serve it.
LOAD_SCRIPT = """
import json, os, resource, sys, time
import vesk
from vesk import _vesk
Demo = _vesk.Demo
path, names = sys.argv[1], sys.argv[2:]

# The test catalogs split the breakable names from the stat records: read the names from their
# own catalog before the clock starts, and hand them to the load as a full catalog would.
names_dir = os.environ.get("VESK_BENCH_NAMES_DIR")
if names_dir:
    data_dir = os.environ["VESK_DATA_DIR"]
    os.environ["VESK_DATA_DIR"] = names_dir
    breakable_names = vesk.breakable_names()
    os.environ["VESK_DATA_DIR"] = data_dir
    vesk.breakable_names = lambda: breakable_names

def peak_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

if names == ["preload"]:
    start = time.perf_counter()
    demo = Demo(path)
    seconds = time.perf_counter() - start
    names = ["kills", "damage", "abilities"]
else:
    demo = Demo(path, preload=False)
    start = time.perf_counter()
    try:
        demo.load(*names)
    # Datasets this build lacks, street-brawl ones, and those the catalog cannot serve.
    except (RuntimeError, ValueError, _vesk.NotStreetBrawlError) as error:
        print(json.dumps({"unavailable": f"{type(error).__name__}: {error}"}))
        sys.exit(0)
    seconds = time.perf_counter() - start
result = {"seconds": seconds, "peak_after_load_kb": peak_kb(), "frames_bytes": 0,
          "views_bytes": 0, "rows": 0, "reads": {}}

def views_bytes(frame):
    # estimated_size() counts a string column's text bytes, not the 16-byte view per string
    # that the column holds in memory as well.
    import polars as pl
    total = 0
    for series in frame.get_columns():
        if series.dtype == pl.String:
            total += 16 * series.len()
        elif series.dtype == pl.List(pl.String):
            total += 16 * int(series.list.len().sum() or 0)
    return total

for name in names:
    prop = "_item_purchases" if name == "item_purchases" else name
    start = time.perf_counter()
    frame = getattr(demo, prop)
    first = time.perf_counter() - start
    start = time.perf_counter()
    again = getattr(demo, prop)
    second = time.perf_counter() - start
    result["frames_bytes"] += frame.estimated_size()
    result["views_bytes"] += views_bytes(frame)
    result["rows"] += frame.height
    result["reads"][name] = {"first_seconds": first, "second_seconds": second}
    del frame, again
result["peak_kb"] = peak_kb()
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


# The machine's 1-minute load average, sampled at each step of the run.
LOAD_SAMPLES = []


def log(text):
    LOAD_SAMPLES.append(os.getloadavg()[0])
    print(text, file=sys.stderr, flush=True)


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
    # The test catalogs, unless one is set, so that the datasets reading one are measured too.
    if not env.get("VESK_DATA_DIR"):
        env["VESK_DATA_DIR"] = str(CATALOG)
        env["VESK_BENCH_NAMES_DIR"] = str(NAMES_CATALOG)
    return env


def run_script(env, script, *args):
    """The JSON that `script` prints as its last line."""
    out = subprocess.run([sys.executable, "-c", script, *map(str, args)],
                         check=True, capture_output=True, text=True, env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_pass(exe, *args, env=None):
    out = subprocess.run([str(exe), *map(str, args)], check=True, capture_output=True, text=True,
                         env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def ratio(seconds, base):
    return seconds / base if base > 0 else None


def stat_pass(build, name, demo, repeat):
    """Runs bench/<name>.cpp on the demo with the test catalog at STAT_TICKS ticks, or None when
    it cannot be built."""
    exe = build / "bench" / f"vesk_bench_{name}"
    if subprocess.run(["cmake", "--build", str(build), "--target", f"vesk_bench_{name}"],
                      stdout=subprocess.DEVNULL).returncode != 0 or not exe.exists():
        return None
    log(f"running {name} x{repeat} ...")
    return run_pass(exe, demo, CATALOG, STAT_TICKS, repeat)


def snapshot_passes(exe, demo, repeat):
    """Each snapshot dataset's pass on SEGMENTS segments: time and speed-up over one."""
    result = {}
    for name in SNAPSHOT_DATASETS:
        rows = []
        for count in SEGMENTS:
            log(f"running {name} on {count} segment(s) x{repeat} ...")
            env = dict(os.environ, VESK_TICK_SEGMENTS=str(count))
            rows.append(run_pass(exe, name, demo, repeat, env=env))
        one = rows[0]["seconds"]
        for r in rows:
            r["speedup"] = one / r["seconds"] if r["seconds"] > 0 else None
            r["speedup_target"] = SPEEDUP_TARGET * r["segments"] if r["segments"] > 1 else None
            r["within_target"] = None if r["speedup_target"] is None else (
                r["speedup"] is not None and r["speedup"] >= r["speedup_target"])
        result[name] = [{k: r[k] for k in ("segments", "seconds", "speedup", "speedup_target",
                                           "within_target", "rows", "max_rss_kb")} for r in rows]
    return result


def load_runs(env, demo, names, repeat):
    """`repeat` fresh processes each loading `names` (or ["preload"]): the best time (as the
    engine's passes it is compared with report theirs) and the median, the median of each read,
    the largest peaks; None when the build does not serve them."""
    runs = []
    for _ in range(repeat):
        run = run_script(env, LOAD_SCRIPT, demo, *names)
        if "unavailable" in run:
            return None
        runs.append(run)
    reads = {name: {key: statistics.median(r["reads"][name][key] for r in runs)
                    for key in ("first_seconds", "second_seconds")}
             for name in runs[0]["reads"]}
    return {"seconds": min(r["seconds"] for r in runs),
            "median_seconds": statistics.median(r["seconds"] for r in runs),
            "runs": [r["seconds"] for r in runs],
            "peak_after_load_mb": max(r["peak_after_load_kb"] for r in runs) / 1024.0,
            "peak_mb": max(r["peak_kb"] for r in runs) / 1024.0,
            "frames_mb": runs[0]["frames_bytes"] / 2**20,
            "views_mb": runs[0]["views_bytes"] / 2**20,
            "rows": runs[0]["rows"],
            "reads": reads}


def dataset_loads(build, demo, repeat, walk_s, file_bytes):
    """Every load through the Python package, with its time as a ratio to the walk and its memory
    against the budget; None without a package."""
    env = python_env(build)
    if env is None:
        log(f"no Python package in {build} (configured with -DVESK_BUILD_PYTHON=OFF?): "
            "Demo construction and datasets not measured")
        return None
    loads = {}

    def measure(label, names, target):
        log(f"running {label} x{repeat} (a process each) ...")
        figure = load_runs(env, demo, names, repeat)
        if figure is None:
            return None
        figure["ratio_to_walk"] = ratio(figure["seconds"], walk_s)
        figure["target_ratio_to_walk"] = target
        figure["memory_budget_mb"] = file_bytes / 2**20 + figure["frames_mb"] + MEMORY_SLACK_MB
        figure["read_memory_budget_mb"] = figure["memory_budget_mb"] + figure["views_mb"]
        loads[label] = figure
        return figure

    measure("Demo(path) with preload", ["preload"], PRELOAD_TARGET)
    served = []
    for name in run_script(env, NAMES_SCRIPT):
        if measure(f"load({name!r})", [name], SINGLE_DATASET_TARGET) is not None:
            served.append(name)
    pass_datasets = [name for name in served if name not in SNAPSHOT_DATASETS]
    modifiers = ["stat_modifier_events", "active_modifiers", "urn"]
    if all(name in served for name in modifiers):
        measure("load(modifier datasets)", modifiers, None)
    measure("load(pass datasets)", pass_datasets, PASS_DATASETS_TARGET)
    measure("load(all datasets)", served, LOAD_ALL_TARGET)
    return {"served": served, "pass_datasets": pass_datasets, "loads": loads}


def within(figure, bound, at_least=False):
    if figure is None or bound is None:
        return None
    return figure >= bound if at_least else figure <= bound


def targets(result):
    """Every target of the run: (label, figure, bound, unit, within)."""
    out = []

    def add(label, figure, bound, unit, at_least=False):
        out.append({"target": label, "figure": figure, "bound": bound, "unit": unit,
                    "within": within(figure, bound, at_least)})

    passes = {p["pass"]: p for p in result["passes"]}
    add("full entity walk", passes["walk"]["ratio_to_floor"], WALK_TARGET, "x floor")
    add("direct event scan", passes["events"]["ratio_to_floor"], EVENTS_TARGET, "x floor")
    if result["demo"] is not None:
        add("Demo(preload=False)", result["demo"]["percent_of_walk"], DEMO_TARGET_PERCENT,
            "% of walk")
    for name in ("hero_stats", "ability_stats", "imbues"):
        if result[name] is not None:
            add(f"{name} pass", result[name]["ratio_to_walk"], STAT_TARGET, "x walk")
    datasets = result["datasets"]
    if datasets is not None:
        for label, f in datasets["loads"].items():
            if f["target_ratio_to_walk"] is not None:
                add(label, f["ratio_to_walk"], f["target_ratio_to_walk"], "x walk")
        troopers = datasets["loads"].get("load('troopers')")
        if troopers is not None:
            add("second read of troopers", 1000.0 * troopers["reads"]["troopers"]["second_seconds"],
                SECOND_READ_TARGET_MS, "ms")
        for label, f in datasets["loads"].items():
            add(f"peak memory of {label}", f["peak_after_load_mb"], f["memory_budget_mb"], "MB")
    for name, rows in result["snapshots"].items():
        for r in rows:
            if r["speedup_target"] is not None:
                add(f"{name} speed-up on {r['segments']} segments", r["speedup"],
                    r["speedup_target"], "x one segment", at_least=True)
    return out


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

    log(f"writing the {args.size} match (seed {args.seed}) to {demo} ...")
    write = run_pass(exe, "write", args.size, args.seed, demo)
    passes = {}
    for name in ("floor", "walk", "events", "index", "barrier"):
        log(f"running {name} x{args.repeat} ...")
        passes[name] = run_pass(exe, name, demo, args.repeat)
    floor_s = passes["floor"]["seconds"]
    walk_s = passes["walk"]["seconds"]

    snapshots = snapshot_passes(exe, demo, args.repeat)
    stats = {name: stat_pass(build, name, demo, args.repeat)
             for name in ("hero_stats", "ability_stats", "imbues")}

    log(f"running Demo construction x{DEMO_REPEAT} ...")
    env = python_env(build)
    demo_result = None if env is None else run_script(env, DEMO_SCRIPT, demo, DEMO_REPEAT)
    datasets = dataset_loads(build, demo, args.repeat, walk_s, write["bytes"])
    log(f"running _snapshots(every=64) and _player_positions x{args.repeat} ...")
    sampling = None if env is None else run_script(env, SAMPLING_SCRIPT, demo, args.repeat)
    log("done")

    size_mb = write["bytes"] / 1e6
    ticks = write["ticks"] + 1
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
            "ratio_to_floor": ratio(s, floor_s),
            "peak_rss_mb": p["max_rss_kb"] / 1024.0,
        })
    result = {
        "load_average": {"min": min(LOAD_SAMPLES), "mean": statistics.mean(LOAD_SAMPLES),
                         "max": max(LOAD_SAMPLES), "cores": os.cpu_count()},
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
            "percent_of_walk": 100.0 * demo_result["seconds"] / walk_s if walk_s > 0 else None,
            "ratio_to_floor": ratio(demo_result["seconds"], floor_s),
        },
        "snapshots": snapshots,
        **{name: None if s is None else dict(s, ratio_to_walk=ratio(s["seconds"], walk_s))
           for name, s in stats.items()},
        "datasets": datasets,
        "sampling": None if sampling is None else {
            name: dict(f, ratio_to_walk=ratio(f["seconds"], walk_s))
            for name, f in sampling.items()},
        "barrier_ratio_to_floor": ratio(passes["barrier"]["seconds"], floor_s),
        "barrier_target_ratio": BARRIER_TARGET,
        "repeat": args.repeat,
    }
    result["targets"] = targets(result)
    print_result(result, args, size_mb, ticks)
    text = json.dumps(result, indent=2)
    print(text)
    json_out = args.json_out or out_dir / f"engine-{args.size}.json"
    json_out.write_text(text + "\n")
    return 0


def print_result(result, args, size_mb, ticks):
    write = result["write"]
    match = result["match"]
    print(f"\n{args.size} match: {size_mb:.1f} MB, {ticks} ticks, "
          f"{match['user_messages']} user messages, {match['field_changes']} field changes, "
          f"peak {match['peak_live_entities']} live entities")
    header = f"{'pass':<28}{'time s':>10}{'ticks/s':>14}{'MB/s':>10}{'x floor':>9}{'peak MB':>9}"
    print(header)
    print("-" * len(header))
    for r in result["passes"]:
        print(f"{r['label']:<28}{r['seconds']:>10.3f}{r['ticks_per_second']:>14,.0f}"
              f"{r['mb_per_second']:>10.1f}{r['ratio_to_floor']:>9.2f}{r['peak_rss_mb']:>9.1f}")
    print(f"{'forge write':<28}{write['seconds']:>10.3f}{'':>14}{write['mb_per_second']:>10.1f}"
          f"{'':>9}{write['peak_rss_mb']:>9.1f}")
    d = result["demo"]
    if d is not None:
        print(f"{'Demo(preload=False)':<28}{d['seconds']:>10.3f}{'':>14}{'':>10}"
              f"{d['ratio_to_floor']:>9.2f}")

    header = f"{'snapshot pass':<28}{'time s':>10}{'speed-up':>10}{'target':>8}{'peak MB':>9}"
    print("\n" + header)
    print("-" * len(header))
    for name, rows in result["snapshots"].items():
        for r in rows:
            target = "" if r["speedup_target"] is None else f"{r['speedup_target']:.2f}"
            print(f"{name + ' on ' + str(r['segments']):<28}{r['seconds']:>10.3f}"
                  f"{r['speedup']:>10.2f}{target:>8}{r['max_rss_kb'] / 1024.0:>9.1f}")

    h = result["hero_stats"]
    if h is not None:
        print(f"\nhero stats ({h['stats']} stats, {h['ticks']} ticks, {h['rows']} rows: "
              f"{h['calculated']} calculated, {h['partial']} partial, "
              f"{h['unresolved']} unresolved): {h['seconds']:.3f} s")
    a = result["ability_stats"]
    if a is not None:
        print(f"ability stats ({a['stats']} stats, {a['ticks']} ticks, {a['rows']} rows: "
              f"{a['calculated']} calculated, {a['partial']} partial, "
              f"{a['not_applicable']} not applicable, {a['unresolved']} unresolved): "
              f"{a['seconds']:.3f} s")
    i = result["imbues"]
    if i is not None:
        print(f"imbues ({i['ticks']} ticks, {i['bindings']} bindings, {i['effects']} effects, "
              f"{i['unresolved']} unresolved): {i['seconds']:.3f} s")
    print(f"barrier timeline: {result['barrier_ratio_to_floor']:.2f}x the floor "
          f"(target {BARRIER_TARGET:g}x)")

    datasets = result["datasets"]
    if datasets is not None:
        header = (f"{'load (own process each)':<34}{'time s':>9}{'x walk':>8}{'rows':>12}"
                  f"{'frames':>8}{'peak':>8}{'budget':>8}{'views':>8}{'peak r':>8}{'budget r':>9}"
                  f"{'read 2 ms':>10}")
        print("\n" + header)
        print("-" * len(header))
        for label, f in datasets["loads"].items():
            second = max(r["second_seconds"] for r in f["reads"].values()) * 1000.0
            print(f"{label:<34}{f['seconds']:>9.3f}{f['ratio_to_walk']:>8.2f}{f['rows']:>12,}"
                  f"{f['frames_mb']:>8.1f}{f['peak_after_load_mb']:>8.1f}"
                  f"{f['memory_budget_mb']:>8.1f}{f['views_mb']:>8.1f}{f['peak_mb']:>8.1f}"
                  f"{f['read_memory_budget_mb']:>9.1f}{second:>10.2f}")
        print("(MB: frames is polars' estimated_size; peak is the load's, budget the file, the "
              "frames and\n200 MB; views the 16 bytes per string that estimated_size leaves out; "
              "peak r and budget r\nthe same after reading every loaded property, views counted; "
              "read 2 the slowest second read)")
    s = result["sampling"]
    if s is not None:
        header = f"{'sampling (no cache)':<36}{'time s':>10}{'x walk':>9}{'rows':>12}"
        print("\n" + header)
        print("-" * len(header))
        labels = {"snapshots_every_64": "_snapshots(3 datasets, every=64)",
                  "player_positions_100": "_player_positions(100 ticks)"}
        for name, f in s.items():
            print(f"{labels[name]:<36}{f['seconds']:>10.3f}{f['ratio_to_walk']:>9.2f}"
                  f"{f['rows']:>12,}")

    header = f"{'target':<52}{'figure':>10}{'bound':>10}  {'unit':<15}verdict"
    print("\n" + header)
    print("-" * len(header))
    for t in result["targets"]:
        verdict = {True: "within", False: "MISSED", None: "-"}[t["within"]]
        figure = "-" if t["figure"] is None else f"{t['figure']:.2f}"
        print(f"{t['target']:<52}{figure:>10}{t['bound']:>10.2f}  {t['unit']:<15}{verdict}")
    missed = sum(1 for t in result["targets"] if t["within"] is False)
    load = result["load_average"]
    print(f"{len(result['targets']) - missed} of {len(result['targets'])} targets within; "
          f"1-minute load average over the run {load['min']:.1f} to {load['max']:.1f}, "
          f"mean {load['mean']:.1f} ({load['cores']} cores)")
    print()


if __name__ == "__main__":
    sys.exit(main())
