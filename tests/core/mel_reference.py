#!/usr/bin/python3
"""Independent double-precision reference of the log-mel features, written from the algorithm with numpy
(its own FFT, no FFTW), and the test signals it is checked on.

  mel_reference.py FEATURES_JSON OUT_DIR   writes <name>.in.f32 (samples) and <name>.ref.f64 (features,
                                           n_mels rows of T + 1) for each signal, and signals.json
"""
import json
import os
import sys

import numpy as np


def mel_features(cfg, x):
    n_fft, hop, n_mels = cfg["n_fft"], cfg["hop_length"], cfg["n_mels"]
    win_length = cfg["win_length"]
    x = np.asarray(x, dtype=np.float32).astype(np.float64)
    length = len(x)
    frames = length // hop
    start = (n_fft - win_length) // 2
    window = np.zeros(n_fft)
    window[start:start + win_length] = np.asarray(cfg["window"], dtype=np.float64)

    y = np.zeros(length + n_fft)
    pad = n_fft // 2
    y[pad] = x[0]
    y[pad + 1:pad + length] = x[1:] - cfg["preemph"] * x[:-1]

    out = np.zeros((n_mels, frames + 1))
    if frames == 0:
        return out
    bins = n_fft // 2 + 1
    idx = np.arange(frames)[:, None] * hop + np.arange(n_fft)[None, :]
    spectrum = np.fft.rfft(y[idx] * window[None, :], n=n_fft, axis=1)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    log_mel = np.zeros((n_mels, frames))
    for r, row in enumerate(cfg["fb"][:n_mels]):
        k = min(len(row), bins)
        weights = np.asarray(row[:k], dtype=np.float64)
        log_mel[r] = np.log(power[:, :k] @ weights + cfg["log_guard"])
    mean = log_mel.mean(axis=1, keepdims=True)
    sd = log_mel.std(axis=1, ddof=1, keepdims=True) if frames >= 2 else np.zeros((n_mels, 1))
    out[:, :frames] = (log_mel - mean) / (sd + cfg["std_eps"])
    return out


def signals():
    rng = np.random.default_rng(20240519)
    t = np.arange(24000) / 16000.0
    return {
        "random": (rng.uniform(-0.5, 0.5, 64000)).astype(np.float32),
        "random_odd": (rng.standard_normal(16037) * 0.1).astype(np.float32),
        "silence": np.zeros(8000, np.float32),
        "sine": (0.3 * np.sin(2 * np.pi * 440.0 * t) + 0.05 * np.sin(2 * np.pi * 3100.0 * t)).astype(np.float32),
    }


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cfg = json.load(f)
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    index = {}
    for name, x in signals().items():
        ref = mel_features(cfg, x)
        x.astype("<f4").tofile(os.path.join(out, name + ".in.f32"))
        ref.astype("<f8").tofile(os.path.join(out, name + ".ref.f64"))
        index[name] = {"samples": int(len(x)), "frames": int(ref.shape[1] - 1)}
    with open(os.path.join(out, "signals.json"), "w") as f:
        json.dump(index, f)


if __name__ == "__main__":
    main()
