/*
 * Turns the encoder frames of one window into text by taking the best choice at each step.
 * decode_tdt passes the ids from decode_tokens to tokens_to_text. For the current frame,
 * joint_step combines the frame with the prediction vector g, and choose picks a token and how
 * many frames to move on. A real token goes through pred_step, which renews g, h and c; a blank
 * only moves time and leaves them alone. A failed step ends the window with its error, and the ids
 * gathered so far are dropped.
 */
#include "core/asr/decoder.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "core/tracker/text.h"

namespace lumen::core {

namespace {

// pred_layers * pred_hidden, when it fits the tensor shape.
std::variant<std::size_t, AppError> state_size(const Meta& meta) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Dividing tests the product without computing it, so the check itself cannot overflow; a zero
  // pred_hidden is kept out of the division. Passing also means both dimensions fit the signed
  // shape that pred_step builds.
  if (meta.pred_layers > kMax || meta.pred_hidden > kMax ||
      (meta.pred_hidden != 0 && meta.pred_layers > kMax / meta.pred_hidden)) {
    return ort::failure(fmt::format("a state of {} x {} values is too large", meta.pred_layers, meta.pred_hidden));
  }
  return static_cast<std::size_t>(meta.pred_layers * meta.pred_hidden);
}

// The index of the first strict maximum of `values`; 0 when nothing beats minus infinity.
std::size_t first_max(std::span<const float> values) {
  // With a strict comparison NaN never wins and a tie keeps the earlier index: {NaN, 1, 3, 3}
  // gives 2.
  float best = -std::numeric_limits<float>::infinity();
  std::size_t index = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] > best) {
      best = values[i];
      index = i;
    }
  }
  return index;
}

}  // namespace

std::variant<PredOutput, AppError> pred_step(const AsrModel& model, std::uint64_t token, std::span<const float> h,
                                             std::span<const float> c) {
  const Meta& meta = model.meta;
  // An id beyond int64 becomes 0 instead of wrapping to a negative number.
  std::int64_t token_value =
      token > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(token);
  const std::int64_t token_shape[] = {1, 1};
  auto token_tensor = ort::tensor_over(std::span<std::int64_t>(&token_value, 1), token_shape);
  if (auto* failed = std::get_if<AppError>(&token_tensor)) return std::move(*failed);
  // state_size has already been checked by the caller's first step; shapes fit int64.
  const std::int64_t state_shape[] = {static_cast<std::int64_t>(meta.pred_layers), 1,
                                      static_cast<std::int64_t>(meta.pred_hidden)};
  // tensor_over takes mutable spans while h and c are read-only, so the tensors get copies. These
  // and token_value are locals that stay alive until the run is over.
  std::vector<float> h_copy(h.begin(), h.end());
  std::vector<float> c_copy(c.begin(), c.end());
  auto h_tensor = ort::tensor_over(std::span<float>(h_copy), state_shape);
  if (auto* failed = std::get_if<AppError>(&h_tensor)) return std::move(*failed);
  auto c_tensor = ort::tensor_over(std::span<float>(c_copy), state_shape);
  if (auto* failed = std::get_if<AppError>(&c_tensor)) return std::move(*failed);

  // Names and inputs are in the same order; a change to one list needs the same change in the
  // other.
  const char* const names[] = {"token", "h", "c"};
  const OrtValue* const inputs[] = {std::get<ort::Value>(token_tensor).get(), std::get<ort::Value>(h_tensor).get(),
                                    std::get<ort::Value>(c_tensor).get()};
  auto run = ort::run(model.pred, names, inputs);
  if (auto* failed = std::get_if<AppError>(&run)) return std::move(*failed);
  const auto& outputs = std::get<ort::Outputs>(run);

  // Filled only once all three outputs have been read, so a caller never gets a new g with a
  // missing state.
  PredOutput out;
  auto g = ort::read_output_f32(outputs, "g");
  if (auto* failed = std::get_if<AppError>(&g)) return std::move(*failed);
  auto h_out = ort::read_output_f32(outputs, "h_out");
  if (auto* failed = std::get_if<AppError>(&h_out)) return std::move(*failed);
  auto c_out = ort::read_output_f32(outputs, "c_out");
  if (auto* failed = std::get_if<AppError>(&c_out)) return std::move(*failed);
  out.g = std::move(std::get<std::vector<float>>(g));
  out.h = std::move(std::get<std::vector<float>>(h_out));
  out.c = std::move(std::get<std::vector<float>>(c_out));
  return out;
}

std::variant<JointChoice, AppError> choose(const Meta& meta, std::span<const float> logits) {
  // Past this check blank + 1 is at most logits.size(), which keeps both the split below and the
  // addition in range.
  if (meta.blank >= logits.size()) {
    return ort::failure(
        fmt::format("the joint network gave {} logits, expected at least {}", logits.size(), meta.blank + 1));
  }
  const std::size_t tokens = static_cast<std::size_t>(meta.blank) + 1;
  JointChoice choice;
  // With blank = 3 and durations {0, 1, 2}, seven logits split into four for tokens and three for
  // durations. A duration maximum at logit 5 is index 1 of its group, so the duration is 1.
  choice.token = first_max(logits.first(tokens));
  const std::size_t index = first_max(logits.subspan(tokens));
  if (index >= meta.durations.size()) {
    return ort::failure(fmt::format("duration logit {} has no entry in durations ({} of them)", index,
                                    meta.durations.size()));
  }
  choice.duration = meta.durations[index];
  // A blank with duration 0 would change neither the state nor the frame, and decode_tokens would
  // repeat the same step forever. Moving on by one frame prevents that.
  if (choice.token == meta.blank && choice.duration == 0) choice.duration = 1;
  return choice;
}

std::variant<JointChoice, AppError> joint_step(const AsrModel& model, std::span<const float> frame,
                                               std::span<const float> g) {
  std::vector<float> f_copy(frame.begin(), frame.end());
  std::vector<float> g_copy(g.begin(), g.end());
  // Both shapes are one row whose length comes from the data passed in, not from meta.
  const std::int64_t f_shape[] = {1, static_cast<std::int64_t>(f_copy.size())};
  const std::int64_t g_shape[] = {1, static_cast<std::int64_t>(g_copy.size())};
  auto f_tensor = ort::tensor_over(std::span<float>(f_copy), f_shape);
  if (auto* failed = std::get_if<AppError>(&f_tensor)) return std::move(*failed);
  auto g_tensor = ort::tensor_over(std::span<float>(g_copy), g_shape);
  if (auto* failed = std::get_if<AppError>(&g_tensor)) return std::move(*failed);

  const char* const names[] = {"f", "g"};
  const OrtValue* const inputs[] = {std::get<ort::Value>(f_tensor).get(), std::get<ort::Value>(g_tensor).get()};
  auto run = ort::run(model.joint, names, inputs);
  if (auto* failed = std::get_if<AppError>(&run)) return std::move(*failed);
  auto logits = ort::read_output_f32(std::get<ort::Outputs>(run), "logits");
  if (auto* failed = std::get_if<AppError>(&logits)) return std::move(*failed);
  return choose(model.meta, std::get<std::vector<float>>(logits));
}

std::string tokens_to_text(std::span<const std::uint64_t> ids, std::span<const std::string> vocab) {
  std::string joined;
  for (std::uint64_t id : ids) {
    // An id without a vocabulary entry adds nothing to the text and raises no error.
    if (id >= vocab.size()) continue;
    const std::string& piece = vocab[static_cast<std::size_t>(id)];
    for (std::size_t i = 0; i < piece.size();) {
      const std::size_t at = i;
      // next_char moves i past the character, which is the loop's only advance. Bytes from `at` to
      // i are then copied unchanged, not re-encoded.
      const char32_t c = next_char(piece, i);
      if (c == 0x2581) {
        joined += ' ';
      } else {
        joined.append(piece, at, i - at);
      }
    }
  }
  // Collapsing waits until the pieces are joined, because a run of spaces can span two of them.
  return collapse_white_space(joined);
}

std::variant<std::vector<std::uint64_t>, AppError> decode_tokens(const AsrModel& model, const EncoderOutput& encoded) {
  const Meta& meta = model.meta;
  auto size = state_size(meta);
  if (auto* failed = std::get_if<AppError>(&size)) return std::move(*failed);
  const std::vector<float> zeros(std::get<std::size_t>(size), 0.0f);
  // The joint network needs a g before any token exists, so the blank is run from an all-zero
  // state. This happens even when there are no frames.
  auto first = pred_step(model, meta.blank, zeros, zeros);
  if (auto* failed = std::get_if<AppError>(&first)) return std::move(*failed);
  PredOutput state = std::move(std::get<PredOutput>(first));

  std::vector<std::uint64_t> ids;
  std::size_t t = 0;
  std::optional<std::size_t> last_frame;
  std::uint64_t emitted = 0;
  const std::size_t width = encoded.width;
  while (t < encoded.frames) {
    // A view into the encoder's data, which must hold frames * width values.
    const std::span<const float> frame(encoded.data.data() + t * width, width);
    auto joint = joint_step(model, frame, state.g);
    if (auto* failed = std::get_if<AppError>(&joint)) return std::move(*failed);
    const JointChoice choice = std::get<JointChoice>(joint);
    if (choice.token == meta.blank) {
      // The step is capped at the frame count, enough to end the loop from any position, so a huge
      // duration cannot wrap t. The next frame is scored with the same state.
      t += static_cast<std::size_t>(std::min<std::uint64_t>(choice.duration, encoded.frames));
      continue;
    }
    ids.push_back(choice.token);
    // Counts the tokens in a row on one frame. last_frame is empty at first and equals no t, so
    // the first token counts as 1.
    emitted = last_frame == t ? emitted + 1 : 1;
    auto next = pred_step(model, choice.token, state.h, state.c);
    if (auto* failed = std::get_if<AppError>(&next)) return std::move(*failed);
    state = std::move(std::get<PredOutput>(next));
    last_frame = t;
    t += static_cast<std::size_t>(std::min<std::uint64_t>(choice.duration, encoded.frames));
    // Tokens of duration 0 could otherwise hold one frame forever. With max_symbols = 3, three of
    // them on frame 7 count 1, 2, 3, and the third moves on to frame 8, where counting restarts. A
    // limit of 0 acts like 1.
    if (choice.duration == 0 && emitted >= meta.max_symbols) t += 1;
  }
  return ids;
}

std::variant<std::string, AppError> decode_tdt(const AsrModel& model, const EncoderOutput& encoded) {
  auto ids = decode_tokens(model, encoded);
  if (auto* failed = std::get_if<AppError>(&ids)) return std::move(*failed);
  return tokens_to_text(std::get<std::vector<std::uint64_t>>(ids), model.vocab);
}

}  // namespace lumen::core
