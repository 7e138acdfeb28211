#!/usr/bin/python3
"""Writes the demonstration model folder, and optionally a script and its reading.

  make_demo_model.py MODEL_DIR                          the six model files
  make_demo_model.py MODEL_DIR --script S.txt --audio A.f32 [--words N] [--rate R]
                                                        also a script of N words and its reading as
                                                        raw float32 mono samples at R Hz

Copy MODEL_DIR to <program folder>/models/eng1 and play the reading into the default microphone: the
prompter follows it word by word. Run with Debian's python3 (python3-onnx, python3-numpy).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_reading  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model_dir")
    parser.add_argument("--script")
    parser.add_argument("--audio")
    parser.add_argument("--words", type=int, default=150)
    parser.add_argument("--rate", type=int, default=demo_reading.RATE)
    args = parser.parse_args()
    demo_reading.write_model(args.model_dir)
    indices = demo_reading.script_words(args.words)
    if args.script:
        with open(args.script, "w", encoding="utf-8") as out:
            out.write(demo_reading.script_text(indices))
    if args.audio:
        demo_reading.reading(indices, args.rate, lead_s=0.5).tofile(args.audio)


if __name__ == "__main__":
    main()
