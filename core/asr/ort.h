// The engine's access to ONNX Runtime (C API): one process-wide environment under a process-wide
// mutex, sessions made with the same fixed options for every network, and the tensor plumbing that the
// encoder and decoder runs share. Every failure becomes AppError Speech "Speech recognition failed: {}".
#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/app_error.h"
#include "common/unique_handle.h"

namespace lumen::core::ort {

// The API of the loaded library at the version of the headers we build against; null when the library
// is older than that.
const OrtApi* api();

// "Speech recognition failed: {message}".
AppError failure(std::string_view message);
// The status's message as a failure; releases the status. Only for a non-null status.
AppError failure(OrtStatus* status);

struct ValueRelease {
  void operator()(OrtValue* value) const;
};
using Value = UniqueHandle<OrtValue, ValueRelease>;
struct SessionRelease {
  void operator()(OrtSession* session) const;
};

class Environment;

// Log level of the shared environment from ORT_LOG: "verbose", "info", "warning" or "fatal" exactly;
// anything else, or no variable, gives ERROR.
OrtLoggingLevel log_level_from(const char* ort_log);

// One network's session, with the names and element types of its inputs and outputs as ONNX Runtime
// reports them (ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED for a value that is not a tensor).
class Session {
 public:
  OrtSession* get() const { return session_.get(); }
  const std::vector<std::string>& input_names() const { return input_names_; }
  const std::vector<std::string>& output_names() const { return output_names_; }
  const std::vector<ONNXTensorElementDataType>& input_types() const { return input_types_; }
  const std::vector<ONNXTensorElementDataType>& output_types() const { return output_types_; }

 private:
  friend std::variant<Session, AppError> load_session(const std::filesystem::path&, std::string_view);
  std::shared_ptr<Environment> environment_;  // declared first: released after the session
  UniqueHandle<OrtSession, SessionRelease> session_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
  std::vector<ONNXTensorElementDataType> input_types_;
  std::vector<ONNXTensorElementDataType> output_types_;
};

// Creates the session of `folder`/`file_name`. A path that is not an existing regular file fails with
// "The speech model is missing {file_name}." before the environment is touched.
std::variant<Session, AppError> load_session(const std::filesystem::path& folder, std::string_view file_name);

// How many environments this process has created (tests: later loads share the first).
std::size_t environments_created();

// A tensor over caller-owned memory, which must outlive it.
std::variant<Value, AppError> tensor_over(std::span<float> data, std::span<const std::int64_t> shape);
std::variant<Value, AppError> tensor_over(std::span<std::int64_t> data, std::span<const std::int64_t> shape);

// The outputs of one run, in the order of the session's output names.
struct Outputs {
  const Session* session = nullptr;
  std::vector<Value> values;
  // The output of that name, or null.
  const OrtValue* find(std::string_view name) const;
};

// Runs the session with the named inputs, asking for all of its outputs.
std::variant<Outputs, AppError> run(const Session& session, std::span<const char* const> input_names,
                                    std::span<const OrtValue* const> inputs);

// The dimensions of a tensor output that holds `type` elements in CPU memory, or the failure.
struct TensorView {
  std::vector<std::int64_t> shape;
  std::size_t count = 0;
  void* data = nullptr;
};
std::variant<TensorView, AppError> read_tensor(const OrtValue* value, std::string_view name,
                                               ONNXTensorElementDataType type);

// The named output of a finished run copied, all elements in memory order, into a float array.
std::variant<std::vector<float>, AppError> read_output_f32(const Outputs& outputs, std::string_view name);

}  // namespace lumen::core::ort
