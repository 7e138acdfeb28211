#!/usr/bin/python3
"""The numpy side of the mel benchmark: writes the realistic features.json the C++ run loads, then times
the numpy implementation of the same algorithm on a 64,000-sample window and prints milliseconds per
window on its last line.   mel_numpy.py TESTS_CORE_DIR OUT_DIR"""
import json
import os
import sys
import time

sys.path.insert(0, sys.argv[1])
import numpy as np  # noqa: E402
from make_models import realistic_features  # noqa: E402
from mel_reference import mel_features  # noqa: E402


def main():
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    cfg = realistic_features()
    with open(os.path.join(out, "features.json"), "w") as f:
        json.dump(cfg, f)
    x = np.random.default_rng(7).uniform(-0.5, 0.5, 64000).astype(np.float32)
    mel_features(cfg, x)  # warm-up
    runs = 20
    start = time.perf_counter()
    for _ in range(runs):
        mel_features(cfg, x)
    print((time.perf_counter() - start) * 1000.0 / runs)


if __name__ == "__main__":
    main()
