// The encoder run of one audio window: the feature matrix in, the encoder frames and the number of
// frames to decode out.
#pragma once

#include <span>
#include <variant>
#include <vector>

#include "common/app_error.h"
#include "core/asr/ort.h"

namespace lumen::core {

struct EncoderOutput {
  std::vector<float> data;  // all of `enc_proj`, frame t at t * width
  std::size_t width = 0;    // D, the third dimension of `enc_proj`
  std::size_t frames = 0;   // the first element of `enc_len`, never more than the whole frames in `data`
};

// `features` is n_mels rows of frames + 1 values (row-major); `length` carries `frames`.
std::variant<EncoderOutput, AppError> run_encoder(const ort::Session& encoder, std::span<const float> features,
                                                  std::size_t n_mels, std::size_t frames);

}  // namespace lumen::core
