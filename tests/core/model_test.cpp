/*
 * Exercises model loading from raw text up to a finished encoder run. The JSON parsers get strings
 * directly, then file reading and whole-folder loading work on generated model folders, and at the
 * end the encoder runs on a loaded model. Parsers, loader and encoder run return a variant of a
 * value or an AppError, so a test asserts which alternative it holds before unpacking it. Tests
 * that damage a folder do so on a copy from copy_model, which leaves the shared fixtures intact
 * for the other tests.
 */
#include "core/asr/model.h"

#include <gtest/gtest.h>

#include "core/asr/encoder_onnx.h"
#include "core/asr/ort.h"
#include "test_paths.h"

namespace lumen::core {
namespace {

namespace fs = std::filesystem;

// Can be called on either outcome, since get_if gives null when the variant holds a value. That
// lets it serve both as the message of a failed assertion and as the text searched for a refusal:
// a parse that wrongly succeeds gives "(no error)", in which the expected words are not found.
template <typename T>
std::string error_of(const std::variant<T, AppError>& result) {
  if (const auto* failed = std::get_if<AppError>(&result)) return failed->debug();
  return "(no error)";
}

// The rows of fb have two, zero and one values, so a parse that demanded equal row lengths would
// fail here. The short_window case below searches for the window list by its exact spelling, so a
// change of spacing or values here must be made there too.
const char* const kMel = R"({"n_fft": 8, "win_length": 4, "hop_length": 2, "preemph": 0.97, "log_guard": 1e-6,
  "std_eps": 1e-5, "n_mels": 2, "window": [1, 0.5, 0.5, 1], "fb": [[1, 2], [], [0.5]]})";

TEST(ModelJson, MelConfigObjectAndArrayFormsAgree) {
  auto object = parse_mel_config(kMel);
  ASSERT_TRUE(std::holds_alternative<MelConfig>(object)) << error_of(object);
  const MelConfig& c = std::get<MelConfig>(object);
  EXPECT_EQ(c.n_fft, 8u);
  EXPECT_EQ(c.window, (std::vector<double>{1.0, 0.5, 0.5, 1.0}));
  EXPECT_EQ(c.fb.size(), 3u);
  // The array form has no names, so position decides: n_fft, win_length, hop_length, preemph,
  // log_guard, std_eps, n_mels, window, fb. The space in front and the line ending and tab behind
  // show that whitespace around the value is accepted.
  auto array = parse_mel_config(" [8, 4, 2, 0.97, 1e-6, 1e-5, 2, [1, 0.5, 0.5, 1], [[1, 2], [], [0.5]]]\r\n\t");
  ASSERT_TRUE(std::holds_alternative<MelConfig>(array)) << error_of(array);
  EXPECT_EQ(std::get<MelConfig>(array), c);
  // Any order, unknown keys skipped (their values still well-formed), integers as floats.
  auto shuffled = parse_mel_config(R"({"comment": {"any": [1, null]}, "fb": [], "window": [], "n_mels": 0,
    "std_eps": 0, "log_guard": 0, "preemph": 1, "hop_length": 1, "win_length": 0, "n_fft": 512})");
  ASSERT_TRUE(std::holds_alternative<MelConfig>(shuffled)) << error_of(shuffled);
  EXPECT_EQ(std::get<MelConfig>(shuffled).preemph, 1.0);
  EXPECT_EQ(std::get<MelConfig>(shuffled).n_fft, 512u);
}

TEST(ModelJson, RefusalsNameTheProgramsOwnWords) {
  // Each pair is an input and a part of the expected message. The first array has only eight
  // elements because the last one, fb, is left out. A number with a point or an exponent counts as
  // floating point even when its value is whole, so 512.0 and 5e2 are refused where a u64 is
  // wanted.
  const std::pair<std::string, std::string> mel_cases[] = {
      {"[8, 4, 2, 0.97, 1e-6, 1e-5, 2, [1]]", "invalid length 8, expected struct MelConfig with 9 elements"},
      {"[8, 4, 2, 0.97, 1e-6, 1e-5, 2, [], [], 5]", "trailing characters"},
      {R"({"n_fft": 8, "win_length": 4, "preemph": 0, "log_guard": 0, "std_eps": 0, "window": [], "fb": []})",
       "missing field `hop_length`"},
      {R"({"n_fft": 8, "n_fft": 8})", "duplicate field `n_fft`"},
      {"\"features\"", "invalid type: string \"features\", expected struct MelConfig"},
      {"512", "expected struct MelConfig"},
      {"[512.0, 4, 2, 0, 0, 0, 2, [], []]", "invalid type: floating point `512.0`, expected u64"},
      {"[5e2, 4, 2, 0, 0, 0, 2, [], []]", "expected u64"},
      {"[-8, 4, 2, 0, 0, 0, 2, [], []]", "invalid value: integer `-8`, expected u64"},
      {"[8, 4, 2, \"x\", 0, 0, 2, [], []]", "expected f64"},
      {"[8, 4, 2, 0, 0, 0, 2, [1, true], []]", "expected f64"},
      {"[8, 4, 2, 0, 0, 0, 2, [], [1]]", "expected a sequence"},
      {"[8, 4, 2, 0, 0, 0, 2, [], [],]", ""},           // trailing comma
      {"[8, 4, 2, 0, 0, 0, 2, [], []] // c", ""},        // comment
      {"\xEF\xBB\xBF[8, 4, 2, 0, 0, 0, 2, [], []]", ""},  // byte-order mark
  };
  for (const auto& [text, message] : mel_cases) {
    auto parsed = parse_mel_config(text);
    ASSERT_TRUE(std::holds_alternative<AppError>(parsed)) << text;
    const AppError& error = std::get<AppError>(parsed);
    EXPECT_EQ(error.kind(), AppError::Kind::Invalid) << text;
    // A search rather than a comparison, because the position follows the message. An empty
    // expected message is found in any text, so those cases check only the kind and that a
    // position is given.
    EXPECT_NE(error.text().find(message), std::string::npos) << error.text();
    EXPECT_NE(error.text().find(" at line "), std::string::npos) << error.text();
  }
  EXPECT_EQ(std::get<AppError>(parse_mel_config("\n[1]")).text(),
            "invalid length 1, expected struct MelConfig with 9 elements at line 2 column 3");
}

TEST(ModelJson, MetaAndVocab) {
  // Array order is blank, durations, max_symbols, pred_layers, pred_hidden. The object below gives
  // the same values in another order and must compare equal.
  auto meta = parse_meta("[3, [0, 1, 2], 5, 1, 4]");
  ASSERT_TRUE(std::holds_alternative<Meta>(meta)) << error_of(meta);
  EXPECT_EQ(std::get<Meta>(meta), (Meta{3, {0, 1, 2}, 5, 1, 4}));
  auto object = parse_meta(R"({"pred_hidden": 4, "note": "x", "pred_layers": 1, "max_symbols": 5,
                               "durations": [0, 1, 2], "blank": 3})");
  ASSERT_TRUE(std::holds_alternative<Meta>(object)) << error_of(object);
  EXPECT_EQ(std::get<Meta>(object), std::get<Meta>(meta));
  EXPECT_NE(error_of(parse_meta("[3, [0], 5, 1]")).find("struct Meta with 5 elements"), std::string::npos);
  EXPECT_NE(error_of(parse_meta("null")).find("expected struct Meta"), std::string::npos);
  EXPECT_NE(error_of(parse_meta("[3, [0, -1], 5, 1, 4]")).find("expected u64"), std::string::npos);

  // In a raw literal the escape reaches the parser as six characters, while the expected value
  // below has it already turned into UTF-8 by the compiler. Equality therefore shows that the
  // parser decodes it, and that an empty entry is kept.
  auto vocab = parse_vocab(R"(["\u2581the", "s", ""])");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(vocab));
  EXPECT_EQ(std::get<std::vector<std::string>>(vocab), (std::vector<std::string>{"\u2581the", "s", ""}));
  EXPECT_TRUE(std::get<std::vector<std::string>>(parse_vocab("[]")).empty());
  for (const char* bad : {R"({"a": "b"})", R"(["a", 1])", "\"a\""}) {
    auto parsed = parse_vocab(bad);
    ASSERT_TRUE(std::holds_alternative<AppError>(parsed)) << bad;
    EXPECT_EQ(std::get<AppError>(parsed).kind(), AppError::Kind::Invalid);
  }
}

TEST(ModelFiles, ReadModelFileKeepsEveryByteAndRefusesWhatIsNotText) {
  const fs::path dir = testing::copy_model("cats", "read");
  testing::spit(dir / "bom.json", "\xEF\xBB\xBF[]");
  auto bom = read_model_file(dir, "bom.json");
  ASSERT_TRUE(std::holds_alternative<std::string>(bom));
  EXPECT_EQ(std::get<std::string>(bom), "\xEF\xBB\xBF[]");
  // In UTF-8 the byte E9 opens a three-byte sequence, and a quotation mark cannot continue it, so
  // the file is not valid text.
  testing::spit(dir / "latin1.json", "[\"caf\xE9\"]");
  fs::create_directory(dir / "folder.json");
  // Bad encoding, an absent file and a directory give the same error, so the message alone does
  // not tell them apart.
  for (const char* name : {"latin1.json", "absent.json", "folder.json"}) {
    auto read = read_model_file(dir, name);
    ASSERT_TRUE(std::holds_alternative<AppError>(read)) << name;
    EXPECT_EQ(std::get<AppError>(read), AppError::speech(std::string("The speech model is missing ") + name + "."));
  }
}

TEST(ModelLoader, LoadsAGeneratedFolder) {
  auto model = load_asr_model(testing::model("cats"));
  ASSERT_TRUE(std::holds_alternative<AsrModel>(model)) << error_of(model);
  const AsrModel& m = std::get<AsrModel>(model);
  EXPECT_EQ(m.front_end.mel_config().n_mels, 128u);
  // The first value, 3, is the index of "<blank>" in the vocabulary checked next.
  EXPECT_EQ(m.meta, (Meta{3, {0, 1, 2}, 3, 1, 4}));
  EXPECT_EQ(m.vocab, (std::vector<std::string>{"\u2581the", "\u2581cat", "s", "<blank>"}));
  EXPECT_EQ(m.encoder.input_names(), (std::vector<std::string>{"features", "length"}));
  EXPECT_EQ(m.encoder.input_types(),
            (std::vector{ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64}));
  EXPECT_EQ(m.encoder.output_names(), (std::vector<std::string>{"enc_proj", "enc_len"}));
  EXPECT_EQ(m.pred.output_names(), (std::vector<std::string>{"g", "h_out", "c_out"}));
  EXPECT_EQ(m.joint.output_names(), (std::vector<std::string>{"logits"}));

  // A second load creates new sessions on the same environment.
  auto again = load_asr_model(testing::model("cats"));
  ASSERT_TRUE(std::holds_alternative<AsrModel>(again)) << error_of(again);
  EXPECT_EQ(ort::environments_created(), 1u);
}

TEST(ModelLoader, EachBrokenFileGivesItsError) {
  // The field bend is a plain function pointer, so the lambdas in the table cannot capture and get
  // the folder as their argument.
  struct Case {
    const char* name;
    void (*bend)(const fs::path&);
    AppError::Kind kind;
    const char* reason;  // exact, or the start when it ends with ": "
  };
  // The first case removes two files and expects features.json to be named, which fixes that it is
  // reported ahead of the encoder. In short_meta the closing bracket is the fourteenth character,
  // hence column 14.
  const Case cases[] = {
      {"no_features", [](const fs::path& d) { fs::remove(d / "features.json"); fs::remove(d / "encoder.onnx"); },
       AppError::Kind::Speech, "The speech model is missing features.json."},
      {"latin1_features", [](const fs::path& d) { testing::spit(d / "features.json", "{\"n\xE9\": 1}"); },
       AppError::Kind::Speech, "The speech model is missing features.json."},
      {"bom_features",
       [](const fs::path& d) { testing::spit(d / "features.json", "\xEF\xBB\xBF" + testing::slurp(d / "features.json")); },
       AppError::Kind::Invalid, "expected value at line 1 column 1"},
      {"short_window",
       [](const fs::path& d) {
         std::string text = kMel;
         // The 16 is the length of the list being replaced. The win_length stays 4 while three
         // values remain, so the text is still well-formed JSON and only the length check can
         // refuse it.
         text.replace(text.find("[1, 0.5, 0.5, 1]"), 16, "[1, 0.5, 0.5]");
         testing::spit(d / "features.json", text);
       },
       AppError::Kind::Invalid, "window has 3 values, expected win_length 4"},
      {"no_pred", [](const fs::path& d) { fs::remove(d / "pred.onnx"); },
       AppError::Kind::Speech, "The speech model is missing pred.onnx."},
      {"joint_folder", [](const fs::path& d) { fs::remove(d / "joint.onnx"); fs::create_directory(d / "joint.onnx"); },
       AppError::Kind::Speech, "The speech model is missing joint.onnx."},
      {"encoder_text", [](const fs::path& d) { testing::spit(d / "encoder.onnx", "not a model at all"); },
       AppError::Kind::Speech, "Speech recognition failed: "},
      {"no_meta", [](const fs::path& d) { fs::remove(d / "meta.json"); },
       AppError::Kind::Speech, "The speech model is missing meta.json."},
      {"short_meta", [](const fs::path& d) { testing::spit(d / "meta.json", "[3, [0], 5, 1]"); },
       AppError::Kind::Invalid, "invalid length 4, expected struct Meta with 5 elements at line 1 column 14"},
      {"no_vocab", [](const fs::path& d) { fs::remove(d / "vocab.json"); },
       AppError::Kind::Speech, "The speech model is missing vocab.json."},
      {"vocab_object", [](const fs::path& d) { testing::spit(d / "vocab.json", "{}"); },
       AppError::Kind::Invalid, "invalid type: map, expected a sequence at line 1 column 2"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next.
    const fs::path dir = testing::copy_model("cats", c.name);
    c.bend(dir);
    auto model = load_asr_model(dir);
    ASSERT_TRUE(std::holds_alternative<AppError>(model)) << c.name;
    const AppError& error = std::get<AppError>(model);
    EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.debug();
    // The reason decides the comparison. One ending in ": " is a prefix that more text must
    // follow; a JSON refusal has to end with it, so words may stand in front; the window and
    // missing-file messages must match whole.
    const std::string reason = c.reason;
    if (reason.ends_with(": ")) {
      EXPECT_TRUE(error.text().starts_with(reason) && error.text().size() > reason.size()) << error.debug();
    } else if (c.kind == AppError::Kind::Invalid && !reason.starts_with("window")) {
      EXPECT_TRUE(error.text().ends_with(reason)) << c.name << ": " << error.text();
    } else {
      EXPECT_EQ(error.text(), reason) << c.name;
    }
    fs::remove_all(dir);
  }
}

TEST(ModelLoader, SmallVocabularyAndNoCrossChecks) {
  const fs::path dir = testing::copy_model("cats", "small_vocab");
  testing::spit(dir / "vocab.json", "[\"a\"]");                // fewer entries than blank + 1
  testing::spit(dir / "meta.json", "[3, [7], 0, 9, 9]");       // durations and state shape unchecked
  auto model = load_asr_model(dir);
  // The load succeeds although the metadata gives 9 layers of 9 units where this folder's own has
  // 1 and 4, and allows 0 symbols.
  ASSERT_TRUE(std::holds_alternative<AsrModel>(model)) << error_of(model);
  fs::remove_all(dir);
}

TEST(OrtEnvironment, LogLevelFromOrtLog) {
  EXPECT_EQ(ort::log_level_from(nullptr), ORT_LOGGING_LEVEL_ERROR);
  EXPECT_EQ(ort::log_level_from("verbose"), ORT_LOGGING_LEVEL_VERBOSE);
  EXPECT_EQ(ort::log_level_from("info"), ORT_LOGGING_LEVEL_INFO);
  EXPECT_EQ(ort::log_level_from("warning"), ORT_LOGGING_LEVEL_WARNING);
  EXPECT_EQ(ort::log_level_from("fatal"), ORT_LOGGING_LEVEL_FATAL);
  // Names match exactly, with regard to case, and an unknown one falls back to the error level
  // just as null does.
  for (const char* other : {"Info", "debug", "", "error ", "WARNING"}) {
    EXPECT_EQ(ort::log_level_from(other), ORT_LOGGING_LEVEL_ERROR) << other;
  }
}

TEST(Encoder, RunsOnTheFeatureMatrixAndCopiesItsOutput) {
  auto model = load_asr_model(testing::model("cats"));  // its encoder echoes the features, transposed
  ASSERT_TRUE(std::holds_alternative<AsrModel>(model)) << error_of(model);
  const AsrModel& m = std::get<AsrModel>(model);
  const std::size_t n_mels = 128, frames = 7;
  // One row for each mel band with frames + 1 columns, here 128 rows of 8, or 1,024 values.
  std::vector<float> features(n_mels * (frames + 1));
  // Halves of small integers are exact in a float and differ from each other, so a misplaced value
  // shows up in an exact comparison.
  for (std::size_t i = 0; i < features.size(); ++i) features[i] = float(i) * 0.5f;
  auto run = run_encoder(m.encoder, features, n_mels, frames);
  ASSERT_TRUE(std::holds_alternative<EncoderOutput>(run)) << error_of(run);
  const EncoderOutput& out = std::get<EncoderOutput>(run);
  EXPECT_EQ(out.width, n_mels);
  EXPECT_EQ(out.frames, frames);  // `length` carried T, not T + 1
  ASSERT_EQ(out.data.size(), features.size());
  for (std::size_t t = 0; t <= frames; ++t) {
    // Output is stored frame by frame, input band by band. For t = 2 and r = 3, output 2 * 128 + 3
    // = 259 must equal input 3 * 8 + 2 = 26, which is 13.0.
    for (std::size_t r = 0; r < n_mels; ++r) ASSERT_EQ(out.data[t * n_mels + r], features[r * (frames + 1) + t]);
  }

  // A matrix that does not fit its stated shape is refused before the run.
  auto wrong = run_encoder(m.encoder, std::span<const float>(features).first(10), n_mels, frames);
  // Ten values were passed where the stated shape needs 1,024.
  ASSERT_TRUE(std::holds_alternative<AppError>(wrong));
  EXPECT_TRUE(std::get<AppError>(wrong).text().starts_with("Speech recognition failed: "));

  auto bad = load_asr_model(testing::model("bad_encoder"));
  // This model loads without error, so its fault can appear only when it is run.
  ASSERT_TRUE(std::holds_alternative<AsrModel>(bad)) << error_of(bad);
  // The features have the right size here, so the size check passes and the error comes from the
  // run itself, returned as a value like the other failures.
  auto failed = run_encoder(std::get<AsrModel>(bad).encoder, features, n_mels, frames);
  ASSERT_TRUE(std::holds_alternative<AppError>(failed));
  EXPECT_EQ(std::get<AppError>(failed).kind(), AppError::Kind::Speech);
  EXPECT_TRUE(std::get<AppError>(failed).text().starts_with("Speech recognition failed: ")) << error_of(failed);
}

}  // namespace
}  // namespace lumen::core
