// The speech model folder and its loader: six files of fixed name become one AsrModel (feature front
// end, the three transducer sessions, the decoder configuration and the vocabulary). Nothing is cached:
// each load reads every file again. A failed load leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/app_error.h"
#include "core/asr/ort.h"
#include "core/mel/mel.h"

namespace lumen::core {

struct Meta {
  std::uint64_t blank = 0;
  std::vector<std::uint64_t> durations;
  std::uint64_t max_symbols = 0;
  std::uint64_t pred_layers = 0;
  std::uint64_t pred_hidden = 0;

  bool operator==(const Meta&) const = default;
};

class AsrModel {
 public:
  AsrModel(MelFrontEnd front_end, ort::Session encoder, ort::Session pred, ort::Session joint, Meta meta,
           std::vector<std::string> vocab)
      : vocab(std::move(vocab)),
        meta(std::move(meta)),
        joint(std::move(joint)),
        pred(std::move(pred)),
        encoder(std::move(encoder)),
        front_end(std::move(front_end)) {}

  // Declared last to first, so that release runs front end, encoder, pred, joint, meta, vocab.
  std::vector<std::string> vocab;
  Meta meta;
  ort::Session joint;
  ort::Session pred;
  ort::Session encoder;
  MelFrontEnd front_end;
};

// The whole file as read (a byte-order mark included). Unreadable, absent or not UTF-8: Speech
// "The speech model is missing {file_name}.".
std::variant<std::string, AppError> read_model_file(const std::filesystem::path& folder, std::string_view file_name);

// The JSON forms of the three configuration files; a fault is AppError Invalid with the reader's message.
std::variant<MelConfig, AppError> parse_mel_config(std::string_view text);
std::variant<Meta, AppError> parse_meta(std::string_view text);
std::variant<std::vector<std::string>, AppError> parse_vocab(std::string_view text);

// Reads features.json, encoder.onnx, pred.onnx, joint.onnx, meta.json and vocab.json, in that order.
std::variant<AsrModel, AppError> load_asr_model(const std::filesystem::path& folder);

}  // namespace lumen::core
