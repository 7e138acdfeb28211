// Greedy token-and-duration decoding of one window's encoder frames with the prediction and joint
// networks, and the text of the emitted tokens. Nothing is kept between windows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/app_error.h"
#include "core/asr/encoder_onnx.h"
#include "core/asr/model.h"

namespace lumen::core {

struct PredOutput {
  std::vector<float> g;
  std::vector<float> h;
  std::vector<float> c;
};

// One prediction run on `token` from the state (h, c), each of pred_layers * pred_hidden values.
std::variant<PredOutput, AppError> pred_step(const AsrModel& model, std::uint64_t token, std::span<const float> h,
                                             std::span<const float> c);

struct JointChoice {
  std::uint64_t token = 0;
  std::uint64_t duration = 0;
};

// The token and duration chosen from logits (blank + 1 token logits, then the duration logits): the
// first strict maximum of each group, so NaN never wins and ties go to the lower index.
std::variant<JointChoice, AppError> choose(const Meta& meta, std::span<const float> logits);

// One joint run on one encoder frame and the current prediction vector.
std::variant<JointChoice, AppError> joint_step(const AsrModel& model, std::span<const float> frame,
                                               std::span<const float> g);

// The token ids' text: vocabulary pieces with U+2581 as a space, white space collapsed to single spaces.
std::string tokens_to_text(std::span<const std::uint64_t> ids, std::span<const std::string> vocab);

// The emitted token ids of one window.
std::variant<std::vector<std::uint64_t>, AppError> decode_tokens(const AsrModel& model, const EncoderOutput& encoded);

// The text of one window.
std::variant<std::string, AppError> decode_tdt(const AsrModel& model, const EncoderOutput& encoded);

}  // namespace lumen::core
