#include "desktop/mic/microphone.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/sample.h>
#include <pulse/timeval.h>

#include "common/log.h"
#include "desktop/mic/pulse_handles.h"

namespace lumen::mic {

static_assert(std::endian::native == std::endian::little,
              "the callbacks read the little-endian formats the stream is opened in as native samples");

namespace {

// Long enough for a loaded server, short enough that a stop request waiting for the open is not stuck.
constexpr pa_usec_t kOpenTimeout = 5 * PA_USEC_PER_SEC;
// Half the listening worker's 20 ms pass: each pass finds the audio up to about 10 ms before it. PipeWire's
// pulse server sizes its graph's quantum from this, so a 20 ms fragment cost about 10 ms more there; a
// still shorter one would force a small quantum on every other client of the graph.
constexpr pa_usec_t kFragment = 10 * PA_USEC_PER_MSEC;

using Deliver = void (*)(const CallbackState&, const void*, std::size_t);

template <typename T, void (*Callback)(const CallbackState&, std::span<const T>)>
void deliver(const CallbackState& state, const void* data, std::size_t bytes) {
  Callback(state, {static_cast<const T*>(data), bytes / sizeof(T)});
}

// Everything the stream's callbacks touch; they run on the main-loop thread with its lock held.
struct StreamState {
  pa_threaded_mainloop* loop = nullptr;
  CallbackState callback;
  Deliver on_data = nullptr;
  bool ready = false;
  bool ended = false;  // failed or terminated before it became ready
  bool error_reported = false;
  // The PulseAudio error that failed the running stream, 0 while it runs. Set on the capture thread,
  // read by the listening worker without the loop's lock.
  std::atomic<int> failure{0};
};

// What the opener waits for; lives on the opener's stack, so every callback that points at it is
// removed before open_microphone returns.
struct Opening {
  pa_threaded_mainloop* loop = nullptr;
  bool timed_out = false;
  bool info_done = false;
  bool info_found = false;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string source_name;
  std::string description;
};

void ask_for_realtime_priority() {
  // Like any capture thread, ours should not be preempted by ordinary work; without the right to real-time
  // scheduling it carries on at its usual priority.
  sched_param param{};
  param.sched_priority = std::clamp(10, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
  (void)pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

void on_context_state(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<Opening*>(userdata)->loop, 0);
}

void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* opening = static_cast<Opening*>(userdata);
  opening->timed_out = true;
  pa_threaded_mainloop_signal(opening->loop, 0);
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* opening = static_cast<Opening*>(userdata);
  if (info && !opening->info_found) {
    opening->info_found = true;
    opening->spec = info->sample_spec;
    opening->map = info->channel_map;
    opening->source_name = info->name ? info->name : "";
    opening->description = info->description ? info->description : "";
  }
  if (eol != 0) {
    opening->info_done = true;
    pa_threaded_mainloop_signal(opening->loop, 0);
  }
}

void on_stream_state(pa_stream* stream, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      if (!state->ready) ask_for_realtime_priority();
      state->ready = true;
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      if (!state->ready) {
        state->ended = true;
      } else if (!state->error_reported) {
        // The first failure of a running stream is reported once; the stream delivers nothing after it.
        state->error_reported = true;
        const int error = pa_context_errno(pa_stream_get_context(stream));
        on_stream_error(stream_error_text(error));
        state->failure.store(error != PA_OK ? error : PA_ERR_UNKNOWN);
      }
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(state->loop, 0);
}

void on_stream_read(pa_stream* stream, std::size_t, void* userdata) {
  auto* state = static_cast<StreamState*>(userdata);
  // Fragments come in any size; peek them one by one until the stream holds nothing more.
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A NULL pointer with a length is a hole in the stream: there are no samples to mix for it.
    if (data) state->on_data(state->callback, data, bytes);
    pa_stream_drop(stream);
  }
}

}  // namespace

class CaptureStream {
 public:
  MainloopHandle loop;
  ContextHandle context;
  StreamHandle stream;
  std::unique_ptr<StreamState> state = std::make_unique<StreamState>();

  ~CaptureStream() {
    if (loop) {
      {
        MainloopLock lock(loop.get());
        if (stream) {
          pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
          pa_stream_set_read_callback(stream.get(), nullptr, nullptr);
          pa_stream_disconnect(stream.get());
        }
        if (context) pa_context_set_state_callback(context.get(), nullptr, nullptr);
      }
      // Joins the capture thread: from here on no callback runs.
      pa_threaded_mainloop_stop(loop.get());
    }
    stream.reset();
    context.reset();
    loop.reset();
    state.reset();  // and with it the callback's share of the buffer
  }
};

void CaptureStreamRelease::operator()(CaptureStream* stream) const { delete stream; }

Microphone::~Microphone() {
  stream.reset();
  capture_buffer.reset();
  resampler.reset();
  pending = {};
  resampled = {};
}

std::size_t chunk_frames_for(std::uint32_t rate) { return std::max<std::size_t>(rate / 50, 64); }

const char* lost_microphone_text(int pa_error) {
  switch (pa_error) {
    case PA_ERR_KILLED:               // the source was removed (unplugged, module unloaded)
    case PA_ERR_NOENTITY:
    case PA_ERR_CONNECTIONTERMINATED:  // the sound server went away, and its sources with it
      return kNoMicrophone;
    default:
      return kCannotOpen;
  }
}

std::optional<MicFailure> capture_failure(const Microphone& mic) {
  if (!mic.stream) return std::nullopt;
  const int error = mic.stream->state->failure.load();
  if (error == 0) return std::nullopt;
  return MicFailure{lost_microphone_text(error)};
}

namespace {

struct TimerRelease {
  pa_mainloop_api* api;
  pa_time_event* event;
  ~TimerRelease() {
    if (event) api->time_free(event);
  }
};

Deliver callback_for(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32LE: return &deliver<float, on_samples_f32>;
    case PA_SAMPLE_S16LE: return &deliver<std::int16_t, on_samples_i16>;
    case PA_SAMPLE_S32LE: return &deliver<std::int32_t, on_samples_i32>;
    default: return nullptr;
  }
}

bool context_settled(pa_context* context) {
  pa_context_state_t s = pa_context_get_state(context);
  return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
}

}  // namespace

std::variant<Microphone, MicFailure> open_microphone() {
  auto capture = std::unique_ptr<CaptureStream, CaptureStreamRelease>(new CaptureStream());
  capture->loop.reset(pa_threaded_mainloop_new());
  if (!capture->loop) return MicFailure{kCannotOpen};
  pa_threaded_mainloop* loop = capture->loop.get();
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);

  Opening opening;
  opening.loop = loop;
  std::uint32_t rate = 0;
  std::size_t frame_width = 1;
  std::string device_name;
  auto buffer = std::make_shared<CaptureBuffer>();
  {
    MainloopLock lock(loop);
    capture->context.reset(pa_context_new(api, "Lumenscrivet"));
    if (!capture->context) return MicFailure{kCannotOpen};
    pa_context* context = capture->context.get();
    pa_context_set_state_callback(context, on_context_state, &opening);
    // Never start a server of our own: no server means no microphone.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      return MicFailure{kNoMicrophone};
    }
    if (pa_threaded_mainloop_start(loop) < 0) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      return MicFailure{kCannotOpen};
    }
    // Every wait below ends at the latest when this timer fires.
    TimerRelease timer{api, pa_context_rttime_new(context, pa_rtclock_now() + kOpenTimeout, on_timeout, &opening)};
    auto fail = [&](const char* text) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      return MicFailure{text};
    };

    while (!context_settled(context) && !opening.timed_out) pa_threaded_mainloop_wait(loop);
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return fail(kNoMicrophone);

    OperationHandle info_op(pa_context_get_source_info_by_name(context, "@DEFAULT_SOURCE@", on_source_info, &opening));
    if (!info_op) return fail(kCannotOpen);
    while (!opening.info_done && !opening.timed_out && pa_context_get_state(context) == PA_CONTEXT_READY) {
      pa_threaded_mainloop_wait(loop);
    }
    if (!opening.info_done) {
      pa_operation_cancel(info_op.get());
      return fail(opening.timed_out ? kCannotOpen : kNoMicrophone);
    }
    if (!opening.info_found) {
      // A server without any source answers "No such entity" for the default one.
      return fail(pa_context_errno(context) == PA_ERR_NOENTITY ? kNoMicrophone : kCannotOpen);
    }
    if (!pa_sample_spec_valid(&opening.spec)) return fail(kCannotOpen);

    rate = opening.spec.rate;
    frame_width = std::max<std::size_t>(opening.spec.channels, 1);
    device_name = !opening.description.empty() ? opening.description : opening.source_name;
    Deliver on_data = callback_for(opening.spec.format);
    if (!on_data) return fail(kFormatUnsupported);

    StreamState& state = *capture->state;
    state.loop = loop;
    state.callback = CallbackState{buffer, frame_width};
    state.on_data = on_data;
    // The stream takes the source's own format, rate and channel map, so the server converts nothing.
    capture->stream.reset(pa_stream_new(context, "Lumenscrivet microphone", &opening.spec,
                                        pa_channel_map_valid(&opening.map) ? &opening.map : nullptr));
    if (!capture->stream) return fail(kCannotOpen);
    pa_stream* stream = capture->stream.get();
    pa_stream_set_state_callback(stream, on_stream_state, &state);
    pa_stream_set_read_callback(stream, on_stream_read, &state);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &opening.spec));
    // Stay on this device: a capture that silently moved elsewhere would listen to the wrong microphone.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, opening.source_name.c_str(), &attr, flags) < 0) return fail(kCannotOpen);
    while (!state.ready && !state.ended && !opening.timed_out) pa_threaded_mainloop_wait(loop);
    if (!state.ready) return fail(kCannotStart);
    // From here the context's state is followed through the stream's; the opener's stack goes away.
    pa_context_set_state_callback(context, nullptr, nullptr);
  }

  Microphone mic;
  mic.stream = std::move(capture);
  mic.capture_buffer = std::move(buffer);
  mic.chunk_frames = chunk_frames_for(rate);
  if (rate == static_cast<std::uint32_t>(kTargetRate)) {
    mic.resampled.assign(1, {});
  } else {
    mic.resampler = Resampler::create(rate, mic.chunk_frames);
    if (!mic.resampler) return MicFailure{kRateUnsupported};  // releases the started stream first
    mic.resampled.assign(1, std::vector<float>(mic.resampler->output_frames(), 0.0f));
  }
  log::info(log::kMic, "microphone {}: {} Hz, {} channels", device_name.empty() ? "unknown" : device_name, rate,
            frame_width);
  return mic;
}

std::vector<float> convert_to_16k(Microphone& mic, std::vector<float> taken) {
  if (!mic.resampler) return taken;
  mic.pending.insert(mic.pending.end(), taken.begin(), taken.end());
  taken = {};
  std::vector<float> out;
  std::size_t used = 0;
  while (mic.pending.size() - used >= mic.chunk_frames) {
    // A refused chunk is dropped without output, like any other chunk once offered.
    (void)mic.resampler->process(std::span<const float>(mic.pending.data() + used, mic.chunk_frames),
                                 mic.resampled[0], out);
    used += mic.chunk_frames;
  }
  mic.pending.erase(mic.pending.begin(), mic.pending.begin() + static_cast<std::ptrdiff_t>(used));
  return out;
}

}  // namespace lumen::mic
