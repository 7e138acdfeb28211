/*
 * Turns a model folder into an AsrModel. JSON files are read whole, checked as UTF-8, parsed into
 * a node tree and converted value by value, while the network files go straight to
 * ort::load_session. load_asr_model runs the steps in sequence and returns the first AppError; the
 * parts loaded by then are released by their owners. The parsers take text instead of a path, so
 * they can be used without a folder.
 */
#include "core/asr/model.h"

#include <fmt/format.h>

#include <cstdio>

#include "common/json_reader.h"
#include "common/unique_handle.h"

namespace lumen::core {

namespace {

// Closes the stream on each way out of read_model_file. The result of fclose is dropped, as the
// file was opened for reading.
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Decodes each sequence to its code point, then rejects stray continuation bytes, overlong forms,
// surrogates, values above 0x10FFFF and a sequence cut off by the end of the text. Empty text
// passes.
bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    char32_t value = 0;
    // The smallest value that needs this sequence length; a lower one is overlong. C0 80 decodes
    // to 0, which is below 0x80, and fails.
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, value = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, value = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, value = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The lead byte and its extra bytes must fit in what is left, or the loop below would read
    // past the end. With 2 bytes left and extra = 2 the text is cut short. The subtraction cannot
    // wrap, since i < n here.
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      value = (value << 6) | (s[i + k] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// ort::load_session words its own error for an absent network file the same way, so a change of
// text belongs in both places.
AppError missing(std::string_view file_name) {
  return AppError::speech(fmt::format("The speech model is missing {}.", file_name));
}

// The value of one JSON text, or the reader's error.
std::variant<json::Node, AppError> parse_text(std::string_view text) {
  json::Parsed parsed = json::parse(text);
  if (!parsed.value) return AppError::from_json(parsed.error);
  return std::move(*parsed.value);
}

// Converts a JSON array by calling read on each item. The first item that yields no value ends the
// loop, and what was read before it is discarded; read has to fill error in that case. An empty
// array gives an empty vector. Since the reader is a parameter, arrays can nest: fb is read with
// read_f64_array as its item reader.
template <typename T, typename Read>
std::optional<std::vector<T>> read_array(const json::Node& node, JsonError& error, Read read) {
  if (node.type != json::Node::Type::Array) {
    error = json::invalid_type(node, "a sequence");
    return std::nullopt;
  }
  std::vector<T> values;
  values.reserve(node.items.size());
  for (const json::Node& item : node.items) {
    auto value = read(item, error);
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
  }
  return values;
}

std::optional<std::vector<double>> read_f64_array(const json::Node& node, JsonError& error) {
  return read_array<double>(node, error, json::read_f64);
}

std::optional<std::vector<std::uint64_t>> read_u64_array(const json::Node& node, JsonError& error) {
  return read_array<std::uint64_t>(node, error, json::read_u64);
}

}  // namespace

std::variant<std::string, AppError> read_model_file(const std::filesystem::path& folder, std::string_view file_name) {
  const std::filesystem::path path = folder / file_name;
  UniqueHandle<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return missing(file_name);
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    // A short read means the end of the file or an error, and ferror below tells them apart. A
    // file of exactly 65536 bytes takes a second read, which returns 0.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return missing(file_name);  // a folder of that name fails here
  if (!valid_utf8(text)) return missing(file_name);
  return text;
}

// Values are converted in the order of kFields, so of several bad ones the first in that order is
// reported. Whether they fit together, such as the window size against win_length, is checked
// later by MelFrontEnd::create.
std::variant<MelConfig, AppError> parse_mel_config(std::string_view text) {
  auto parsed = parse_text(text);
  if (auto* failed = std::get_if<AppError>(&parsed)) return std::move(*failed);
  const json::Node& node = std::get<json::Node>(parsed);
  // The code below takes the values by position in this table: v[3] is preemph. Adding or moving a
  // key means changing the indexes with it.
  static constexpr json::Field kFields[] = {{"n_fft"},    {"win_length"}, {"hop_length"},
                                            {"preemph"},  {"log_guard"},  {"std_eps"},
                                            {"n_mels"},   {"window"},     {"fb"}};
  const json::StructFields fields = json::read_struct(node, "MelConfig", kFields);
  if (fields.error) return AppError::from_json(*fields.error);
  const auto& v = fields.values;

  JsonError error;
  MelConfig config;
  // Captures error by reference, so it reports what the reader that has just failed left there.
  auto fail = [&] { return AppError::from_json(error); };
  if (auto x = json::read_u64(*v[0], error)) config.n_fft = *x; else return fail();
  if (auto x = json::read_u64(*v[1], error)) config.win_length = *x; else return fail();
  if (auto x = json::read_u64(*v[2], error)) config.hop_length = *x; else return fail();
  if (auto x = json::read_f64(*v[3], error)) config.preemph = *x; else return fail();
  if (auto x = json::read_f64(*v[4], error)) config.log_guard = *x; else return fail();
  if (auto x = json::read_f64(*v[5], error)) config.std_eps = *x; else return fail();
  if (auto x = json::read_u64(*v[6], error)) config.n_mels = *x; else return fail();
  if (auto x = read_f64_array(*v[7], error)) config.window = std::move(*x); else return fail();
  if (auto x = read_array<std::vector<double>>(*v[8], error, read_f64_array)) config.fb = std::move(*x);
  else return fail();
  return config;
}

// Uses the same positional table as parse_mel_config. The numbers are not compared with the
// vocabulary or the networks here.
std::variant<Meta, AppError> parse_meta(std::string_view text) {
  auto parsed = parse_text(text);
  if (auto* failed = std::get_if<AppError>(&parsed)) return std::move(*failed);
  const json::Node& node = std::get<json::Node>(parsed);
  static constexpr json::Field kFields[] = {
      {"blank"}, {"durations"}, {"max_symbols"}, {"pred_layers"}, {"pred_hidden"}};
  const json::StructFields fields = json::read_struct(node, "Meta", kFields);
  if (fields.error) return AppError::from_json(*fields.error);
  const auto& v = fields.values;

  JsonError error;
  Meta meta;
  auto fail = [&] { return AppError::from_json(error); };
  if (auto x = json::read_u64(*v[0], error)) meta.blank = *x; else return fail();
  if (auto x = read_u64_array(*v[1], error)) meta.durations = std::move(*x); else return fail();
  if (auto x = json::read_u64(*v[2], error)) meta.max_symbols = *x; else return fail();
  if (auto x = json::read_u64(*v[3], error)) meta.pred_layers = *x; else return fail();
  if (auto x = json::read_u64(*v[4], error)) meta.pred_hidden = *x; else return fail();
  return meta;
}

// The top level of the text is an array of strings. Order and duplicates are kept, so a position
// in the vector is the index in the file.
std::variant<std::vector<std::string>, AppError> parse_vocab(std::string_view text) {
  auto parsed = parse_text(text);
  if (auto* failed = std::get_if<AppError>(&parsed)) return std::move(*failed);
  JsonError error;
  auto vocab = read_array<std::string>(std::get<json::Node>(parsed), error, json::read_string);
  if (!vocab) return AppError::from_json(error);
  return std::move(*vocab);
}

std::variant<AsrModel, AppError> load_asr_model(const std::filesystem::path& folder) {
  // The optional lets the front end outlive the block below, while the parsed configuration ends
  // with it. This part comes first, so a bad configuration fails before a network is loaded.
  std::optional<MelFrontEnd> front_end;
  {
    auto text = read_model_file(folder, "features.json");
    if (auto* failed = std::get_if<AppError>(&text)) return std::move(*failed);
    auto config = parse_mel_config(std::get<std::string>(text));
    if (auto* failed = std::get_if<AppError>(&config)) return std::move(*failed);
    text = std::string();  // the text goes before the networks load
    auto built = MelFrontEnd::create(std::move(std::get<MelConfig>(config)));
    if (auto* failed = std::get_if<AppError>(&built)) return std::move(*failed);
    front_end.emplace(std::move(std::get<MelFrontEnd>(built)));
  }
  auto encoder = ort::load_session(folder, "encoder.onnx");
  if (auto* failed = std::get_if<AppError>(&encoder)) return std::move(*failed);
  auto pred = ort::load_session(folder, "pred.onnx");
  if (auto* failed = std::get_if<AppError>(&pred)) return std::move(*failed);
  auto joint = ort::load_session(folder, "joint.onnx");
  if (auto* failed = std::get_if<AppError>(&joint)) return std::move(*failed);

  auto meta_text = read_model_file(folder, "meta.json");
  if (auto* failed = std::get_if<AppError>(&meta_text)) return std::move(*failed);
  auto meta = parse_meta(std::get<std::string>(meta_text));
  if (auto* failed = std::get_if<AppError>(&meta)) return std::move(*failed);
  auto vocab_text = read_model_file(folder, "vocab.json");
  if (auto* failed = std::get_if<AppError>(&vocab_text)) return std::move(*failed);
  auto vocab = parse_vocab(std::get<std::string>(vocab_text));
  if (auto* failed = std::get_if<AppError>(&vocab)) return std::move(*failed);

  // Each variant has been tested above, so std::get finds its value. Everything is moved, which
  // passes the session handles on to the model without loading or copying them again.
  return AsrModel(std::move(*front_end), std::move(std::get<ort::Session>(encoder)),
                  std::move(std::get<ort::Session>(pred)), std::move(std::get<ort::Session>(joint)),
                  std::move(std::get<Meta>(meta)), std::move(std::get<std::vector<std::string>>(vocab)));
}

}  // namespace lumen::core
