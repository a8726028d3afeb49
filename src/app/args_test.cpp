/*
 * Checks parse_args from the outside, by feeding it word lists and comparing what comes back. The
 * local parse puts a program name in front of the words and unpacks the result into a Parsed,
 * which the tests of the parser then read. Tables of cases cover accepted values, short forms and
 * command-line errors; separate tests cover precedence, the version line and the two help texts.
 * describe turns a whole Args into one string, so that two parses can be compared without naming
 * each field. The expected messages and help lines are literal, so a change of wording in the
 * parser must be made here as well.
 */
#include "app/args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

#include <fmt/format.h>

namespace qc {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The result of one parse, with both texts beside it so that a test can read them whichever
// alternative the variant holds. After a successful parse the two strings are empty. args() throws
// std::bad_variant_access when the parse ended early, so a test asserts ok() before it calls it.
struct Parsed {
  std::variant<Args, EarlyExit> result;
  std::string out;
  std::string err;

  bool ok() const { return std::holds_alternative<Args>(result); }
  const Args& args() const { return std::get<Args>(result); }
  // A successful parse counts as -1, which differs from the 0 of help and version and the 2 of an
  // error. A test that expects an early exit therefore fails on its status check if the words were
  // accepted.
  int status() const { return ok() ? -1 : std::get<EarlyExit>(result).status; }
};

// The words exclude the program name, which is inserted at the front because parse_args expects it
// in argv[0]. parse({}) thus passes one word, not an empty list.
Parsed parse(std::vector<std::string> words, std::string program = "quillcut") {
  words.insert(words.begin(), std::move(program));
  auto result = parse_args(words);
  const EarlyExit* shown = std::get_if<EarlyExit>(&result);
  // shown points into result, so both texts are copied out before result is moved into the
  // returned Parsed.
  std::string out = shown ? shown->out : "";
  std::string err = shown ? shown->err : "";
  return {std::move(result), std::move(out), std::move(err)};
}

// Every field as text, so that two parses can be compared whole.
std::string describe(const Args& a) {
  // An absent value becomes "-", which keeps it apart from a given but empty one. Paths need their
  // own branch, discarded at compile time for other types, because fmt/format.h alone has no
  // formatter for them; native() also keeps their bytes unchanged.
  const auto opt = [](const auto& value) {
    if (!value) return std::string("-");
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::filesystem::path>) {
      return value->native();
    } else {
      return fmt::format("{}", *value);
    }
  };
  // A field added to Args needs both a placeholder and an argument here. Without them, two parses
  // that differ only in that field would compare equal. fmt ignores surplus arguments, so an
  // argument added without a placeholder does not fail; it pushes the last one out of the text.
  return fmt::format(
      "{} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}",
      opt(a.input), opt(a.output), opt(a.device), a.list_devices, opt(a.width), opt(a.height),
      opt(a.ppi), a.color, format_name(a.format), a.rtl, a.readable_scale, a.print_height,
      a.rect_crop, opt(a.lang), a.no_ocr, a.no_refine, a.rotate, a.page_break, a.margin, a.gap,
      a.max_upscale, a.gamma, a.quality, a.threshold, a.split_coverage, a.min_panel_area,
      a.pdf_dpi, opt(a.debug_dir), a.progress_lines);
}

// The literal defaults pin the numbers themselves, including those Args takes from RenderSettings
// and DetectSettings. Changing a default there makes this test fail even though parser and struct
// still agree.
TEST(ParseArgs, NoArgumentsGiveTheDefaults) {
  const Parsed parsed = parse({});
  ASSERT_TRUE(parsed.ok()) << parsed.err;
  const Args& a = parsed.args();
  EXPECT_FALSE(a.input || a.output || a.device || a.width || a.height || a.ppi || a.lang || a.debug_dir);
  EXPECT_FALSE(a.list_devices || a.color || a.rtl || a.rect_crop || a.no_ocr || a.no_refine ||
               a.rotate || a.page_break || a.progress_lines);
  EXPECT_EQ(a.format, OutputFormat::Pdf);
  EXPECT_EQ(a.readable_scale, 0.8f);
  EXPECT_EQ(a.print_height, 10.1875f);
  EXPECT_EQ(a.margin, 8u);
  EXPECT_EQ(a.gap, 14u);
  EXPECT_EQ(a.max_upscale, 2.0f);
  EXPECT_EQ(a.gamma, 1.0f);
  EXPECT_EQ(a.quality, 88);
  EXPECT_EQ(a.threshold, 48);
  EXPECT_EQ(a.split_coverage, 0.35f);
  EXPECT_EQ(a.min_panel_area, 0.01f);
  EXPECT_EQ(a.pdf_dpi, 300u);
  // Catches a parser that sets some field to anything but the struct's own default. It could not
  // replace the literals above, since both sides follow Args{} when a default changes.
  EXPECT_EQ(describe(a), describe(Args{}));
  EXPECT_EQ(parsed.out + parsed.err, "");
}

TEST(ParseArgs, AcceptedValues) {
  // One command line and the condition that its parsed Args must meet.
  struct Case {
    std::vector<std::string> words;
    std::function<bool(const Args&)> holds;
  };
  // A negative number must be attached with '=': "--max-upscale=-3" gives -3, while a separate
  // "-1" after an option counts as no value, as the error table shows. Numbers too large for a
  // float become infinity, so "1e40" passes for --max-upscale, which has no range check. NaN is
  // tested with std::isnan because it never equals itself. Width, height and ppi appear together
  // because giving only some of them is an error. A path keeps bytes that are not UTF-8, whereas
  // --lang refuses them.
  const Case cases[] = {
      {{"--list-devices"}, [](const Args& a) { return a.list_devices && !a.input; }},
      {{"book.cbz"}, [](const Args& a) { return a.input == "book.cbz"; }},
      {{"--", "-odd name.cbz"}, [](const Args& a) { return a.input == "-odd name.cbz"; }},
      {{"--width", "0", "--height", "0", "--ppi", "0"},
       [](const Args& a) { return a.width == 0u && a.height == 0u && a.ppi == 0u; }},
      {{"--ppi=226", "--width", "1404", "--height", "4294967295"},
       [](const Args& a) { return a.width == 1404u && a.height == 4294967295u && a.ppi == 226u; }},
      {{"--quality", "30"}, [](const Args& a) { return a.quality == 30; }},
      {{"--quality", "100"}, [](const Args& a) { return a.quality == 100; }},
      {{"--quality", "+77"}, [](const Args& a) { return a.quality == 77; }},
      {{"--threshold", "255"}, [](const Args& a) { return a.threshold == 255; }},
      {{"--threshold", "0"}, [](const Args& a) { return a.threshold == 0; }},
      {{"--format", "pdf"}, [](const Args& a) { return a.format == OutputFormat::Pdf; }},
      {{"-f", "images"}, [](const Args& a) { return a.format == OutputFormat::Images; }},
      {{"--format=cbz"}, [](const Args& a) { return a.format == OutputFormat::Cbz; }},
      {{"--readable-scale", "10"}, [](const Args& a) { return a.readable_scale == 10.0f; }},
      {{"--readable-scale", "nan"}, [](const Args& a) { return std::isnan(a.readable_scale); }},
      {{"--gamma", "1.4"}, [](const Args& a) { return a.gamma == 1.4f; }},
      {{"--gamma=1e-3"}, [](const Args& a) { return a.gamma == 0.001f; }},
      {{"--max-upscale=-3"}, [](const Args& a) { return a.max_upscale == -3.0f; }},
      {{"--max-upscale", "1e40"}, [](const Args& a) { return a.max_upscale == INFINITY; }},
      {{"--split-coverage", ".5"}, [](const Args& a) { return a.split_coverage == 0.5f; }},
      {{"--split-coverage", "5."}, [](const Args& a) { return a.split_coverage == 5.0f; }},
      {{"--min-panel-area", "+2.5E-2"}, [](const Args& a) { return a.min_panel_area == 0.025f; }},
      {{"--print-height", "7.2"}, [](const Args& a) { return a.print_height == 7.2f; }},
      {{"--device="}, [](const Args& a) { return a.device == ""; }},
      {{"--lang", "Français"}, [](const Args& a) { return a.lang == "Français"; }},
      {{"--device", " Kindle-Basic "}, [](const Args& a) { return a.device == " Kindle-Basic "; }},
      {{"--output", std::string("out\xff.pdf")},
       [](const Args& a) { return a.output == std::string("out\xff.pdf"); }},
      {{"--progress-lines"}, [](const Args& a) { return a.progress_lines; }},
      {{"--no-ocr", "--no-refine", "--rotate", "--page-break", "--rtl", "--color", "--rect-crop"},
       [](const Args& a) {
         // One command line sets all these flags, so a flag that is dropped or that disturbs a
         // neighbour makes the conjunction false.
         return a.no_ocr && a.no_refine && a.rotate && a.page_break && a.rtl && a.color && a.rect_crop;
       }},
      {{"-oout.pdf"}, [](const Args& a) { return a.output == "out.pdf"; }},
      {{"-o=out.pdf"}, [](const Args& a) { return a.output == "out.pdf"; }},
      {{"--pdf-dpi", "1"}, [](const Args& a) { return a.pdf_dpi == 1u; }},
      {{"--print-height", "1e30"}, [](const Args& a) { return a.print_height == 1e30f; }},
      {{"--debug-dir", "dbg", "--pdf-dpi", "4294967295", "--margin", "0", "--gap", "1"},
       [](const Args& a) {
         // 4294967295 is the largest uint32_t, the upper end of the accepted range. The error
         // table holds the next number up, 4294967296, which must be refused rather than wrap to
         // 0.
         return a.debug_dir == "dbg" && a.pdf_dpi == 4294967295u && a.margin == 0u && a.gap == 1u;
       }},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.words);
    const std::string words = fmt::format("{}", fmt::join(c.words, " "));
    // A refused row has to stop the test, because args() on the next line would throw. A row that
    // is accepted with a wrong value only records a failure, and the loop goes on.
    ASSERT_TRUE(parsed.ok()) << words << "\n" << parsed.err;
    EXPECT_TRUE(c.holds(parsed.args())) << words;
    EXPECT_EQ(parsed.out + parsed.err, "") << words;
  }
}

// Each value differs from the default of its option, such as 1.2 against 0.8 for the scale or cbz
// against pdf for the format. A new pair needs the same, or the last check in the loop fails.
TEST(ParseArgs, ShortFormsEqualLongForms) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> pairs[] = {
      {{"-s", "1.2"}, {"--readable-scale", "1.2"}},
      {{"-o", "x.pdf"}, {"--output", "x.pdf"}},
      {{"-d", "kobo-nia"}, {"--device", "kobo-nia"}},
      {{"-f", "cbz"}, {"--format", "cbz"}},
      {{"-l", "fr"}, {"--lang", "fr"}},
  };
  for (const auto& [short_form, long_form] : pairs) {
    const Parsed a = parse(short_form);
    const Parsed b = parse(long_form);
    ASSERT_TRUE(a.ok() && b.ok()) << long_form[0];
    EXPECT_EQ(describe(a.args()), describe(b.args()));
    // Without this check, two forms that were both accepted but ignored would still compare equal
    // and pass.
    EXPECT_NE(describe(a.args()), describe(Args{})) << long_form[0];
  }
}

TEST(ParseArgs, CommandLineErrorsEndWithStatusTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> words;
    // Matched as a substring, so a row may give the whole message or only its telling part. Where
    // the text runs on to "\n\nUsage:", it also proves that no tip stands in between.
    std::string message;
  };
  // Integer ranges are probed just outside their ends: 29 and 101 for 30 to 100, 256 for 0 to 255.
  // Floats are judged after conversion: "1e-46" is below the smallest positive float, becomes 0
  // and is refused by --gamma, and "1e39" becomes infinity and is refused by --print-height. A
  // byte that is not UTF-8, such as \xff, is shown in the message as the replacement character,
  // the bytes EF BF BD.
  const Case cases[] = {
      {{"--width", "600"}, "the following required arguments were not provided:\n  --height <HEIGHT>\n  --ppi <PPI>"},
      {{"--width", "600", "--height", "800"}, "the following required arguments were not provided:\n  --ppi <PPI>"},
      {{"--height", "800", "--ppi", "167"}, "the following required arguments were not provided:\n  --width <WIDTH>"},
      {{"--quality", "29"}, "invalid value '29' for '--quality <QUALITY>': 29 is not in the range 30 to 100"},
      {{"--quality", "101"}, "invalid value '101' for '--quality <QUALITY>': 101 is not in the range 30 to 100"},
      {{"--quality", "88.5"}, "invalid value '88.5' for '--quality <QUALITY>': not a whole number"},
      {{"--quality", "0x58"}, "invalid value '0x58' for '--quality <QUALITY>'"},
      {{"--quality", " 88"}, "invalid value ' 88' for '--quality <QUALITY>'"},
      {{"--quality="}, "invalid value '' for '--quality <QUALITY>'"},
      {{"--threshold", "256"}, "invalid value '256' for '--threshold <THRESHOLD>': 256 is not in the range 0 to 255"},
      {{"--margin=-1"}, "invalid value '-1' for '--margin <MARGIN>': -1 is not in the range 0 to 4294967295"},
      {{"--pdf-dpi", "4294967296"}, "4294967296 is not in the range 1 to 4294967295"},
      {{"--pdf-dpi", "99999999999999999999999"}, "invalid value '99999999999999999999999' for '--pdf-dpi <PDF_DPI>': 99999999999999999999999 is not in the range 1 to 4294967295"},
      {{"--format", "PDF"}, "invalid value 'PDF' for '--format <FORMAT>'\n  [possible values: pdf, cbz, images]"},
      {{"--format", std::string("pd\xff")}, "invalid value 'pd\xEF\xBF\xBD' for '--format <FORMAT>'"},
      {{"--gamma", "-1"}, "a value is required for '--gamma <GAMMA>' but none was supplied"},
      {{"--gamma", "--rtl"}, "a value is required for '--gamma <GAMMA>' but none was supplied"},
      {{"--gamma"}, "a value is required for '--gamma <GAMMA>' but none was supplied"},
      {{"--gamma", "0x1p3"}, "invalid value '0x1p3' for '--gamma <GAMMA>': not a decimal number"},
      {{"--gamma", "1e"}, "not a decimal number"},
      {{"--gamma", "."}, "not a decimal number"},
      {{"--gamma", "infinite"}, "not a decimal number"},
      {{"--gamma", "nan(1)"}, "not a decimal number"},
      {{"--gamma", "1.5 "}, "not a decimal number"},
      // Values no run can make a sensible page of: all-white pages, panels of no size, no pixels.
      {{"--gamma", "0"}, "invalid value '0' for '--gamma <GAMMA>': not a finite number above 0"},
      {{"--gamma=-1"}, "invalid value '-1' for '--gamma <GAMMA>': not a finite number above 0"},
      {{"--gamma", "inf"}, "invalid value 'inf' for '--gamma <GAMMA>': not a finite number above 0"},
      {{"--gamma", "NaN"}, "invalid value 'NaN' for '--gamma <GAMMA>': not a finite number above 0"},
      {{"--gamma", "1e-46"}, "invalid value '1e-46' for '--gamma <GAMMA>': not a finite number above 0"},
      {{"--print-height", "0"}, "invalid value '0' for '--print-height <PRINT_HEIGHT>': not a finite number above 0"},
      {{"--print-height=-7.2"}, "not a finite number above 0"},
      {{"--print-height", "1e39"}, "not a finite number above 0"},
      {{"--pdf-dpi", "0"}, "invalid value '0' for '--pdf-dpi <PDF_DPI>': 0 is not in the range 1 to 4294967295"},
      {{"--lang="}, "invalid value '' for '--lang <LANG>': a language name or code is required"},
      {{"--lang", " \t"}, "invalid value ' \t' for '--lang <LANG>': a language name or code is required"},
      {{"--no-ocr=yes"}, "unexpected value 'yes' for '--no-ocr' found; no more were expected"},
      {{"--output", "a", "--output", "b"}, "the argument '--output <OUTPUT>' cannot be used multiple times"},
      {{"--rtl", "--rtl"}, "the argument '--rtl' cannot be used multiple times"},
      {{"--output="}, "invalid value '' for '--output <OUTPUT>'"},
      {{"--debug-dir", ""}, "invalid value '' for '--debug-dir <DEBUG_DIR>'"},
      {{""}, "invalid value '' for '[INPUT]'"},
      {{"--lang", std::string("fr\xff")}, "invalid value 'fr\xEF\xBF\xBD' for '--lang <LANG>': invalid UTF-8"},
      {{"a.cbz", "b.cbz"}, "unexpected argument 'b.cbz' found"},
      {{"-x"}, "unexpected argument '-x' found"},
      {{"-1"}, "unexpected argument '-1' found"},
      {{"--gamm", "2"}, "unexpected argument '--gamm' found\n\n  tip: a similar argument exists: '--gamma'"},
      {{"--readable-scael", "1"}, "tip: a similar argument exists: '--readable-scale'"},
      {{"--list-device"}, "tip: a similar argument exists: '--list-devices'"},
      {{"--no-ocr", "--verison"}, "tip: a similar argument exists: '--version'"},
      {{"--zzz"}, "unexpected argument '--zzz' found\n\nUsage:"},
      {{"--help=1"}, "unexpected value '1' for '--help' found"},
  };
  for (const auto& c : cases) {
    // The program is given as a full path, yet the usage line expected below says just "quillcut",
    // so the directory part has to be dropped.
    const Parsed parsed = parse(c.words, "/opt/bin/quillcut");
    const std::string words = fmt::format("{}", fmt::join(c.words, " "));
    EXPECT_EQ(parsed.status(), 2) << words;
    EXPECT_EQ(parsed.out, "") << words;
    EXPECT_THAT(parsed.err, StartsWith("error: ")) << words;
    EXPECT_THAT(parsed.err, HasSubstr(c.message)) << words;
    // Together with the "error: " prefix this fixes the frame around each message: a blank line,
    // the usage, and the pointer to --help as the very end of the text.
    EXPECT_THAT(parsed.err, EndsWith("\n\nUsage: quillcut [OPTIONS] [INPUT]\n\nFor more information, try '--help'.\n"))
        << words;
  }
}

TEST(ParseArgs, UnknownOptionFarFromAllNamesHasNoTip) {
  // An accepted command line would also leave err empty and pass here; that --zzz is refused is
  // covered by its row in the error table.
  EXPECT_THAT(parse({"--zzz"}).err, Not(HasSubstr("tip:")));
}

// Words are handled from left to right and the first one that ends the parse decides. The value 5
// is below the minimum of 30, so it is an error when it comes before --help, but it is never
// reported when --help comes first.
TEST(ParseArgs, ErrorBeforeHelpWinsHelpBeforeErrorWins) {
  EXPECT_EQ(parse({"--quality", "5", "--help"}).status(), 2);
  const Parsed help = parse({"--help", "--quality", "5"});
  EXPECT_EQ(help.status(), 0);
  EXPECT_THAT(help.out, StartsWith("Split comic pages"));
}

TEST(ParseArgs, VersionLine) {
  for (const char* flag : {"-V", "--version"}) {
    const Parsed parsed = parse({flag}, "./build/quillcut-dev");
    EXPECT_EQ(parsed.status(), 0);
    // The name here is fixed: the program was started as quillcut-dev and the line still says
    // quillcut. The usage line, by contrast, takes its name from argv[0].
    EXPECT_EQ(parsed.out, "quillcut 0.1.0\n");
    EXPECT_EQ(parsed.err, "");
  }
}

// Run under the name qc to show that the usage line follows the last part of the program's path.
TEST(ParseArgs, ShortHelpNamesTheFormatValuesOnly) {
  const Parsed parsed = parse({"-h"}, "/usr/local/bin/qc");
  ASSERT_EQ(parsed.status(), 0);
  const std::string& help = parsed.out;
  EXPECT_EQ(parsed.err, "");
  EXPECT_THAT(help, StartsWith("Split comic pages into panels and repack them so they are readable "
                               "on an e-reader without zooming\n\nUsage: qc [OPTIONS] [INPUT]\n"));
  EXPECT_THAT(help, HasSubstr("  [INPUT]  Comic to convert: .pdf, .cbz/.zip, .cbr/.cb7, an image, or a folder of images\n"));
  EXPECT_THAT(help, HasSubstr("  -f, --format <FORMAT>                  [default: pdf] [possible values: pdf, cbz, images]\n"));
  // These two options have no description, so their lines follow each other directly; the long
  // help puts a blank line between them.
  EXPECT_THAT(help, HasSubstr("      --height <HEIGHT>\n      --ppi <PPI>\n"));
  // This phrase belongs to the description of the cbz value, which is left for --help.
  EXPECT_THAT(help, Not(HasSubstr("Comic book zip")));
  // The closing bracket is part of each default, so "[default: 1]" cannot be satisfied by 10.1875
  // or 14, nor "[default: 8]" by 88.
  for (const char* shown : {"[default: 0.8]", "[default: 10.1875]", "[default: 2]", "[default: 1]",
                            "[default: 0.35]", "[default: 0.01]", "[default: 8]", "[default: 14]",
                            "[default: 88]", "[default: 48]", "[default: 300]",
                            "bande dessinée ~11.7)", "-s, --readable-scale <READABLE_SCALE>",
                            "-l, --lang <LANG>", "-d, --device <DEVICE>", "-o, --output <OUTPUT>",
                            "-h, --help", "-V, --version", "      --list-devices  "}) {
    EXPECT_THAT(help, HasSubstr(shown));
  }
  // Float defaults are shown in their shortest form, so max_upscale's 2.0f has to appear as 2.
  EXPECT_THAT(help, Not(HasSubstr("2.0")));
  // --progress-lines is accepted by the parser but kept out of both help texts.
  EXPECT_THAT(help, Not(HasSubstr("progress")));
  // A flag takes no value, so no placeholder in capitals may follow its name.
  EXPECT_THAT(help, Not(HasSubstr("LIST_DEVICES")));
}

TEST(ParseArgs, LongHelpListsEachFormatWithItsText) {
  const Parsed parsed = parse({"--help"});
  ASSERT_EQ(parsed.status(), 0);
  const std::string& help = parsed.out;
  // The value names are padded to the width of the longest, "images:", so that their descriptions
  // line up.
  EXPECT_THAT(help, HasSubstr("  -f, --format <FORMAT>\n          [default: pdf]\n\n"
                              "          Possible values:\n"
                              "          - pdf:    PDF sized to the e-reader screen (copy over USB; works on every e-reader)\n"
                              "          - cbz:    Comic book zip of JPEG pages (for comic reader apps)\n"
                              "          - images: A folder of JPEG pages\n"));
  EXPECT_THAT(help, HasSubstr("      --gamma <GAMMA>\n          Gamma applied to output (>1 darkens; 1.0 = "
                              "unchanged). E-ink often benefits from ~1.4\n\n          [default: 1]\n"));
  EXPECT_THAT(help, HasSubstr("      --height <HEIGHT>\n\n      --ppi <PPI>\n\n"));
  EXPECT_THAT(help, Not(HasSubstr("progress")));
  // The options in declaration order.
  size_t at = 0;
  for (const char* name : {"--output", "--device", "--list-devices", "--width", "--height", "--ppi",
                           "--color", "--format", "--rtl", "--readable-scale", "--print-height",
                           "--rect-crop", "--lang", "--no-ocr", "--no-refine", "--rotate",
                           "--page-break", "--margin", "--gap", "--max-upscale", "--gamma",
                           "--quality", "--threshold", "--split-coverage", "--min-panel-area",
                           "--pdf-dpi", "--debug-dir", "--help", "--version"}) {
    // An option that takes a value is followed by a space, as in "--gamma <GAMMA>", and a flag by
    // the end of its line, so both endings are searched for.
    const size_t found = help.find(fmt::format("{} ", name), at);
    const size_t found_eol = help.find(fmt::format("{}\n", name), at);
    // npos is the largest size_t, so the minimum is the match that exists, and is npos only when
    // neither search found one.
    const size_t next = std::min(found, found_eol);
    ASSERT_NE(next, std::string::npos) << name;
    // The next search starts behind this match. An option listed earlier than its place in the
    // array is therefore not found, and the assertion fails.
    at = next + 1;
  }
}

// These are the same words that --format accepts and that the help lists as possible values.
TEST(FormatName, TextsOfTheValues) {
  EXPECT_EQ(format_name(OutputFormat::Pdf), "pdf");
  EXPECT_EQ(format_name(OutputFormat::Cbz), "cbz");
  EXPECT_EQ(format_name(OutputFormat::Images), "images");
}

}  // namespace
}  // namespace qc
