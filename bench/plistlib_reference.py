#!/usr/bin/env python3
"""python3's plistlib on the preference domains of bench/preferences.cpp, as an outside reference.

Prints, for 10 and 100,000 keys, the median time of a cold read of one key (read the file, load it,
look the key up) and of a set + dump + rename, with the time per key.

Usage: plistlib_reference.py [REPETITIONS]
"""
import os
import plistlib
import statistics
import sys
import tempfile
import time


def median_time(work, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory(prefix="xq-bench-plistlib-") as folder:
        for keys in (10, 100000):
            domain = {f"key{i:06d}": (f"value {i}" if i % 2 else i) for i in range(keys)}
            path = os.path.join(folder, f"keys{keys}.plist")
            with open(path, "wb") as f:
                plistlib.dump(domain, f, fmt=plistlib.FMT_BINARY)
            key = f"key{min(54321, keys - 1):06d}"
            inner = max(1, 10000 // keys) if keys < 100000 else 1

            def cold_read():
                for _ in range(inner):
                    # Read whole, then parsed: plistlib's reader seeks the file once per object.
                    with open(path, "rb") as f:
                        loaded = plistlib.loads(f.read())
                    assert key in loaded

            counter = [0]

            def set_dump_rename():
                for _ in range(inner):
                    counter[0] += 1
                    domain[key] = counter[0]
                    temporary = path + ".new"
                    with open(temporary, "wb") as f:
                        f.write(plistlib.dumps(domain, fmt=plistlib.FMT_BINARY))
                    os.rename(temporary, path)

            for name, work in (("cold read", cold_read), ("set + dump + rename", set_dump_rename)):
                seconds = median_time(work, repetitions) / inner
                print(f"plistlib {keys:>6} keys  {name:<20} {seconds * 1e3:10.3f} ms  {seconds / keys * 1e6:8.3f} us per key")


if __name__ == "__main__":
    main()
