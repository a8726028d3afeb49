/*
 * Turns the words of a command line into a filled Args, or into an EarlyExit carrying the text to
 * show and the exit status. One static table of options drives everything: parsing, defaults in
 * the help, error wording and suggestions. parse_args hands the words to a CommandLine, which
 * looks each one up in the table and passes its text to assign, where the type of the member
 * pointer in the row picks the conversion. Rows are identified by their address, so code must
 * refer to the table's own entries and not to copies. Options that require each other are checked
 * only after the last word.
 */
#include "app/args.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <limits>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "app/console.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qc {
namespace {

constexpr std::string_view kCommandName = "quillcut";
constexpr std::string_view kVersion = QUILLCUT_VERSION;
constexpr std::string_view kAbout =
    "Split comic pages into panels and repack them so they are readable on an e-reader without "
    "zooming";
constexpr int kUsageErrorStatus = 2;
// Suggest a known option for an unknown one when they are at least this similar (Jaro similarity).
constexpr double kSuggestionSimilarity = 0.7;

// The Args field an option fills; its type decides how the option's text is read.
using Field = std::variant<std::optional<std::filesystem::path> Args::*, std::optional<std::string> Args::*,
                           std::optional<uint32_t> Args::*, uint32_t Args::*, uint8_t Args::*, float Args::*,
                           bool Args::*, OutputFormat Args::*>;

// Both ends are included.
struct Range {
  uint64_t min = 0;
  uint64_t max = 0;
};

// Strips std::optional from a field type, so that plain and optional integers can share one
// conversion branch in assign.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

template <class T>
constexpr Range full_range() {
  // For a uint8_t this is 0 to 255, so 256 is refused instead of wrapping to 0 when it is
  // narrowed.
  return {0, std::numeric_limits<T>::max()};
}

// What a value must be beyond its type, for the run to make a sensible page of it.
enum class ValueRule : uint8_t {
  Any,
  FiniteAboveZero,  // a float: 0, below, infinity and NaN make all-white or empty pages
  Language,         // a text: empty or white space alone names no language
};

// One row of the option table. The type held in field says whether the option is a switch and how
// its text is converted, so a new option needs a row and an Args member but no parsing code,
// unless its type is new.
struct OptionDef {
  // The defaulted parameters let a row stop after its help text. They are matched by position, so
  // a row that sets a rule must also spell out range, companions and hidden.
  OptionDef(std::string_view long_name, char short_name, std::string_view value_name, Field field,
            std::string_view help, std::optional<Range> range = {},
            std::vector<std::string_view> companions = {}, bool hidden = false,
            ValueRule rule = ValueRule::Any)
      : long_name(long_name), short_name(short_name), value_name(value_name), field(field), help(help),
        range(range), companions(std::move(companions)), hidden(hidden), rule(rule) {}

  std::string_view long_name;  // empty for the positional INPUT
  // 0 when there is no short form.
  char short_name = 0;
  std::string_view value_name;
  Field field;
  std::string_view help;
  std::optional<Range> range;  // narrower than the field's type; integer fields only
  std::vector<std::string_view> companions;  // long names of the options that must be given with this one
  // Left out of the help and of the suggestions, but parsed like the others.
  bool hidden = false;
  ValueRule rule = ValueRule::Any;

  bool positional() const { return long_name.empty(); }
  bool is_switch() const { return std::holds_alternative<bool Args::*>(field); }
  bool is_format() const { return std::holds_alternative<OutputFormat Args::*>(field); }
  // The positional INPUT counts as taking a value too, since its field is a path.
  bool takes_value() const { return !is_switch(); }
  // How help and errors name the argument: "--output <OUTPUT>", "--no-ocr", "[INPUT]".
  std::string display() const {
    if (positional()) return fmt::format("[{}]", value_name);
    if (!takes_value()) return fmt::format("--{}", long_name);
    return fmt::format("--{} <{}>", long_name, value_name);
  }
};

// The help's "[default: ...]" text of a field: its value in a fresh Args, for the fields that are
// neither optional nor switches (empty for those). A float is written as the shortest text that
// reads back as the same float.
std::string default_text_of(const Field& field) {
  // A default-constructed Args is the single source of the defaults, so changing one there changes
  // the help as well.
  static const Args defaults;
  return std::visit(
      [](auto member) -> std::string {
        using T = std::remove_cvref_t<decltype(defaults.*member)>;
        if constexpr (std::is_same_v<T, OutputFormat>) {
          return std::string(format_name(defaults.*member));
        } else if constexpr (std::is_same_v<T, uint8_t>) {
          return fmt::format("{}", unsigned{defaults.*member});
        } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, float>) {
          return fmt::format("{}", defaults.*member);
        } else {
          // Optional fields and switches end up here; the empty text makes the help leave out the
          // default note.
          return "";
        }
      },
      field);
}

// The definition, built once per process. The defaults are those of Args itself.
const std::vector<OptionDef>& definition() {
  // INPUT must stay the first row, because the parser and the help fetch it with front(). The
  // order of the others is the order in which the help and the list of missing options show them.
  // The vector must not change after it is built, as pointers to its rows are kept during a parse.
  static const std::vector<OptionDef> options{
      {"", 0, "INPUT", &Args::input,
       "Comic to convert: .pdf, .cbz/.zip, .cbr/.cb7, an image, or a folder of images"},
      {"output", 'o', "OUTPUT", &Args::output, "Output path (default: <input>_quillcut.<ext>, next to the input)"},
      {"device", 'd', "DEVICE", &Args::device,
       "E-reader model (see --list-devices). Asked interactively when omitted"},
      {"list-devices", 0, "LIST_DEVICES", &Args::list_devices, "List known e-reader models and exit"},
      {"width", 0, "WIDTH", &Args::width,
       "Custom screen width in pixels (with --height and --ppi instead of --device)", {}, {"height", "ppi"}},
      {"height", 0, "HEIGHT", &Args::height, "", {}, {"width", "ppi"}},
      {"ppi", 0, "PPI", &Args::ppi, "", {}, {"width", "height"}},
      {"color", 0, "COLOR", &Args::color, "Keep colour (default: only for colour e-readers)"},
      {"format", 'f', "FORMAT", &Args::format, ""},
      {"rtl", 0, "RTL", &Args::rtl, "Manga mode: read panels right to left"},
      {"readable-scale", 's', "READABLE_SCALE", &Args::readable_scale,
       "Minimum on-screen panel size relative to the printed comic (1.0 = print size). Higher = "
       "bigger text, fewer panels per page"},
      {"print-height", 0, "PRINT_HEIGHT", &Args::print_height,
       "Height of the printed source page in inches (US comic 10.2, manga ~7.2, bande dessinée "
       "~11.7)", {}, {}, false, ValueRule::FiniteAboveZero},
      {"rect-crop", 0, "RECT_CROP", &Args::rect_crop,
       "Crop every panel to its bounding box, even when it isn't rectangular. By default slanted "
       "or irregular panels are cut along their exact outline"},
      {"lang", 'l', "LANG", &Args::lang,
       "Language of the comic's text, e.g. en, fr, de, es, ja, fa (or a Tesseract code). Asked "
       "interactively together with the e-reader model; defaults to English", {}, {}, false,
       ValueRule::Language},
      {"no-ocr", 0, "NO_OCR", &Args::no_ocr, "Don't add the invisible OCR text layer used for dictionary lookup"},
      {"no-refine", 0, "NO_REFINE", &Args::no_refine, "Skip the second detection round for doubtful panels"},
      {"rotate", 0, "ROTATE", &Args::rotate, "Rotate wide panels to landscape when that makes them notably larger"},
      {"page-break", 0, "PAGE_BREAK", &Args::page_break,
       "Never mix panels from different source pages on one e-reader page"},
      {"margin", 0, "MARGIN", &Args::margin, "Screen margin in pixels"},
      {"gap", 0, "GAP", &Args::gap, "Space between panels in pixels"},
      {"max-upscale", 0, "MAX_UPSCALE", &Args::max_upscale,
       "Maximum factor panels are enlarged to fill leftover page space"},
      {"gamma", 0, "GAMMA", &Args::gamma,
       "Gamma applied to output (>1 darkens; 1.0 = unchanged). E-ink often benefits from ~1.4", {}, {},
       false, ValueRule::FiniteAboveZero},
      {"quality", 0, "QUALITY", &Args::quality, "JPEG quality of output pages", Range{30, 100}},
      {"threshold", 0, "THRESHOLD", &Args::threshold,
       "Ink detection threshold (luma difference from the paper colour)"},
      {"split-coverage", 0, "SPLIT_COVERAGE", &Args::split_coverage,
       "Split panels joined by balloons along lines covered at most this fraction (0-1). Higher "
       "splits more aggressively"},
      {"min-panel-area", 0, "MIN_PANEL_AREA", &Args::min_panel_area,
       "Drop detected regions smaller than this fraction of the page area"},
      {"pdf-dpi", 0, "PDF_DPI", &Args::pdf_dpi, "Resolution used to rasterise PDF pages",
       Range{1, std::numeric_limits<uint32_t>::max()}},
      {"debug-dir", 0, "DEBUG_DIR", &Args::debug_dir,
       "Write each source page with the detected panels outlined into this folder"},
      {"progress-lines", 0, "PROGRESS_LINES", &Args::progress_lines,
       "Print progress as `@@progress <stage>|<pos>|<len>` lines on stdout (for front ends)", {}, {}, true},
  };
  return options;
}

// The positional row is skipped because its long name is empty: "--=x" yields an empty name and
// would otherwise match INPUT. The returned pointer stays valid for the whole process.
const OptionDef* find_long(std::string_view name) {
  for (const OptionDef& option : definition()) {
    if (!option.positional() && option.long_name == name) return &option;
  }
  return nullptr;
}

const OptionDef* find_short(char name) {
  for (const OptionDef& option : definition()) {
    // Rows without a short form hold 0, so the first test keeps a NUL character from matching
    // them.
    if (option.short_name != 0 && option.short_name == name) return &option;
  }
  return nullptr;
}

// ---- value conversion ----

// Each returns the value, or the reason it was refused, for the message.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The sign is set aside and only the digits are parsed, then sign and range are checked together.
// With the range 30 to 100, "+90" gives 90, while "-5" is refused as "-5 is not in the range 30 to
// 100".
std::expected<uint64_t, std::string> convert_unsigned(std::string_view text, Range range) {
  std::string_view digits = text;
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) digits.remove_prefix(1);
  // A sign alone leaves no digits and is refused here, as are blanks, fractions and a second sign.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::unexpected("not a whole number");
  }
  const std::optional<uint64_t> value = parse_decimal(digits);  // nothing when beyond 64 bits
  // A minus sign is tolerated only in front of zero, so "-0" passes wherever the range includes 0.
  if (value && (!negative || *value == 0) && *value >= range.min && *value <= range.max) return *value;
  // A number is shown by its value ("+07" as 7, "-0" as 0); one beyond 64 bits as typed.
  const std::string shown = value ? fmt::format("{}{}", negative && *value != 0 ? "-" : "", *value) : std::string(text);
  return std::unexpected(fmt::format("{} is not in the range {} to {}", shown, range.min, range.max));
}

// A decimal number with optional sign, fraction and exponent, or inf, infinity or nan in any case.
bool is_float_text(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::string lower = to_lower_ascii(text);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." and "e3" are
  // not.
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
    // At least one digit must follow the exponent mark: "1e5" passes, "1e" and "1e+" do not.
    const size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return false;
  }
  // Anything left over after the number, such as the "x" in "1.5x", makes the whole text invalid.
  return i == text.size();
}

std::expected<float, std::string> convert_float(std::string_view text) {
  // This check comes first because strtof on its own would also accept leading white space,
  // hexadecimal floats and trailing text.
  if (!is_float_text(text)) return std::unexpected("not a decimal number");
  // strtof needs a terminated string, which a string_view does not promise.
  const std::string owned(text);
  return std::strtof(owned.c_str(), nullptr);  // nearest float; overflow gives infinity
}

std::expected<OutputFormat, std::string> convert_format(std::string_view text) {
  for (const OutputFormatRow& value : output_formats()) {
    // The match is exact, so a name in another letter case is refused.
    if (value.name == text) return value.format;
  }
  // The reason is empty because the message for a format lists the possible values in its place.
  return std::unexpected("");
}

// Reads the option's text into its field of args, or says why the text was refused.
std::expected<void, std::string> assign(Args& args, const OptionDef& option, std::string_view text) {
  // The visitor is compiled once for each alternative of Field, and if constexpr keeps only the
  // branch that fits. A type added to Field without a branch of its own would fall into the
  // unsigned integer case at the end.
  return std::visit(
      [&](auto member) -> std::expected<void, std::string> {
        auto& field = args.*member;
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::optional<std::filesystem::path>>) {
          if (text.empty()) return std::unexpected("a non-empty path is required");
          // Unlike the language text below, a path is not checked for UTF-8, so file names in
          // other encodings get through unchanged.
          field = std::filesystem::path(std::string(text));
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          if (!is_valid_utf8(text)) return std::unexpected("invalid UTF-8 was detected");
          if (option.rule == ValueRule::Language && trim_white_space(text).empty())
            return std::unexpected("a language name or code is required");
          // Trimming serves only the emptiness test; the text is stored as typed, surrounding
          // blanks included.
          field = std::string(text);
        } else if constexpr (std::is_same_v<T, bool>) {
          // The text is not looked at: a switch is turned on by being present, and callers pass an
          // empty string.
          field = true;
        } else if constexpr (std::is_same_v<T, float>) {
          auto value = convert_float(text);
          if (!value) return std::unexpected(std::move(value.error()));
          // NaN and infinity fail isfinite, and zero and negative numbers fail the comparison.
          if (option.rule == ValueRule::FiniteAboveZero && !(std::isfinite(*value) && *value > 0.0f))
            return std::unexpected("not a finite number above 0");
          field = *value;
        } else if constexpr (std::is_same_v<T, OutputFormat>) {
          auto value = convert_format(text);
          if (!value) return std::unexpected(std::move(value.error()));
          field = *value;
        } else {  // an unsigned integer, maybe optional
          using Number = typename Unwrapped<T>::type;
          // The row's own range wins where there is one: for quality, "20" fits the field but is
          // refused because the row says 30 to 100.
          auto value = convert_unsigned(text, option.range.value_or(full_range<Number>()));
          if (!value) return std::unexpected(std::move(value.error()));
          field = static_cast<Number>(*value);  // the range fits the field
        }
        return {};
      },
      option.field);
}

std::string possible_values() {
  std::string names;
  for (const OutputFormatRow& value : output_formats())
    names += (names.empty() ? "" : ", ") + std::string(value.name);
  return names;
}

std::string invalid_value_message(const OptionDef& option, std::string_view text, std::string_view reason) {
  // Formats get the list of accepted names and the reason is ignored. In both messages the typed
  // text is made valid UTF-8 first, since it may hold arbitrary bytes.
  if (option.is_format()) {
    return fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", to_valid_utf8(text),
                       option.display(), possible_values());
  }
  return fmt::format("invalid value '{}' for '{}': {}", to_valid_utf8(text), option.display(), reason);
}

// ---- suggestions ----

double jaro_similarity(std::string_view a, std::string_view b) {
  // Averages three shares: matched characters of a, matched characters of b, and matches that are
  // in the same order. For "widht" and "width" all 5 characters match and one pair is swapped, so
  // the result is (1 + 1 + 4/5) / 3, about 0.93.
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Characters match only when their positions differ by at most this much. The subtraction is
  // skipped for length 1, where 0 - 1 would wrap round in size_t; for length 5 the window is 2 - 1
  // = 1.
  const size_t window = std::max(a.size(), b.size()) / 2 - (std::max(a.size(), b.size()) >= 2 ? 1 : 0);
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Compared before subtracting because the indices are unsigned.
    const size_t from = i > window ? i - window : 0;
    const size_t to = std::min(b.size(), i + window + 1);
    for (size_t j = from; j < to; ++j) {
      // A character of b can be used once only, so repeated letters in a do not all match the same
      // one.
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Returns early because the formula below divides by the number of matches.
  if (matches == 0) return 0.0;
  size_t transpositions = 0;
  // Walks the matched characters of both strings in step. Both have the same number of them, which
  // is why the inner search for the next one in b needs no bounds check. A swapped pair is counted
  // twice here and halved in the formula.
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
  // Starting from the threshold means that weaker candidates never become best. The comparison is
  // strict, so on a tie the earlier candidate stays.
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
  // These two are handled by the parser itself and have no row in the table, so they are offered
  // separately.
  consider("help");
  consider("version");
  return best;
}

// ---- help and usage ----

std::string usage_line(std::string_view program) { return fmt::format("{} [OPTIONS] [INPUT]", program); }

std::string option_names(const OptionDef& option) {
  // The four blanks are as wide as "-o, ", which keeps the long names aligned.
  const std::string shorts = option.short_name ? fmt::format("-{}, ", option.short_name) : "    ";
  if (!option.takes_value()) return fmt::format("{}--{}", shorts, option.long_name);
  return fmt::format("{}--{} <{}>", shorts, option.long_name, option.value_name);
}

struct HelpEntry {
  std::string names;
  std::string help;
  std::string default_text;
  // True for the option whose accepted values must be listed.
  bool formats = false;
};

std::vector<HelpEntry> help_entries(bool long_help) {
  std::vector<HelpEntry> entries;
  for (const OptionDef& option : definition()) {
    // INPUT has its own section in the help.
    if (option.positional() || option.hidden) continue;
    entries.push_back({option_names(option), std::string(option.help), default_text_of(option.field),
                       option.is_format()});
  }
  entries.push_back({"-h, --help",
                     long_help ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')",
                     "", false});
  entries.push_back({"-V, --version", "Print version", "", false});
  return entries;
}

// Everything goes on one line, with the names padded to column so that the descriptions line up.
std::string short_entry(const HelpEntry& entry, size_t column) {
  std::string text = entry.help;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (!entry.default_text.empty()) add(fmt::format("[default: {}]", entry.default_text));
  if (entry.formats) add(fmt::format("[possible values: {}]", possible_values()));
  // An option with neither help nor default, such as --height, gets its names alone, without
  // trailing padding.
  if (text.empty()) return fmt::format("  {}\n", entry.names);
  return fmt::format("  {:<{}}  {}\n", entry.names, column, text);
}

constexpr std::string_view kLongIndent = "          ";

std::string long_entry(const HelpEntry& entry) {
  std::vector<std::string> paragraphs;
  if (!entry.help.empty()) paragraphs.push_back(entry.help);
  if (!entry.default_text.empty()) paragraphs.push_back(fmt::format("[default: {}]", entry.default_text));
  if (entry.formats) {
    // The width of the longest name plus its colon, so that the descriptions of the values start
    // in one column.
    size_t width = 0;
    for (const OutputFormatRow& value : output_formats())
      width = std::max(width, value.name.size() + 1);
    std::string list = "Possible values:";
    for (const OutputFormatRow& value : output_formats()) {
      list += fmt::format("\n{}- {:<{}} {}", kLongIndent, std::string(value.name) + ":", width, value.help);
    }
    paragraphs.push_back(list);
  }
  std::string text = fmt::format("  {}\n", entry.names);
  // Paragraphs are separated by a blank line, with none after the last; help_text adds the one
  // between entries.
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
  // Only the short form uses this width, but it has to be known before the first entry is written.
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
  // Empty when there is nothing to suggest.
  std::string tip;
};

// None means that parsing goes on, or at the end that it is complete; the others end it at once.
enum class Stop { None, ShortHelp, LongHelp, Version };

// Serves a single parse: call parse first and, if it returns Stop::None, take_args once. It keeps
// only a view of the words, which must outlive it.
class CommandLine {
 public:
  explicit CommandLine(std::span<const std::string> argv) : argv_(argv) {}

  // Parses every word; an error or a help or version request ends it early.
  std::expected<Stop, UsageError> parse() {
    bool options_ended = false;
    // Word 0 is the program name. The loop header has no increment because next_ is a member that
    // with_value also advances when it consumes the following word; an empty argv skips the loop
    // and leaves the defaults.
    for (next_ = 1; next_ < argv_.size();) {
      const std::string& word = argv_[next_++];
      std::expected<Stop, UsageError> step = Stop::None;
      // A lone "-" counts as an input, and after "--" so does every word, which allows an input
      // whose name begins with a hyphen.
      if (options_ended || word == "-" || !word.starts_with('-')) {
        step = positional(word);
      } else if (word == "--") {
        options_ended = true;
      } else if (word.starts_with("--")) {
        step = long_option(std::string_view(word).substr(2));
      } else {
        step = short_options(std::string_view(word).substr(1));
      }
      // The first stop or error in word order decides: "--help --bogus" shows the help, "--bogus
      // --help" reports the error. A help request also skips the companion check below.
      if (!step || *step != Stop::None) return step;
    }
    // Done last because options that belong together may come in any order.
    if (auto missing = missing_companions()) return std::unexpected(*missing);
    return Stop::None;
  }

  // Moves the result out, leaving the object without usable values.
  Args take_args() { return std::move(args_); }

 private:
  std::expected<Stop, UsageError> positional(const std::string& word) {
    const OptionDef& input = definition().front();
    // Checked here although store also refuses repeats, so that the message can quote the surplus
    // word.
    if (given(input)) {
      return std::unexpected(UsageError{fmt::format("unexpected argument '{}' found", to_valid_utf8(word)), ""});
    }
    return store(input, word);
  }

  std::expected<Stop, UsageError> long_option(std::string_view body) {
    // Only the first equals sign separates, so "--output=a=b" has the value "a=b". Without one,
    // equals is npos and the name is the whole body.
    const size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    // An empty attached value differs from none: "--output=" is refused for its empty path, while
    // "--output" goes on to take the next word.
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
    // Letters are read until one takes a value; the rest of the word is then that value. So "-oh"
    // sets the output to "h" and does not ask for help.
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
      // Tests the body and not rest, so that "-o=" counts as an attached empty value and does not
      // consume the next word.
      if (i + 1 < body.size()) attached = rest;
      return with_value(*option, attached);
    }
    return Stop::None;
  }

  std::expected<Stop, UsageError> with_value(const OptionDef& option, std::optional<std::string_view> attached) {
    if (!option.takes_value()) {
      // Switches accept no text at all, so "--rtl=yes" is an error.
      if (attached) return unexpected_value(option.display(), *attached);
      return store(option, "");
    }
    // Attached values skip the hyphen test below: "--quality=-5" gets the range message, whereas
    // "--quality -5" is told that a value is missing.
    if (attached) return store(option, *attached);
    // A separate word that begins with a hyphen is never taken as a value.
    if (next_ >= argv_.size() || argv_[next_].starts_with('-')) {
      return std::unexpected(UsageError{
          fmt::format("a value is required for '{}' but none was supplied", option.display()), ""});
    }
    // Advancing next_ keeps parse from reading the value again as an input.
    return store(option, argv_[next_++]);
  }

  std::expected<Stop, UsageError> unexpected_value(const std::string& name, std::string_view value) {
    return std::unexpected(UsageError{
        fmt::format("unexpected value '{}' for '{}' found; no more were expected", to_valid_utf8(value), name), ""});
  }

  // Every value, switch and input passes through here, so the rule of one use per option is
  // enforced in one place.
  std::expected<Stop, UsageError> store(const OptionDef& option, std::string_view text) {
    if (given(option)) {
      return std::unexpected(
          UsageError{fmt::format("the argument '{}' cannot be used multiple times", option.display()), ""});
    }
    auto assigned = assign(args_, option, text);
    if (!assigned) return std::unexpected(UsageError{invalid_value_message(option, text, assigned.error()), ""});
    // Recorded only once the value has been accepted.
    given_.push_back(&option);
    return Stop::None;
  }

  // Collects the companions of all given options, each one once. With only --width given it
  // reports --height and --ppi; with --width and --height it reports --ppi a single time, although
  // both name it.
  std::optional<UsageError> missing_companions() const {
    std::vector<const OptionDef*> missing;
    for (const OptionDef& option : definition()) {
      if (!given(option)) continue;
      for (std::string_view name : option.companions) {
        // Companion names must be long names from the table, since the result is dereferenced
        // without a check.
        const OptionDef* companion = find_long(name);
        if (!given(*companion) && std::find(missing.begin(), missing.end(), companion) == missing.end()) {
          missing.push_back(companion);
        }
      }
    }
    if (missing.empty()) return std::nullopt;
    std::string message = "the following required arguments were not provided:";
    // A second pass over the table lists them in table order, whichever option asked for them.
    for (const OptionDef& option : definition()) {
      if (std::find(missing.begin(), missing.end(), &option) != missing.end()) {
        message += fmt::format("\n  {}", option.display());
      }
    }
    return UsageError{message, ""};
  }

  bool given(const OptionDef& option) const {
    // Compares addresses, so option must be a reference to a row of definition().
    return std::find(given_.begin(), given_.end(), &option) != given_.end();
  }

  std::span<const std::string> argv_;
  size_t next_ = 1;
  Args args_;  // the defaults until an option overwrites its field
  std::vector<const OptionDef*> given_;
};

std::string program_name(std::span<const std::string> argv) {
  if (argv.empty()) return std::string(kCommandName);
  // Only the last component of the path is kept. A path that ends in a slash has none, and the
  // fixed command name is used instead.
  const std::string name = std::filesystem::path(argv.front()).filename().native();
  return name.empty() ? std::string(kCommandName) : to_valid_utf8(name);
}

std::string usage_error_text(const UsageError& error, std::string_view program) {
  std::string text = error_text(error.message) + "\n\n";
  if (!error.tip.empty()) text += fmt::format("  tip: {}\n\n", error.tip);
  text += fmt::format("Usage: {}\n\nFor more information, try '--help'.\n", usage_line(program));
  return text;
}

}  // namespace

// Lets code outside the parser refuse a value in the same words as the parser. The name must be in
// the table; an unknown one is a programming mistake, and the dereference below relies on
// internal_error not returning.
std::string invalid_value_message(std::string_view long_name, std::string_view text, std::string_view reason) {
  const OptionDef* option = find_long(long_name);
  if (option == nullptr) internal_error(fmt::format("no option --{}", long_name));
  return invalid_value_message(*option, text, reason);
}

// For errors found outside the parse; the text and status have the same form as those of
// parse_args.
EarlyExit usage_error(std::string_view message, std::span<const std::string> argv) {
  return EarlyExit{"", usage_error_text(UsageError{std::string(message), ""}, program_name(argv)), kUsageErrorStatus};
}

std::variant<Args, EarlyExit> parse_args(std::span<const std::string> argv) {
  const std::string program = program_name(argv);
  CommandLine command_line(argv);
  const auto parsed = command_line.parse();
  if (!parsed) return EarlyExit{"", usage_error_text(parsed.error(), program), kUsageErrorStatus};
  switch (*parsed) {
    case Stop::ShortHelp:
    case Stop::LongHelp:
      return EarlyExit{help_text(program, *parsed == Stop::LongHelp), "", 0};
    case Stop::Version:
      return EarlyExit{fmt::format("{} {}\n", kCommandName, kVersion), "", 0};
    case Stop::None:
      break;
  }
  // Reached only for Stop::None, when every word was accepted and no companion is missing.
  return command_line.take_args();
}

std::variant<Args, EarlyExit> parse_args(int argc, char** argv) {
  // A negative argc is treated as 0. The copied words need to last only for this call, since
  // assign copies each text into Args.
  std::vector<std::string> words(argv, argv + std::max(argc, 0));
  return parse_args(words);
}

}  // namespace qc
