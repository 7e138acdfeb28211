/*
 * Wraps the ONNX Runtime C API so that handles have owners and failures reach the caller as
 * AppError. A caller loads a Session, lays tensors over its own memory, calls run and reads the
 * results through read_tensor or read_output_f32. Sessions share one environment, created by the
 * first load that gets that far and kept in a slot behind a mutex. load_session is where a null
 * api() is caught, so it has to succeed before tensors are made or run. Views point into Outputs,
 * and Outputs points at its Session, so the owners must be kept alive while these are in use.
 */
#include "core/asr/ort.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

namespace lumen::core::ort {

// The table is asked for once, on the first call. The answer is kept for the life of the process,
// even when it is null.
const OrtApi* api() {
  static const OrtApi* const table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return table;
}

AppError failure(std::string_view message) {
  return AppError::speech(fmt::format("Speech recognition failed: {}", message));
}

// The message belongs to the status, so it is copied into a string before the status is released.
AppError failure(OrtStatus* status) {
  std::string message = api()->GetErrorMessage(status);
  api()->ReleaseStatus(status);
  return failure(message);
}

void ValueRelease::operator()(OrtValue* value) const { api()->ReleaseValue(value); }
void SessionRelease::operator()(OrtSession* session) const { api()->ReleaseSession(session); }

namespace {

// One deleter for each handle type, because the API has a separate release function for each. They
// let the early returns below leave nothing behind.
struct EnvRelease {
  void operator()(OrtEnv* env) const { api()->ReleaseEnv(env); }
};
struct OptionsRelease {
  void operator()(OrtSessionOptions* options) const { api()->ReleaseSessionOptions(options); }
};
struct TypeInfoRelease {
  void operator()(OrtTypeInfo* info) const { api()->ReleaseTypeInfo(info); }
};
struct ShapeRelease {
  void operator()(OrtTensorTypeAndShapeInfo* info) const { api()->ReleaseTensorTypeAndShapeInfo(info); }
};
struct MemoryInfoRelease {
  void operator()(OrtMemoryInfo* info) const { api()->ReleaseMemoryInfo(info); }
};

// Counts creations, not live environments: it does not go down on release. It is atomic because
// environments_created reads it without taking the slot's mutex.
std::atomic<std::size_t> created_environments{0};

}  // namespace

// Stands outside the unnamed namespaces because ort.h declares it and Session holds a shared_ptr
// to it. The last share to go releases the OrtEnv.
class Environment {
 public:
  explicit Environment(OrtEnv* env) : env_(env) {}
  OrtEnv* get() const { return env_.get(); }

 private:
  UniqueHandle<OrtEnv, EnvRelease> env_;
};

namespace {

// The process-wide slot. It holds one share; every session holds another, so the environment goes when
// the slot is emptied at exit and the last session is gone.
struct EnvironmentSlot {
  std::mutex mutex;
  std::shared_ptr<Environment> environment;
  ~EnvironmentSlot() {
    std::lock_guard lock(mutex);
    environment.reset();
  }
};

// A function-local static is built on first use, so a load does not depend on the initialisation
// order of globals in other source files.
EnvironmentSlot& slot() {
  static EnvironmentSlot instance;
  return instance;
}

// The lock is held through the whole creation, so two first loads at the same time end up with one
// environment. The slot is filled only after both API calls succeed; after a failure it stays
// empty and the next load tries again.
std::variant<std::shared_ptr<Environment>, AppError> shared_environment() {
  EnvironmentSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.environment) return s.environment;
  UniqueHandle<OrtEnv, EnvRelease> env;
  // ORT_LOG is read here, at creation. Changing it later has no effect on an environment that
  // already exists.
  if (OrtStatus* status = api()->CreateEnv(log_level_from(std::getenv("ORT_LOG")), "default", &env.out())) {
    return failure(status);
  }
  if (OrtStatus* status = api()->EnableTelemetryEvents(env.get())) return failure(status);  // env released
  s.environment = std::make_shared<Environment>(env.release());
  created_environments.fetch_add(1);
  return s.environment;
}

// UNDEFINED stands both for a value that is not a tensor and for a query that failed. Such a
// failure does not stop the load, but its status must still be released.
ONNXTensorElementDataType element_type(const OrtTypeInfo* info) {
  ONNXType kind = ONNX_TYPE_UNKNOWN;
  if (OrtStatus* status = api()->GetOnnxTypeFromTypeInfo(info, &kind)) {
    api()->ReleaseStatus(status);
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  }
  if (kind != ONNX_TYPE_TENSOR) return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  // Points into info and is not owned, so it gets no handle and must not be used after info is
  // released.
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (OrtStatus* status = api()->CastTypeInfoToTensorInfo(info, &tensor)) {
    api()->ReleaseStatus(status);
    return type;
  }
  if (OrtStatus* status = api()->GetTensorElementType(tensor, &type)) {
    api()->ReleaseStatus(status);
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  }
  return type;
}

// Reads the names and element types of one side (inputs or outputs) of a new session.
std::optional<AppError> describe(OrtSession* session, bool inputs, std::vector<std::string>& names,
                                 std::vector<ONNXTensorElementDataType>& types) {
  // The default allocator belongs to ONNX Runtime and is not released here.
  OrtAllocator* allocator = nullptr;
  if (OrtStatus* status = api()->GetAllocatorWithDefaultOptions(&allocator)) return failure(status);
  std::size_t count = 0;
  OrtStatus* status = inputs ? api()->SessionGetInputCount(session, &count)
                             : api()->SessionGetOutputCount(session, &count);
  if (status) return failure(status);
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    status = inputs ? api()->SessionGetInputName(session, i, allocator, &name)
                    : api()->SessionGetOutputName(session, i, allocator, &name);
    if (status) return failure(status);
    names.emplace_back(name);
    // The name came from this allocator and goes back to it once copied. A refusal to free it is
    // dropped, since the copy is already in names.
    if (OrtStatus* freed = api()->AllocatorFree(allocator, name)) api()->ReleaseStatus(freed);
    UniqueHandle<OrtTypeInfo, TypeInfoRelease> info;
    status = inputs ? api()->SessionGetInputTypeInfo(session, i, &info.out())
                    : api()->SessionGetOutputTypeInfo(session, i, &info.out());
    if (status) return failure(status);
    // One name and one type are added in each round, so index i means the same value in both
    // vectors.
    types.push_back(element_type(info.get()));
  }
  return std::nullopt;
}

}  // namespace

// The comparison is case-sensitive, so "INFO" gives ERROR. The value "error" needs no test of its
// own, as it reaches the same default.
OrtLoggingLevel log_level_from(const char* ort_log) {
  if (ort_log == nullptr) return ORT_LOGGING_LEVEL_ERROR;
  const std::string_view value(ort_log);
  if (value == "verbose") return ORT_LOGGING_LEVEL_VERBOSE;
  if (value == "info") return ORT_LOGGING_LEVEL_INFO;
  if (value == "warning") return ORT_LOGGING_LEVEL_WARNING;
  if (value == "fatal") return ORT_LOGGING_LEVEL_FATAL;
  return ORT_LOGGING_LEVEL_ERROR;
}

std::size_t environments_created() { return created_environments.load(); }

std::variant<Session, AppError> load_session(const std::filesystem::path& folder, std::string_view file_name) {
  const std::filesystem::path path = folder / file_name;
  std::error_code error;
  // This overload reports through error instead of throwing, so a path that cannot be examined
  // counts as a missing file.
  if (!std::filesystem::is_regular_file(path, error) || error) {
    return AppError::speech(fmt::format("The speech model is missing {}.", file_name));
  }
  // Must come before the environment and options steps, which use the table without a test. The
  // text form of failure does not touch the table, so it works here.
  if (api() == nullptr) {
    return failure(fmt::format("the ONNX Runtime library does not offer API version {}", ORT_API_VERSION));
  }
  auto environment = shared_environment();
  if (auto* failed = std::get_if<AppError>(&environment)) return std::move(*failed);

  UniqueHandle<OrtSessionOptions, OptionsRelease> options;
  if (OrtStatus* status = api()->CreateSessionOptions(&options.out())) return failure(status);
  if (!options) return failure("no session options");
#if ORT_API_VERSION >= 22
  // Optional by design: without the policy ONNX Runtime still picks a device, so a refusal is dropped.
  if (OrtStatus* status = api()->SessionOptionsSetEpSelectionPolicy(
          options.get(), OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY)) {
    api()->ReleaseStatus(status);
  }
#endif
  // The thread counts apply to each session: two threads within an operator, one across operators.
  // A refusal of either ends the load, unlike the device policy above.
  if (OrtStatus* status = api()->SetIntraOpNumThreads(options.get(), 2)) return failure(status);
  if (OrtStatus* status = api()->SetInterOpNumThreads(options.get(), 1)) return failure(status);

  Session session;
  // The share is stored before the session is created, so on the failed returns below the session
  // is still released ahead of its environment.
  session.environment_ = std::move(std::get<std::shared_ptr<Environment>>(environment));
  if (OrtStatus* status = api()->CreateSession(session.environment_->get(), path.c_str(), options.get(),
                                               &session.session_.out())) {
    return failure(status);
  }
  if (auto failed = describe(session.get(), true, session.input_names_, session.input_types_)) return *failed;
  if (auto failed = describe(session.get(), false, session.output_names_, session.output_types_)) return *failed;
  return session;
}

namespace {

// Wraps the buffer without copying it or taking it over; releasing the Value leaves the data
// alone. The memory info just describes where the buffer lies and is released on return.
std::variant<Value, AppError> tensor_over(void* data, std::size_t bytes, std::span<const std::int64_t> shape,
                                          ONNXTensorElementDataType type) {
  UniqueHandle<OrtMemoryInfo, MemoryInfoRelease> memory;
  if (OrtStatus* status = api()->CreateMemoryInfo("Cpu", OrtDeviceAllocator, 0, OrtMemTypeDefault, &memory.out())) {
    return failure(status);
  }
  Value value;
  if (OrtStatus* status = api()->CreateTensorWithDataAsOrtValue(memory.get(), data, bytes, shape.data(),
                                                                shape.size(), type, &value.out())) {
    return failure(status);
  }
  return value;
}

// The element count a shape describes, when it is non-negative and fits.
std::optional<std::size_t> shape_count(std::span<const std::int64_t> shape) {
  // Starts at 1, so an empty shape, a scalar, counts as one element. {1, 80, 101} gives 8080, and
  // {1, 0, 5} gives 0.
  std::size_t count = 1;
  for (std::int64_t dim : shape) {
    if (dim < 0) return std::nullopt;
    // Tests by division before multiplying, since the product itself could wrap round to a small,
    // plausible count. A zero dimension is left out of the test because it would divide by zero.
    if (dim != 0 && count > SIZE_MAX / static_cast<std::size_t>(dim)) return std::nullopt;
    count *= static_cast<std::size_t>(dim);
  }
  return count;
}

// The size must match exactly: a shape of {1, 128} is refused with 100 values and with 200. The
// type argument has to agree with T; the two public overloads below pair them, so callers choose
// the type through their span.
template <typename T>
std::variant<Value, AppError> checked_tensor(std::span<T> data, std::span<const std::int64_t> shape,
                                             ONNXTensorElementDataType type) {
  // ONNX Runtime accepts a buffer larger than the shape; a wrong-sized state must not slip through.
  const auto count = shape_count(shape);
  if (!count || *count != data.size()) {
    return failure(fmt::format("a tensor of shape [{}] cannot hold {} values", fmt::join(shape, ", "), data.size()));
  }
  return tensor_over(data.data(), data.size_bytes(), shape, type);
}

}  // namespace

std::variant<Value, AppError> tensor_over(std::span<float> data, std::span<const std::int64_t> shape) {
  return checked_tensor(data, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

std::variant<Value, AppError> tensor_over(std::span<std::int64_t> data, std::span<const std::int64_t> shape) {
  return checked_tensor(data, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

// Matches by position, relying on run to request the outputs in the order of the session's names.
// The pointer is borrowed from values. The session pointer must be set, as run does.
const OrtValue* Outputs::find(std::string_view name) const {
  const auto& names = session->output_names();
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (names[i] == name) return values[i].get();
  }
  return nullptr;
}

// Names and inputs are paired by index, and the count passed on is inputs.size(), so input_names
// needs at least that many entries.
std::variant<Outputs, AppError> run(const Session& session, std::span<const char* const> input_names,
                                    std::span<const OrtValue* const> inputs) {
  const auto& names = session.output_names();
  std::vector<const char*> output_names;
  output_names.reserve(names.size());
  // These pointers borrow the session's own strings, which stay in place during the call.
  for (const std::string& name : names) output_names.push_back(name.c_str());
  // A null entry asks ONNX Runtime to allocate that output itself.
  std::vector<OrtValue*> raw(names.size(), nullptr);
  OrtStatus* status = api()->Run(session.get(), nullptr, input_names.data(), inputs.data(), inputs.size(),
                                 output_names.data(), output_names.size(), raw.data());
  Outputs outputs;
  // A plain pointer, not a share: moving or destroying the session leaves find with a stale
  // address.
  outputs.session = &session;
  outputs.values.reserve(raw.size());
  for (OrtValue* value : raw) outputs.values.emplace_back(value);  // owned even when the run failed
  if (status) return failure(status);
  return outputs;
}

// Checks that the output exists, is a tensor, has the wanted element type and lies in CPU memory
// before it reads the shape and the data pointer. The shape is copied, but data still points into
// value, so the view is good only while value lives.
std::variant<TensorView, AppError> read_tensor(const OrtValue* value, std::string_view name,
                                               ONNXTensorElementDataType type) {
  // Wording for the error message. All types but FLOAT get the second text, so supporting a third
  // type means adding its name here.
  const char* wanted = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? "32-bit floats" : "64-bit signed integers";
  if (value == nullptr) return failure(fmt::format("the network has no output `{}`", name));
  int is_tensor = 0;
  if (OrtStatus* status = api()->IsTensor(value, &is_tensor)) return failure(status);
  if (!is_tensor) return failure(fmt::format("output `{}` is not a tensor", name));
  UniqueHandle<OrtTensorTypeAndShapeInfo, ShapeRelease> info;
  if (OrtStatus* status = api()->GetTensorTypeAndShape(value, &info.out())) return failure(status);
  ONNXTensorElementDataType actual = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (OrtStatus* status = api()->GetTensorElementType(info.get(), &actual)) return failure(status);
  if (actual != type) return failure(fmt::format("output `{}` is not a tensor of {}", name, wanted));
  // Borrowed from value, so it is not released here.
  const OrtMemoryInfo* memory = nullptr;
  if (OrtStatus* status = api()->GetTensorMemoryInfo(value, &memory)) return failure(status);
  OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
  api()->MemoryInfoGetDeviceType(memory, &device);
  // Callers read the data through an ordinary pointer, which works for CPU memory; an output left
  // on another device has to be refused.
  if (device != OrtMemoryInfoDeviceType_CPU) return failure(fmt::format("output `{}` is not in CPU memory", name));

  TensorView view;
  std::size_t rank = 0;
  if (OrtStatus* status = api()->GetDimensionsCount(info.get(), &rank)) return failure(status);
  // GetDimensions fills an array supplied by the caller, so it is sized from the rank first. A
  // scalar has rank 0 and leaves the shape empty, with a count of 1.
  view.shape.assign(rank, 0);
  if (OrtStatus* status = api()->GetDimensions(info.get(), view.shape.data(), rank)) return failure(status);
  if (OrtStatus* status = api()->GetTensorShapeElementCount(info.get(), &view.count)) return failure(status);
  // The call takes a non-const value, hence the cast; nothing is written through the pointer here.
  if (OrtStatus* status = api()->GetTensorMutableData(const_cast<OrtValue*>(value), &view.data)) {
    return failure(status);
  }
  // A null pointer is accepted for an empty tensor, since callers then copy a range of zero
  // elements.
  if (view.count > 0 && view.data == nullptr) return failure(fmt::format("output `{}` has no data", name));
  return view;
}

// A name that is not found arrives at read_tensor as null and becomes its "no output" failure, so
// there is no test here. The shape is dropped: a {1, 2, 3} tensor comes back as 6 values, and the
// caller must know the layout. The copy stays valid after outputs is gone.
std::variant<std::vector<float>, AppError> read_output_f32(const Outputs& outputs, std::string_view name) {
  auto view = read_tensor(outputs.find(name), name, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (auto* failed = std::get_if<AppError>(&view)) return std::move(*failed);
  const auto& tensor = std::get<TensorView>(view);
  const auto* data = static_cast<const float*>(tensor.data);
  return std::vector<float>(data, data + tensor.count);
}

}  // namespace lumen::core::ort
