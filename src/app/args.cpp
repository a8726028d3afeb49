#include "app/args.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qc {
namespace {

constexpr std::string_view kCommandName = "quillcut";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kAbout =
    "Split comic pages into panels and repack them so they are readable on an e-reader without "
    "zooming";
constexpr int kUsageErrorStatus = 2;
// Suggest a known option for an unknown one when they are at least this similar (Jaro similarity).
constexpr double kSuggestionSimilarity = 0.7;

enum class Kind { Path, Text, Switch, Float, Unsigned, Format };

struct FormatValue {
  OutputFormat format;
  std::string_view name;
  std::string_view help;
};
constexpr std::array<FormatValue, 3> kFormats = {{
    {OutputFormat::Pdf, "pdf", "PDF sized to the e-reader screen (copy over USB; works on every e-reader)"},
    {OutputFormat::Cbz, "cbz", "Comic book zip of JPEG pages (for comic reader apps)"},
    {OutputFormat::Images, "images", "A folder of JPEG pages"},
}};

constexpr uint64_t kU32Max = 4294967295u;

struct OptionDef {
  std::string_view id;
  std::string_view long_name;  // empty for the positional INPUT
  char short_name = 0;
  std::string_view value_name;
  Kind kind = Kind::Switch;
  uint64_t min = 0;
  uint64_t max = 0;
  std::string_view help;
  std::string default_text;  // empty: no default
  bool hidden = false;
  std::vector<std::string_view> companions;  // arguments that must be given with this one

  bool positional() const { return long_name.empty(); }
  bool takes_value() const { return kind != Kind::Switch; }
  // How help and errors name the argument: "--output <OUTPUT>", "--no-ocr", "[INPUT]".
  std::string display() const {
    if (positional()) return fmt::format("[{}]", value_name);
    if (!takes_value()) return fmt::format("--{}", long_name);
    return fmt::format("--{} <{}>", long_name, value_name);
  }
};

// The definition, built once per process; its default texts are made from the float values as
// the shortest text that reads back as the same float.
const std::vector<OptionDef>& definition() {
  static const std::vector<OptionDef> options = [] {
    const auto number = [](auto value) { return fmt::format("{}", value); };
    return std::vector<OptionDef>{
        {"input", "", 0, "INPUT", Kind::Path, 0, 0,
         "Comic to convert: .pdf, .cbz/.zip, .cbr/.cb7, an image, or a folder of images", "", false, {}},
        {"output", "output", 'o', "OUTPUT", Kind::Path, 0, 0,
         "Output path (default: <input>_quillcut.<ext>, next to the input)", "", false, {}},
        {"device", "device", 'd', "DEVICE", Kind::Text, 0, 0,
         "E-reader model (see --list-devices). Asked interactively when omitted", "", false, {}},
        {"list_devices", "list-devices", 0, "LIST_DEVICES", Kind::Switch, 0, 0,
         "List known e-reader models and exit", "", false, {}},
        {"width", "width", 0, "WIDTH", Kind::Unsigned, 0, kU32Max,
         "Custom screen width in pixels (with --height and --ppi instead of --device)", "", false,
         {"height", "ppi"}},
        {"height", "height", 0, "HEIGHT", Kind::Unsigned, 0, kU32Max, "", "", false, {"width", "ppi"}},
        {"ppi", "ppi", 0, "PPI", Kind::Unsigned, 0, kU32Max, "", "", false, {"width", "height"}},
        {"color", "color", 0, "COLOR", Kind::Switch, 0, 0,
         "Keep colour (default: only for colour e-readers)", "", false, {}},
        {"format", "format", 'f', "FORMAT", Kind::Format, 0, 0, "", std::string(kFormats[0].name),
         false, {}},
        {"rtl", "rtl", 0, "RTL", Kind::Switch, 0, 0, "Manga mode: read panels right to left", "",
         false, {}},
        {"readable_scale", "readable-scale", 's', "READABLE_SCALE", Kind::Float, 0, 0,
         "Minimum on-screen panel size relative to the printed comic (1.0 = print size). Higher = "
         "bigger text, fewer panels per page",
         number(0.8f), false, {}},
        {"print_height", "print-height", 0, "PRINT_HEIGHT", Kind::Float, 0, 0,
         "Height of the printed source page in inches (US comic 10.2, manga ~7.2, bande dessinée "
         "~11.7)",
         number(10.1875f), false, {}},
        {"rect_crop", "rect-crop", 0, "RECT_CROP", Kind::Switch, 0, 0,
         "Crop every panel to its bounding box, even when it isn't rectangular. By default slanted "
         "or irregular panels are cut along their exact outline",
         "", false, {}},
        {"lang", "lang", 'l', "LANG", Kind::Text, 0, 0,
         "Language of the comic's text, e.g. en, fr, de, es, ja, fa (or a Tesseract code). Asked "
         "interactively together with the e-reader model; defaults to English",
         "", false, {}},
        {"no_ocr", "no-ocr", 0, "NO_OCR", Kind::Switch, 0, 0,
         "Don't add the invisible OCR text layer used for dictionary lookup", "", false, {}},
        {"no_refine", "no-refine", 0, "NO_REFINE", Kind::Switch, 0, 0,
         "Skip the second detection round for doubtful panels", "", false, {}},
        {"rotate", "rotate", 0, "ROTATE", Kind::Switch, 0, 0,
         "Rotate wide panels to landscape when that makes them notably larger", "", false, {}},
        {"page_break", "page-break", 0, "PAGE_BREAK", Kind::Switch, 0, 0,
         "Never mix panels from different source pages on one e-reader page", "", false, {}},
        {"margin", "margin", 0, "MARGIN", Kind::Unsigned, 0, kU32Max, "Screen margin in pixels",
         number(8), false, {}},
        {"gap", "gap", 0, "GAP", Kind::Unsigned, 0, kU32Max, "Space between panels in pixels",
         number(14), false, {}},
        {"max_upscale", "max-upscale", 0, "MAX_UPSCALE", Kind::Float, 0, 0,
         "Maximum factor panels are enlarged to fill leftover page space", number(2.0f), false, {}},
        {"gamma", "gamma", 0, "GAMMA", Kind::Float, 0, 0,
         "Gamma applied to output (>1 darkens; 1.0 = unchanged). E-ink often benefits from ~1.4",
         number(1.0f), false, {}},
        {"quality", "quality", 0, "QUALITY", Kind::Unsigned, 30, 100, "JPEG quality of output pages",
         number(88), false, {}},
        {"threshold", "threshold", 0, "THRESHOLD", Kind::Unsigned, 0, 255,
         "Ink detection threshold (luma difference from the paper colour)", number(48), false, {}},
        {"split_coverage", "split-coverage", 0, "SPLIT_COVERAGE", Kind::Float, 0, 0,
         "Split panels joined by balloons along lines covered at most this fraction (0-1). Higher "
         "splits more aggressively",
         number(0.35f), false, {}},
        {"min_panel_area", "min-panel-area", 0, "MIN_PANEL_AREA", Kind::Float, 0, 0,
         "Drop detected regions smaller than this fraction of the page area", number(0.01f), false,
         {}},
        {"pdf_dpi", "pdf-dpi", 0, "PDF_DPI", Kind::Unsigned, 0, kU32Max,
         "Resolution used to rasterise PDF pages", number(300), false, {}},
        {"debug_dir", "debug-dir", 0, "DEBUG_DIR", Kind::Path, 0, 0,
         "Write each source page with the detected panels outlined into this folder", "", false, {}},
        {"progress_lines", "progress-lines", 0, "PROGRESS_LINES", Kind::Switch, 0, 0,
         "Print progress as `@@progress <stage>|<pos>|<len>` lines on stdout (for front ends)", "",
         true, {}},
    };
  }();
  return options;
}

using Value = std::variant<std::string, std::filesystem::path, bool, float, uint64_t, OutputFormat>;
using Values = std::map<std::string_view, Value>;


const OptionDef* find_long(std::string_view name) {
  for (const OptionDef& option : definition()) {
    if (!option.positional() && option.long_name == name) return &option;
  }
  return nullptr;
}

const OptionDef* find_short(char name) {
  for (const OptionDef& option : definition()) {
    if (option.short_name != 0 && option.short_name == name) return &option;
  }
  return nullptr;
}

// ---- value conversion ----

using Converted = std::expected<Value, std::string>;  // the error is the reason, for the message

Converted convert_unsigned(const OptionDef& option, std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  std::string_view digits = text;
  if (text.front() == '+' || negative) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected("invalid digit found in string");
  }
  // Decimal only: strtoll would take "0x10" or leading blanks, which the check above rules out.
  errno = 0;
  const std::string owned(text);
  const long long value = std::strtoll(owned.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    return std::unexpected(negative ? "number too small to fit in target type"
                                    : "number too large to fit in target type");
  }
  if (value < 0 || static_cast<uint64_t>(value) < option.min || static_cast<uint64_t>(value) > option.max) {
    return std::unexpected(fmt::format("{} is not in {}..={}", value, option.min, option.max));
  }
  return Value(static_cast<uint64_t>(value));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with optional sign, fraction and exponent, or inf, infinity or nan in any case.
bool is_float_text(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::string lower = to_lower_ascii(text);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  size_t i = 0;
  size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

Converted convert_float(std::string_view text) {
  if (!is_float_text(text)) return std::unexpected("invalid float literal");
  const std::string owned(text);
  return Value(std::strtof(owned.c_str(), nullptr));  // nearest float; overflow gives infinity
}

Converted convert_format(std::string_view text) {
  for (const FormatValue& value : kFormats) {
    if (value.name == text) return Value(value.format);
  }
  return std::unexpected("");
}

Converted convert(const OptionDef& option, std::string_view text) {
  switch (option.kind) {
    case Kind::Path:
      if (text.empty()) return std::unexpected("a non-empty path is required");
      return Value(std::filesystem::path(std::string(text)));
    case Kind::Text:
      if (!is_valid_utf8(text)) return std::unexpected("invalid UTF-8 was detected");
      return Value(std::string(text));
    case Kind::Unsigned:
      return convert_unsigned(option, text);
    case Kind::Float:
      return convert_float(text);
    case Kind::Format:
      return convert_format(text);
    case Kind::Switch:
      break;
  }
  return Value(true);
}

std::string possible_values() {
  std::string names;
  for (const FormatValue& value : kFormats) names += (names.empty() ? "" : ", ") + std::string(value.name);
  return names;
}

std::string invalid_value_message(const OptionDef& option, std::string_view text, const std::string& reason) {
  if (option.kind == Kind::Format) {
    return fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", to_valid_utf8(text),
                       option.display(), possible_values());
  }
  return fmt::format("invalid value '{}' for '{}': {}", to_valid_utf8(text), option.display(), reason);
}

// ---- suggestions ----

double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const size_t window = std::max(a.size(), b.size()) / 2 - (std::max(a.size(), b.size()) >= 2 ? 1 : 0);
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t from = i > window ? i - window : 0;
    const size_t to = std::min(b.size(), i + window + 1);
    for (size_t j = from; j < to; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  size_t transpositions = 0;
  for (size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

// The known long option most like `name`, when it is like enough.
std::optional<std::string_view> similar_option(std::string_view name) {
  std::optional<std::string_view> best;
  double best_score = kSuggestionSimilarity;
  auto consider = [&](std::string_view candidate) {
    const double score = jaro_similarity(name, candidate);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  };
  for (const OptionDef& option : definition()) {
    if (!option.positional() && !option.hidden) consider(option.long_name);
  }
  consider("help");
  consider("version");
  return best;
}

// ---- help and usage ----

std::string usage_line(std::string_view program) { return fmt::format("{} [OPTIONS] [INPUT]", program); }

std::string option_names(const OptionDef& option) {
  const std::string shorts = option.short_name ? fmt::format("-{}, ", option.short_name) : "    ";
  if (!option.takes_value()) return fmt::format("{}--{}", shorts, option.long_name);
  return fmt::format("{}--{} <{}>", shorts, option.long_name, option.value_name);
}

struct HelpEntry {
  std::string names;
  std::string help;
  std::string default_text;
  bool formats = false;
};

std::vector<HelpEntry> help_entries(bool long_help) {
  std::vector<HelpEntry> entries;
  for (const OptionDef& option : definition()) {
    if (option.positional() || option.hidden) continue;
    entries.push_back({option_names(option), std::string(option.help), option.default_text,
                       option.kind == Kind::Format});
  }
  entries.push_back({"-h, --help",
                     long_help ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')",
                     "", false});
  entries.push_back({"-V, --version", "Print version", "", false});
  return entries;
}

std::string short_entry(const HelpEntry& entry, size_t column) {
  std::string text = entry.help;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (!entry.default_text.empty()) add(fmt::format("[default: {}]", entry.default_text));
  if (entry.formats) add(fmt::format("[possible values: {}]", possible_values()));
  if (text.empty()) return fmt::format("  {}\n", entry.names);
  return fmt::format("  {:<{}}  {}\n", entry.names, column, text);
}

constexpr std::string_view kLongIndent = "          ";

std::string long_entry(const HelpEntry& entry) {
  std::vector<std::string> paragraphs;
  if (!entry.help.empty()) paragraphs.push_back(entry.help);
  if (!entry.default_text.empty()) paragraphs.push_back(fmt::format("[default: {}]", entry.default_text));
  if (entry.formats) {
    size_t width = 0;
    for (const FormatValue& value : kFormats) width = std::max(width, value.name.size() + 1);
    std::string list = "Possible values:";
    for (const FormatValue& value : kFormats) {
      list += fmt::format("\n{}- {:<{}} {}", kLongIndent, std::string(value.name) + ":", width, value.help);
    }
    paragraphs.push_back(list);
  }
  std::string text = fmt::format("  {}\n", entry.names);
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) text += "\n";
    text += fmt::format("{}{}\n", kLongIndent, paragraphs[i]);
  }
  return text;
}

std::string help_text(std::string_view program, bool long_help) {
  const OptionDef& input = definition().front();
  const auto entries = help_entries(long_help);
  std::string text = fmt::format("{}\n\nUsage: {}\n\nArguments:\n", kAbout, usage_line(program));
  if (long_help) {
    text += fmt::format("  {}\n{}{}\n", input.display(), kLongIndent, input.help);
  } else {
    text += fmt::format("  {}  {}\n", input.display(), input.help);
  }
  text += "\nOptions:\n";
  size_t column = 0;
  for (const HelpEntry& entry : entries) column = std::max(column, entry.names.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (long_help) {
      if (i > 0) text += "\n";
      text += long_entry(entries[i]);
    } else {
      text += short_entry(entries[i], column);
    }
  }
  return text;
}

// ---- the parse ----

struct UsageError {
  std::string message;
  std::string tip;
};

enum class Stop { None, ShortHelp, LongHelp, Version };

class CommandLine {
 public:
  explicit CommandLine(std::span<const std::string> argv) : argv_(argv) {}

  // Parses every word; an error or a help or version request ends it early.
  std::expected<Stop, UsageError> parse() {
    bool options_ended = false;
    for (next_ = 1; next_ < argv_.size();) {
      const std::string& word = argv_[next_++];
      std::expected<Stop, UsageError> step = Stop::None;
      if (options_ended || word == "-" || !word.starts_with('-')) {
        step = positional(word);
      } else if (word == "--") {
        options_ended = true;
      } else if (word.starts_with("--")) {
        step = long_option(std::string_view(word).substr(2));
      } else {
        step = short_options(std::string_view(word).substr(1));
      }
      if (!step || *step != Stop::None) return step;
    }
    if (auto missing = missing_companions()) return std::unexpected(*missing);
    return Stop::None;
  }

  Values take_values() { return std::move(values_); }

 private:
  std::expected<Stop, UsageError> positional(const std::string& word) {
    const OptionDef& input = definition().front();
    if (values_.contains(input.id)) {
      return std::unexpected(UsageError{fmt::format("unexpected argument '{}' found", to_valid_utf8(word)), ""});
    }
    return store(input, word);
  }

  std::expected<Stop, UsageError> long_option(std::string_view body) {
    const size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);
    if (name == "help") return attached ? unexpected_value("--help", *attached) : Stop::LongHelp;
    if (name == "version") return attached ? unexpected_value("--version", *attached) : Stop::Version;
    const OptionDef* option = find_long(name);
    if (!option) {
      UsageError error{fmt::format("unexpected argument '--{}' found", to_valid_utf8(name)), ""};
      if (auto similar = similar_option(name)) {
        error.tip = fmt::format("a similar argument exists: '--{}'", *similar);
      }
      return std::unexpected(error);
    }
    return with_value(*option, attached);
  }

  // "-o out", "-oout", "-o=out"; switches may be grouped ("-hV").
  std::expected<Stop, UsageError> short_options(std::string_view body) {
    for (size_t i = 0; i < body.size(); ++i) {
      const char name = body[i];
      if (name == 'h') return Stop::ShortHelp;
      if (name == 'V') return Stop::Version;
      const OptionDef* option = find_short(name);
      if (!option) {
        return std::unexpected(UsageError{fmt::format("unexpected argument '-{}' found", to_valid_utf8(body.substr(i, 1))), ""});
      }
      if (!option->takes_value()) {
        auto stored = store(*option, "");
        if (!stored) return stored;
        continue;
      }
      std::string_view rest = body.substr(i + 1);
      if (rest.starts_with('=')) rest.remove_prefix(1);
      std::optional<std::string_view> attached;
      if (i + 1 < body.size()) attached = rest;
      return with_value(*option, attached);
    }
    return Stop::None;
  }

  std::expected<Stop, UsageError> with_value(const OptionDef& option, std::optional<std::string_view> attached) {
    if (!option.takes_value()) {
      if (attached) return unexpected_value(option.display(), *attached);
      return store(option, "");
    }
    if (attached) return store(option, *attached);
    // A separate word that begins with a hyphen is never taken as a value.
    if (next_ >= argv_.size() || argv_[next_].starts_with('-')) {
      return std::unexpected(UsageError{
          fmt::format("a value is required for '{}' but none was supplied", option.display()), ""});
    }
    return store(option, argv_[next_++]);
  }

  std::expected<Stop, UsageError> unexpected_value(const std::string& name, std::string_view value) {
    return std::unexpected(UsageError{
        fmt::format("unexpected value '{}' for '{}' found; no more were expected", to_valid_utf8(value), name), ""});
  }

  std::expected<Stop, UsageError> store(const OptionDef& option, std::string_view text) {
    if (values_.contains(option.id)) {
      return std::unexpected(
          UsageError{fmt::format("the argument '{}' cannot be used multiple times", option.display()), ""});
    }
    auto value = convert(option, text);
    if (!value) return std::unexpected(UsageError{invalid_value_message(option, text, value.error()), ""});
    values_.emplace(option.id, std::move(*value));
    return Stop::None;
  }

  std::optional<UsageError> missing_companions() const {
    std::vector<std::string_view> missing;
    for (const OptionDef& option : definition()) {
      if (!values_.contains(option.id)) continue;
      for (std::string_view id : option.companions) {
        if (!values_.contains(id) && std::find(missing.begin(), missing.end(), id) == missing.end()) {
          missing.push_back(id);
        }
      }
    }
    if (missing.empty()) return std::nullopt;
    std::string message = "the following required arguments were not provided:";
    for (const OptionDef& option : definition()) {
      if (std::find(missing.begin(), missing.end(), option.id) != missing.end()) {
        message += fmt::format("\n  {}", option.display());
      }
    }
    return UsageError{message, ""};
  }

  std::span<const std::string> argv_;
  size_t next_ = 1;
  Values values_;
};

std::string program_name(std::span<const std::string> argv) {
  if (argv.empty()) return std::string(kCommandName);
  const std::string name = std::filesystem::path(argv.front()).filename().native();
  return name.empty() ? std::string(kCommandName) : to_valid_utf8(name);
}

void print_usage_error(std::ostream& err, const UsageError& error, std::string_view program) {
  err << "error: " << error.message << "\n\n";
  if (!error.tip.empty()) err << "  tip: " << error.tip << "\n\n";
  err << "Usage: " << usage_line(program) << "\n\nFor more information, try '--help'.\n";
  err.flush();
}

// ---- into Args ----

template <class T>
bool take(Values& values, std::string_view id, T& field) {
  auto found = values.find(id);
  if (found == values.end()) return false;
  if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint8_t>) {
    field = static_cast<T>(std::get<uint64_t>(found->second));  // the range fits the field
  } else {
    field = std::get<T>(found->second);
  }
  return true;
}

template <class T>
void take_optional(Values& values, std::string_view id, std::optional<T>& field) {
  T value{};
  if (take(values, id, value)) field = std::move(value);
}

// Options that were not given take their default text, converted as a given value would be.
void add_defaults(Values& values) {
  for (const OptionDef& option : definition()) {
    if (option.default_text.empty() || values.contains(option.id)) continue;
    if (auto value = convert(option, option.default_text)) values.emplace(option.id, std::move(*value));
  }
}

// The field ids that have no value although the field is not optional.
std::expected<Args, std::string> to_args(Values values) {
  add_defaults(values);
  Args args;
  std::string missing;
  const auto required = [&](std::string_view id, auto& field) {
    if (!take(values, id, field) && missing.empty()) missing = id;
  };
  const auto flag = [&](std::string_view id, bool& field) { field = values.contains(id); };
  take_optional(values, "input", args.input);
  take_optional(values, "output", args.output);
  take_optional(values, "device", args.device);
  flag("list_devices", args.list_devices);
  take_optional(values, "width", args.width);
  take_optional(values, "height", args.height);
  take_optional(values, "ppi", args.ppi);
  flag("color", args.color);
  required("format", args.format);
  flag("rtl", args.rtl);
  required("readable_scale", args.readable_scale);
  required("print_height", args.print_height);
  flag("rect_crop", args.rect_crop);
  take_optional(values, "lang", args.lang);
  flag("no_ocr", args.no_ocr);
  flag("no_refine", args.no_refine);
  flag("rotate", args.rotate);
  flag("page_break", args.page_break);
  required("margin", args.margin);
  required("gap", args.gap);
  required("max_upscale", args.max_upscale);
  required("gamma", args.gamma);
  required("quality", args.quality);
  required("threshold", args.threshold);
  required("split_coverage", args.split_coverage);
  required("min_panel_area", args.min_panel_area);
  required("pdf_dpi", args.pdf_dpi);
  take_optional(values, "debug_dir", args.debug_dir);
  flag("progress_lines", args.progress_lines);
  if (!missing.empty()) return std::unexpected(missing);
  return args;
}

}  // namespace

std::string_view format_name(OutputFormat format) {
  for (const FormatValue& value : kFormats) {
    if (value.format == format) return value.name;
  }
  return "";
}

std::variant<Args, int> parse_args(std::span<const std::string> argv, std::ostream& out, std::ostream& err) {
  const std::string program = program_name(argv);
  CommandLine command_line(argv);
  const auto parsed = command_line.parse();
  if (!parsed) {
    print_usage_error(err, parsed.error(), program);
    return kUsageErrorStatus;
  }
  switch (*parsed) {
    case Stop::ShortHelp:
    case Stop::LongHelp:
      out << help_text(program, *parsed == Stop::LongHelp);
      out.flush();
      return 0;
    case Stop::Version:
      out << kCommandName << ' ' << kVersion << '\n';
      out.flush();
      return 0;
    case Stop::None:
      break;
  }
  auto args = to_args(command_line.take_values());
  if (!args) {
    print_usage_error(err, {fmt::format("the following required argument was not provided: {}", args.error()), ""},
                      program);
    return kUsageErrorStatus;
  }
  return std::move(*args);
}

std::variant<Args, int> parse_args(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + std::max(argc, 0));
  return parse_args(words, std::cout, std::cerr);
}

}  // namespace qc
