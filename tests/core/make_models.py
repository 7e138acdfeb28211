#!/usr/bin/python3
"""Writes the small speech-model folders the engine's tests load, and the feature fixtures.

Run with Debian's python3 (python3-onnx, python3-numpy):  make_models.py OUT_DIR

Each folder holds the six files a model folder has: features.json, encoder.onnx, pred.onnx, joint.onnx,
meta.json, vocab.json. The networks have the tensor names, element types and shapes the engine binds:
  encoder: features float [1, n_mels, T+1], length int64 [1] -> enc_proj float [1, T', D], enc_len int64 [1]
  pred:    token int64 [1, 1], h float [L, 1, H], c float [L, 1, H] -> g, h_out, c_out (float)
  joint:   f float [1, D], g float [1, G] -> logits float [1, blank + 1 + durations]
The decoder networks are tables, so a test can force any token and duration sequence: g is the one-hot
vector of the last token, f the one-hot vector of the frame index, and the joint network looks up the
logits of the pair (frame, last token).
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
BIG = 10.0


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def counting_encoder(path, n_mels, frames_per_word, max_frames, length_type=TensorProto.INT64):
    """enc_len = min(length / frames_per_word, max_frames); frame t is the one-hot vector of t."""
    eye = np.eye(max_frames, dtype=np.float32)[None, :, :]
    nodes = [
        helper.make_node("Div", ["length", "k"], ["quot"]),
        helper.make_node("Min", ["quot", "max_frames"], ["enc_len"]),
        helper.make_node("Slice", ["eye", "zero", "enc_len", "one"], ["enc_proj"]),
    ]
    if length_type != TensorProto.INT64:
        # A network whose `length` input has another type: every run fails on the input's type.
        nodes = [
            helper.make_node("Cast", ["length"], ["length_i"], to=TensorProto.INT64),
            helper.make_node("Div", ["length_i", "k"], ["quot"]),
            helper.make_node("Min", ["quot", "max_frames"], ["enc_len"]),
            helper.make_node("Slice", ["eye", "zero", "enc_len", "one"], ["enc_proj"]),
        ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, n_mels, "T1"]),
         helper.make_tensor_value_info("length", length_type, [1])],
        [helper.make_tensor_value_info("enc_proj", TensorProto.FLOAT, [1, "F", max_frames]),
         helper.make_tensor_value_info("enc_len", TensorProto.INT64, [1])],
        [const("eye", eye), const("k", np.array([frames_per_word], np.int64)),
         const("max_frames", np.array([max_frames], np.int64)), const("zero", np.array([0], np.int64)),
         const("one", np.array([1], np.int64))])
    save(graph, path)


def echo_encoder(path, n_mels):
    """enc_proj = the features transposed to [1, T+1, n_mels]; enc_len = length."""
    graph = helper.make_graph(
        [helper.make_node("Transpose", ["features"], ["enc_proj"], perm=[0, 2, 1]),
         helper.make_node("Identity", ["length"], ["enc_len"])],
        "encoder",
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, n_mels, "T1"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("enc_proj", TensorProto.FLOAT, [1, "T1", n_mels]),
         helper.make_tensor_value_info("enc_len", TensorProto.INT64, [1])])
    save(graph, path)


def pred_network(path, vocab_size, layers, hidden, bad_state=False):
    """g = one-hot(token); h_out = h + 1 (counts the steps); c_out = c. bad_state doubles h_out's length."""
    eye = np.eye(vocab_size, dtype=np.float32)
    nodes = [
        helper.make_node("Reshape", ["token", "flat"], ["index"]),
        helper.make_node("Gather", ["eye", "index"], ["g"], axis=0),
        helper.make_node("Identity", ["c"], ["c_out"]),
    ]
    if bad_state:
        nodes.append(helper.make_node("Concat", ["h", "h"], ["h_out"], axis=2))
    else:
        nodes.append(helper.make_node("Add", ["h", "one"], ["h_out"]))
    graph = helper.make_graph(
        nodes, "pred",
        [helper.make_tensor_value_info("token", TensorProto.INT64, [1, 1]),
         helper.make_tensor_value_info("h", TensorProto.FLOAT, [layers, 1, hidden]),
         helper.make_tensor_value_info("c", TensorProto.FLOAT, [layers, 1, hidden])],
        [helper.make_tensor_value_info("g", TensorProto.FLOAT, [1, vocab_size]),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, ["L", "B", "H"]),
         helper.make_tensor_value_info("c_out", TensorProto.FLOAT, [layers, 1, hidden])],
        [const("eye", eye), const("flat", np.array([1], np.int64)), const("one", np.array(1.0, np.float32))])
    save(graph, path)


def joint_network(path, frames, vocab_size, n_durations, table):
    """table(frame, last_token) -> (token, duration index): the logits put BIG on both, 0 elsewhere."""
    n_logits = vocab_size + n_durations
    w = np.zeros((frames * vocab_size, n_logits), np.float32)
    for t in range(frames):
        for last in range(vocab_size):
            token, duration = table(t, last)
            w[t * vocab_size + last, token] = BIG
            w[t * vocab_size + last, vocab_size + duration] = BIG
    graph = helper.make_graph(
        [helper.make_node("Transpose", ["f"], ["ft"], perm=[1, 0]),
         helper.make_node("MatMul", ["ft", "g"], ["outer"]),
         helper.make_node("Reshape", ["outer", "shape"], ["flat"]),
         helper.make_node("MatMul", ["flat", "w"], ["logits"])],
        "joint",
        [helper.make_tensor_value_info("f", TensorProto.FLOAT, [1, frames]),
         helper.make_tensor_value_info("g", TensorProto.FLOAT, [1, vocab_size])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, n_logits])],
        [const("w", w), const("shape", np.array([1, frames * vocab_size], np.int64))])
    save(graph, path)


def hz_to_mel(f):
    return 2595.0 * np.log10(1.0 + f / 700.0)


def mel_to_hz(m):
    return 700.0 * (10.0 ** (m / 2595.0) - 1.0)


def mel_edges(rate=16000, n_mels=128):
    """The n_mels + 2 edge frequencies of triangular mel filters spread evenly in mel over 0 to rate/2."""
    return mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(rate / 2.0), n_mels + 2))


def realistic_features(log_guard=2.0 ** -24, std_eps=1e-5):
    """n_fft 512, a 400-point Hann window, hop 160 and 128 triangular mel filters over 0 to 8 kHz."""
    n_fft, win_length, n_mels, rate = 512, 400, 128, 16000
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(win_length) / (win_length - 1))
    bins = n_fft // 2 + 1
    freqs = np.linspace(0.0, rate / 2.0, bins)
    edges = mel_edges(rate, n_mels)
    fb = np.zeros((n_mels, bins))
    for m in range(n_mels):
        lo, mid, hi = edges[m], edges[m + 1], edges[m + 2]
        rising = (freqs - lo) / (mid - lo)
        falling = (hi - freqs) / (hi - mid)
        fb[m] = np.maximum(0.0, np.minimum(rising, falling)) * (2.0 / (hi - lo))
    return {
        "n_fft": n_fft, "win_length": win_length, "hop_length": 160, "preemph": 0.97,
        "log_guard": log_guard, "std_eps": std_eps, "n_mels": n_mels,
        "window": window.tolist(), "fb": fb.tolist(),
    }


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out, ensure_ascii=False)


def folder(out, name, features, meta, vocab, encoder, pred, joint):
    path = os.path.join(out, name)
    os.makedirs(path, exist_ok=True)
    write_json(os.path.join(path, "features.json"), features)
    write_json(os.path.join(path, "meta.json"), meta)
    write_json(os.path.join(path, "vocab.json"), vocab)
    encoder(os.path.join(path, "encoder.onnx"))
    pred(os.path.join(path, "pred.onnx"))
    joint(os.path.join(path, "joint.onnx"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    features = realistic_features()
    n_mels = features["n_mels"]
    layers, hidden = 1, 4
    durations = [0, 1, 2]

    # words: frame t emits word t ("▁w0", "▁w1", ...) with duration 1. The counting encoder gives one
    # frame per 25 feature frames (one recognition step of 4,000 samples at hop 160), at most 32, so the
    # text tells how long the window was: 64,000 samples give 16 words.
    words = [f"\u2581w{t}" for t in range(32)] + ["<blank>"]
    meta = {"blank": 32, "durations": durations, "max_symbols": 3, "pred_layers": layers, "pred_hidden": hidden}
    folder(out, "words", features, meta, words,
           lambda p: counting_encoder(p, n_mels, 25, 32),
           lambda p: pred_network(p, len(words), layers, hidden),
           lambda p: joint_network(p, 32, len(words), len(durations), lambda t, last: (t, 1)))

    # cats: "▁the" at frame 0 (duration 1); at frame 1 "▁cat" then "s" (duration 0 each), then the blank
    # with duration 0 (counts as 1); from frame 2 the blank with duration 2.
    cats = ["\u2581the", "\u2581cat", "s", "<blank>"]

    def cats_table(t, last):
        if t == 0:
            return (0, 1)
        if t == 1:
            return {0: (1, 0), 1: (2, 0)}.get(last, (3, 0))
        return (3, 2)
    meta = {"blank": 3, "durations": durations, "max_symbols": 3, "pred_layers": layers, "pred_hidden": hidden}
    folder(out, "cats", features, meta, cats,
           lambda p: echo_encoder(p, n_mels),
           lambda p: pred_network(p, len(cats), layers, hidden),
           lambda p: joint_network(p, 4, len(cats), len(durations), cats_table))

    # repeat: token 0 with duration 0 at every frame, forever (max_symbols decides when to move on).
    rep = ["\u2581a", "\u2581b", "<blank>"]
    meta = {"blank": 2, "durations": durations, "max_symbols": 3, "pred_layers": layers, "pred_hidden": hidden}
    folder(out, "repeat", features, meta, rep,
           lambda p: echo_encoder(p, n_mels),
           lambda p: pred_network(p, len(rep), layers, hidden),
           lambda p: joint_network(p, 4, len(rep), len(durations), lambda t, last: (0, 0)))

    # skip: frame 0 emits "▁a" with duration 2; frame 2 emits "▁b" with duration 0 until max_symbols;
    # frame 3 is blank.
    def skip_table(t, last):
        return {0: (0, 2), 1: (0, 0), 2: (1, 0)}.get(t, (2, 1))
    folder(out, "skip", features, meta, rep,
           lambda p: echo_encoder(p, n_mels),
           lambda p: pred_network(p, len(rep), layers, hidden),
           lambda p: joint_network(p, 4, len(rep), len(durations), skip_table))

    # bad_state: the prediction network's h_out has twice the length of h.
    folder(out, "bad_state", features, meta, rep,
           lambda p: echo_encoder(p, n_mels),
           lambda p: pred_network(p, len(rep), layers, hidden, bad_state=True),
           lambda p: joint_network(p, 4, len(rep), len(durations), lambda t, last: (0, 1)))

    # bad_encoder: its `length` input is a float, so every encoder run fails.
    meta = {"blank": 32, "durations": durations, "max_symbols": 3, "pred_layers": layers, "pred_hidden": hidden}
    folder(out, "bad_encoder", features, meta, words,
           lambda p: counting_encoder(p, n_mels, 25, 32, length_type=TensorProto.FLOAT),
           lambda p: pred_network(p, len(words), layers, hidden),
           lambda p: joint_network(p, 32, len(words), len(durations), lambda t, last: (t, 1)))

    with open(os.path.join(out, "stamp"), "w") as stamp:
        stamp.write("ok\n")


if __name__ == "__main__":
    main()
