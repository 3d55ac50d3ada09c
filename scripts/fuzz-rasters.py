#!/usr/bin/env python3
"""Mutation fuzzing of the elevation path: mutants of a few small rasters, each drawn and exported
by the program (best a sanitizer build) in a folder of its own. Counts how each run ended and
flags what a map must never do: a crash or a sanitizer report, a run past its time, more than one
line said, a file left beside the map.

    python3 scripts/fuzz-rasters.py BUILD_DIR [MUTANTS] [SEED]

Seeds: the sample model (build/make_dem), and GDAL's writers (gdal_translate from gdal-bin) for a
deflate GeoTIFF, a 16-bit PNG, an ASCII grid and a VRT over the GeoTIFF, where gdal-bin is there.
Exits 1 when any run was flagged; the flagged mutants are kept in the work folder.
"""
import collections
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 20


def make_seeds(build, folder):
    seeds = []
    dem = os.path.join(folder, "dem.tif")
    subprocess.run([os.path.join(build, "make_dem"), dem], check=True, capture_output=True)
    seeds.append(dem)
    if shutil.which("gdal_translate"):
        small = os.path.join(folder, "small.tif")
        runs = [
            ["-outsize", "40", "30", "-co", "COMPRESS=DEFLATE", dem, small],
            ["-outsize", "33", "21", "-ot", "UInt16", "-scale", "-of", "PNG", dem,
             os.path.join(folder, "small.png")],
            ["-outsize", "17", "13", "-of", "AAIGrid", dem, os.path.join(folder, "small.asc")],
            ["-outsize", "40", "30", "-of", "VRT", small, os.path.join(folder, "small.vrt")],
        ]
        for args in runs:
            subprocess.run(["gdal_translate", "-q"] + args, check=True, capture_output=True)
            seeds.append(args[-1])
    return seeds


def mutate(data, rng):
    data = bytearray(data)
    kind = rng.random()
    if kind < 0.15 and len(data) > 8:
        return bytes(data[: rng.randrange(8, len(data))])
    # Headers and tag tables sit near the start: most flips land there.
    for _ in range(rng.randint(1, 8)):
        span = min(len(data), 512) if rng.random() < 0.7 else len(data)
        at = rng.randrange(span)
        if rng.random() < 0.5:
            data[at] = rng.randrange(256)
        else:
            data[at] ^= 1 << rng.randrange(8)
    if kind > 0.9 and len(data) > 16:
        at = rng.randrange(len(data) - 4)
        data[at : at + 4] = rng.choice([b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80", b"\x00\x00\x00\x00"])
    return bytes(data)


def run_one(program, path, mode):
    folder = os.path.dirname(path)
    out = os.path.join(folder, "out.png" if mode == "render" else "out.stl")
    args = [program]
    args += ["--render", out, "--size", "64x48"] if mode == "render" else ["--export", out, "--max-error", "0.05", "--solid"]
    args.append(os.path.basename(path))
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1", LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    before = set(os.listdir(folder))
    try:
        r = subprocess.run(args, cwd=folder, env=env, capture_output=True, timeout=TIMEOUT,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    err = r.stderr.decode("utf-8", "replace")
    left = set(os.listdir(folder)) - before - {os.path.basename(out)}
    if os.path.exists(out):
        os.remove(out)
    if "Sanitizer" in err or "runtime error:" in err or r.returncode < 0:
        return "crash", err
    if left:
        return "wrote", " ".join(sorted(left))
    if err.count("\n") > 1:
        return "lines", err
    return f"exit {r.returncode}", ""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-sanitize")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    program = os.path.join(build, "koberan3d")
    work = tempfile.mkdtemp(prefix="koberan-fuzz-rasters-")
    seeds = make_seeds(build, work)
    jobs = []
    for i in range(count):
        seed = seeds[i % len(seeds)]
        folder = os.path.join(work, f"m{i:05d}")
        os.mkdir(folder)
        path = os.path.join(folder, "map" + os.path.splitext(seed)[1])
        with open(seed, "rb") as f:
            data = mutate(f.read(), rng)
        with open(path, "wb") as f:
            f.write(data)
        if seed.endswith(".vrt"):  # its source beside it, unmutated
            shutil.copy(os.path.join(work, "small.tif"), folder)
        jobs.append(path)
    tally = collections.Counter()
    flagged = []
    workers = max(1, (os.cpu_count() or 2) - 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        # A mutant's two runs one after the other, so that neither sees the other's output.
        futures = {pool.submit(lambda p: [(m,) + run_one(program, p, m) for m in ("render", "export")], p): p
                   for p in jobs}
        for f in concurrent.futures.as_completed(futures):
            for mode, outcome, detail in f.result():
                tally[outcome] += 1
                if not outcome.startswith("exit"):
                    flagged.append(((futures[f], mode), outcome, detail[:400]))
    print(f"{count} mutants of {len(seeds)} seeds, {sum(tally.values())} runs:")
    for outcome, n in sorted(tally.items()):
        print(f"  {outcome}: {n}")
    for (path, mode), outcome, detail in flagged[:20]:
        print(f"{outcome} {mode} {path}\n  {detail}")
    if not flagged:
        shutil.rmtree(work)
    else:
        print(f"kept in {work}")
    return 1 if flagged else 0


if __name__ == "__main__":
    sys.exit(main())
