/*
 * Wraps the caller's feature matrix and frame count in two tensors, runs the encoder session on
 * them and copies the result into plain vectors and numbers. The input tensors point into locals
 * of run_encoder and the output views into the outputs of the run, so the data is copied out
 * before the function returns. Each step yields a variant, and the first AppError ends the call.
 */
#include "core/asr/encoder_onnx.h"

#include <fmt/format.h>

namespace lumen::core {

std::variant<EncoderOutput, AppError> run_encoder(const ort::Session& encoder, std::span<const float> features,
                                                  std::size_t n_mels, std::size_t frames) {
  // tensor_over needs a mutable span, so the const input is copied. The copy has to live until the
  // run is over, because the tensor only points at it.
  std::vector<float> feature_copy(features.begin(), features.end());
  // With 80 rows and 100 frames the shape is {1, 80, 101}; tensor_over fails unless there are
  // exactly 8080 values.
  const std::int64_t feature_shape[] = {1, static_cast<std::int64_t>(n_mels), static_cast<std::int64_t>(frames + 1)};
  auto feature_tensor = ort::tensor_over(std::span<float>(feature_copy), feature_shape);
  if (auto* failed = std::get_if<AppError>(&feature_tensor)) return std::move(*failed);
  std::int64_t length = static_cast<std::int64_t>(frames);
  const std::int64_t length_shape[] = {1};
  auto length_tensor = ort::tensor_over(std::span<std::int64_t>(&length, 1), length_shape);
  if (auto* failed = std::get_if<AppError>(&length_tensor)) return std::move(*failed);

  const char* const names[] = {"features", "length"};
  const OrtValue* const inputs[] = {std::get<ort::Value>(feature_tensor).get(),
                                    std::get<ort::Value>(length_tensor).get()};
  auto run = ort::run(encoder, names, inputs);
  if (auto* failed = std::get_if<AppError>(&run)) return std::move(*failed);
  const ort::Outputs& outputs = std::get<ort::Outputs>(run);

  auto proj = ort::read_tensor(outputs.find("enc_proj"), "enc_proj", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (auto* failed = std::get_if<AppError>(&proj)) return std::move(*failed);
  const ort::TensorView& proj_view = std::get<ort::TensorView>(proj);
  // shape[2] is read below, so a lower rank must stop here.
  if (proj_view.shape.size() < 3) {
    return ort::failure(fmt::format("output `enc_proj` has {} dimensions, expected at least 3", proj_view.shape.size()));
  }
  auto len = ort::read_tensor(outputs.find("enc_len"), "enc_len", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
  if (auto* failed = std::get_if<AppError>(&len)) return std::move(*failed);
  const ort::TensorView& len_view = std::get<ort::TensorView>(len);

  EncoderOutput output;
  if (len_view.count > 0) {
    const std::int64_t first = static_cast<const std::int64_t*>(len_view.data)[0];
    // A negative length becomes 0; a plain cast would turn it into a huge count.
    output.frames = first > 0 ? static_cast<std::size_t>(first) : 0;
  }
  output.width = proj_view.shape[2] > 0 ? static_cast<std::size_t>(proj_view.shape[2]) : 0;
  const auto* data = static_cast<const float*>(proj_view.data);
  // With 1000 values and a width of 300 there are 3 whole frames, so a reported 5 is cut to 3
  // below.
  output.data.assign(data, data + proj_view.count);
  // A frame count past the data would make the decoder read outside it: keep to the whole frames.
  if (output.width > 0) output.frames = std::min(output.frames, output.data.size() / output.width);
  return output;
}

}  // namespace lumen::core
