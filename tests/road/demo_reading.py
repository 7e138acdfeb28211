"""A demonstration speech model that "hears" pure tones as words, and the readings that go with it.

Each of the words in WORDS has one sound: a pure tone at the centre frequency of one row of an ordinary
128-row log-mel filterbank, chosen so that no two tones share a row's neighbourhood. Reading a word is
playing its tone for TONE_S seconds with soft edges, then GAP_S seconds of silence.

The model is an ordinary model folder (features.json, encoder.onnx, pred.onnx, joint.onnx, meta.json,
vocab.json) that goes through the program's loader, feature extractor, encoder and decoder like any
other:
  - features: the filterbank above; a log guard large enough that what a tone leaks into the other
    tones' rows stays under it, and a normalisation epsilon that keeps a row without its tone flat.
  - encoder: picks the tones' rows, averages them over 4 feature frames (40 ms encoder frames), marks a
    tone present where its row is above THRESHOLD and the largest of the rows, and outputs the onsets
    (present now, not in the frame before) plus one "nothing starts here" channel.
  - joint: an onset of tone k gives the token of word k; anything else gives the blank; duration 1.
  - pred: an embedding of the last token (the joint does not need it, as onsets never repeat).
So a sequence of tones reads a sequence of words, one word per sound, wherever it falls in the window.

Needs Debian's python3 with python3-numpy and python3-onnx.
"""
import json
import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core"))
import make_models  # noqa: E402

RATE = 16000
TONE_S = 0.28
GAP_S = 0.12
WORD_S = TONE_S + GAP_S  # 2.5 words a second
RAMP_S = 0.015
LEVEL = 0.25  # peak amplitude of a tone

N_FFT, WIN, HOP, N_MELS = 512, 400, 160, 128
LOG_GUARD = 0.05
STD_EPS = 0.5
THRESHOLD = 0.8
POOL = 4

WORDS = [
    "amber", "bishop", "canyon", "dolphin", "ember", "falcon", "granite", "harbour", "igloo", "jasmine",
    "kettle", "lantern", "meadow", "nutmeg", "orchid", "pepper", "quartz", "ribbon", "saddle", "timber",
    "umbrella", "velvet", "walrus", "yonder",
]


def mel_edges():
    return make_models.mel_edges(RATE, N_MELS)


def features_config():
    # The engine's realistic front end (n_fft 512, window 400, hop 160, 128 mels), with a guard and a
    # normalisation floor that keep silence flat rather than amplified.
    return make_models.realistic_features(log_guard=LOG_GUARD, std_eps=STD_EPS)


def tone_rows():
    """One filterbank row per word: from 500 Hz up, at least 3 rows and 200 Hz above the one before."""
    centres = mel_edges()[1:-1]
    rows = []
    for row, hz in enumerate(centres):
        if hz < 500.0:
            continue
        if rows and (row - rows[-1] < 3 or hz - centres[rows[-1]] < 200.0):
            continue
        rows.append(row)
    if len(rows) < len(WORDS):
        raise SystemExit(f"only {len(rows)} tone rows for {len(WORDS)} words")
    return rows[:len(WORDS)]


def tone_hz():
    centres = mel_edges()[1:-1]
    return [float(centres[r]) for r in tone_rows()]


# ---------------------------------------------------------------------------------------------------
# Sounds


def word_sound(index, rate):
    """The tone of word `index` followed by its gap, at `rate` samples a second."""
    n_tone = int(round(TONE_S * rate))
    n_gap = int(round(GAP_S * rate))
    t = np.arange(n_tone) / rate
    tone = LEVEL * np.sin(2.0 * np.pi * tone_hz()[index] * t)
    ramp = int(round(RAMP_S * rate))
    edge = 0.5 - 0.5 * np.cos(np.pi * np.arange(ramp) / ramp)
    tone[:ramp] *= edge
    tone[-ramp:] *= edge[::-1]
    return np.concatenate([tone, np.zeros(n_gap)]).astype(np.float32)


def reading(word_indices, rate, lead_s=0.0):
    """Silence for lead_s, then each word's sound in turn, as float32 samples."""
    parts = [np.zeros(int(round(lead_s * rate)), np.float32)]
    parts += [word_sound(i, rate) for i in word_indices]
    return np.concatenate(parts)


# ---------------------------------------------------------------------------------------------------
# Scripts


def script_words(count, seed=7):
    """`count` indices into WORDS: shuffled rounds of all the words, so that any WORDS-long run of the
    script has no word twice and a short run of heard words has one place to match."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        round_ = list(range(len(WORDS)))
        rng.shuffle(round_)
        if out and round_[0] == out[-1]:
            round_.reverse()
        out += round_
    return out[:count]


def script_text(indices, paragraph_words=30, sentence_words=6):
    """The words as a script body: sentences of `sentence_words`, paragraphs of `paragraph_words`."""
    paragraphs = []
    for p in range(0, len(indices), paragraph_words):
        sentences = []
        chunk = indices[p:p + paragraph_words]
        for s in range(0, len(chunk), sentence_words):
            words = [WORDS[i] for i in chunk[s:s + sentence_words]]
            words[0] = words[0].capitalize()
            sentences.append(" ".join(words) + ".")
        paragraphs.append(" ".join(sentences))
    return "\n\n".join(paragraphs)


def utf16_offsets(text):
    """The UTF-16 offset of each word's first character (the script is ASCII: offsets are indices)."""
    offsets = []
    inside = False
    for i, ch in enumerate(text):
        if ch.isalpha():
            if not inside:
                offsets.append(i)
            inside = True
        else:
            inside = False
    return offsets


# ---------------------------------------------------------------------------------------------------
# The model folder


def write_model(out):
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    def save(graph, path):
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
        model.ir_version = 8
        onnx.checker.check_model(model)
        onnx.save(model, path)

    def const(name, array):
        return numpy_helper.from_array(np.asarray(array), name)

    k = len(WORDS)
    d = k + 1  # the onsets, then "nothing starts here"
    blank = k
    durations = [0, 1, 2, 3, 4]
    layers, hidden = 1, 8
    os.makedirs(out, exist_ok=True)

    # encoder: features [1, n_mels, T+1], length [1] -> enc_proj [1, T', K+1], enc_len [1] = T / POOL.
    enc = helper.make_graph(
        [
            helper.make_node("Gather", ["features", "rows"], ["picked"], axis=1),               # [1, K, T+1]
            helper.make_node("AveragePool", ["picked"], ["pooled"], kernel_shape=[POOL], strides=[POOL]),
            helper.make_node("ReduceMax", ["pooled"], ["top"], axes=[1], keepdims=1),           # [1, 1, T']
            helper.make_node("GreaterOrEqual", ["pooled", "top"], ["is_top"]),
            helper.make_node("Greater", ["pooled", "threshold"], ["loud"]),
            helper.make_node("And", ["is_top", "loud"], ["present_b"]),
            helper.make_node("Cast", ["present_b"], ["present"], to=TensorProto.FLOAT),
            helper.make_node("Pad", ["present", "pad_front"], ["shifted_long"]),                # p[t-1]
            helper.make_node("Shape", ["present"], ["present_shape"]),
            helper.make_node("Slice", ["present_shape", "two", "three"], ["frames"]),
            helper.make_node("Slice", ["shifted_long", "zero", "frames", "two"], ["before"]),
            helper.make_node("Sub", ["one_f", "before"], ["not_before"]),
            helper.make_node("Mul", ["present", "not_before"], ["onset"]),                      # [1, K, T']
            helper.make_node("ReduceSum", ["onset", "axis1"], ["any_onset"], keepdims=1),
            helper.make_node("Sub", ["one_f", "any_onset"], ["quiet"]),
            helper.make_node("Concat", ["onset", "quiet"], ["channels"], axis=1),                # [1, K+1, T']
            helper.make_node("Transpose", ["channels"], ["enc_proj"], perm=[0, 2, 1]),
            helper.make_node("Div", ["length", "pool"], ["enc_len_raw"]),
            helper.make_node("Min", ["enc_len_raw", "frames"], ["enc_len"]),
        ],
        "encoder",
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, N_MELS, "T1"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("enc_proj", TensorProto.FLOAT, [1, "F", d]),
         helper.make_tensor_value_info("enc_len", TensorProto.INT64, [1])],
        [const("rows", np.array(tone_rows(), np.int64)),
         const("threshold", np.array(THRESHOLD, np.float32)),
         const("pad_front", np.array([0, 0, 1, 0, 0, 0], np.int64)),
         const("zero", np.array([0], np.int64)), const("two", np.array([2], np.int64)),
         const("three", np.array([3], np.int64)), const("axis1", np.array([1], np.int64)),
         const("one_f", np.array(1.0, np.float32)), const("pool", np.array([POOL], np.int64))])
    save(enc, os.path.join(out, "encoder.onnx"))

    # pred: g = the embedding of the last token (one-hot), the state passes through.
    vocab_size = k + 1
    pred = helper.make_graph(
        [helper.make_node("Reshape", ["token", "flat"], ["index"]),
         helper.make_node("Gather", ["embedding", "index"], ["g"], axis=0),
         helper.make_node("Identity", ["h"], ["h_out"]),
         helper.make_node("Identity", ["c"], ["c_out"])],
        "pred",
        [helper.make_tensor_value_info("token", TensorProto.INT64, [1, 1]),
         helper.make_tensor_value_info("h", TensorProto.FLOAT, [layers, 1, hidden]),
         helper.make_tensor_value_info("c", TensorProto.FLOAT, [layers, 1, hidden])],
        [helper.make_tensor_value_info("g", TensorProto.FLOAT, [1, vocab_size]),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, [layers, 1, hidden]),
         helper.make_tensor_value_info("c_out", TensorProto.FLOAT, [layers, 1, hidden])],
        [const("embedding", np.eye(vocab_size, dtype=np.float32)), const("flat", np.array([1], np.int64))])
    save(pred, os.path.join(out, "pred.onnx"))

    # joint: logits = f W_f + g W_g + bias. Channel k (an onset) votes for token k, the quiet channel for
    # the blank; every frame moves on by one (duration index 1). W_g is zero: onsets never repeat.
    n_logits = vocab_size + len(durations)
    w_f = np.zeros((d, n_logits), np.float32)
    for c in range(d):
        w_f[c, c] = 10.0
    w_g = np.zeros((vocab_size, n_logits), np.float32)
    bias = np.zeros((1, n_logits), np.float32)
    bias[0, vocab_size + durations.index(1)] = 10.0
    joint = helper.make_graph(
        [helper.make_node("MatMul", ["f", "w_f"], ["from_f"]),
         helper.make_node("MatMul", ["g", "w_g"], ["from_g"]),
         helper.make_node("Add", ["from_f", "from_g"], ["both"]),
         helper.make_node("Add", ["both", "bias"], ["logits"])],
        "joint",
        [helper.make_tensor_value_info("f", TensorProto.FLOAT, [1, d]),
         helper.make_tensor_value_info("g", TensorProto.FLOAT, [1, vocab_size])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, n_logits])],
        [const("w_f", w_f), const("w_g", w_g), const("bias", bias)])
    save(joint, os.path.join(out, "joint.onnx"))

    def write_json(name, value):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False)

    write_json("features.json", features_config())
    write_json("meta.json", {"blank": blank, "durations": durations, "max_symbols": 3,
                             "pred_layers": layers, "pred_hidden": hidden})
    write_json("vocab.json", ["\u2581" + w for w in WORDS] + ["<blank>"])


# ---------------------------------------------------------------------------------------------------
# The same arithmetic in numpy, to check a reading without the program


def numpy_transcript(samples16):
    cfg = features_config()
    x = np.asarray(samples16, np.float64)
    frames = len(x) // HOP
    if frames == 0:
        return ""
    y = np.zeros(len(x) + N_FFT)
    y[N_FFT // 2] = x[0]
    y[N_FFT // 2 + 1:N_FFT // 2 + len(x)] = x[1:] - 0.97 * x[:-1]
    window = np.zeros(N_FFT)
    start = (N_FFT - WIN) // 2
    window[start:start + WIN] = cfg["window"]
    idx = np.arange(frames)[:, None] * HOP + np.arange(N_FFT)[None, :]
    power = np.abs(np.fft.rfft(y[idx] * window, axis=1)) ** 2
    mel = np.log(power @ np.asarray(cfg["fb"]).T + LOG_GUARD).T  # [n_mels, frames]
    sd = mel.std(axis=1, ddof=1, keepdims=True) if frames > 1 else np.zeros((N_MELS, 1))
    feats = (mel - mel.mean(axis=1, keepdims=True)) / (sd + STD_EPS)
    feats = np.concatenate([feats, np.zeros((N_MELS, 1))], axis=1)
    picked = feats[tone_rows()]
    n = picked.shape[1] // POOL
    pooled = picked[:, :n * POOL].reshape(len(WORDS), n, POOL).mean(axis=2)
    present = (pooled >= pooled.max(axis=0, keepdims=True)) & (pooled > THRESHOLD)
    before = np.concatenate([np.zeros((len(WORDS), 1), bool), present[:, :-1]], axis=1)
    onset = present & ~before
    words = []
    for t in range(min(frames // POOL, n)):
        hit = np.flatnonzero(onset[:, t])
        if len(hit):
            words.append(WORDS[hit[0]])
    return " ".join(words)


def rms_db(x):
    return 20.0 * math.log10(max(float(np.sqrt(np.mean(np.square(x)))), 1e-12))
