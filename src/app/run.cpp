#include "app/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/devices.h"
#include "app/jobs.h"
#include "app/language_prompt.h"
#include "app/output_path.h"
#include "app/report.h"
#include "app/source_page.h"
#include "base/files.h"
#include "base/replacing_file.h"
#include "base/temp_dir.h"
#include "base/text.h"
#include "base/work_pool.h"
#include "detect/detect.h"
#include "detect/settle_outlines.h"
#include "input/input.h"
#include "layout/layout.h"
#include "ocr/language_tag.h"
#include "ocr/tesseract_check.h"
#include "output/archive_writers.h"
#include "output/render.h"
#include "output/word_placement.h"
#include "progress/progress.h"

namespace qc {
namespace {

constexpr float kMinReadableScale = 0.1f;
constexpr float kMaxReadableScale = 4.0f;
constexpr uint32_t kMaxJpegSide = 65500;  // libjpeg's largest side
constexpr const char* kDebugReportName = "report.txt";

// The device together with how it was chosen: `asked` later lets choose_text_layer() prompt for a
// language and makes a failed language check an error instead of a warning.
struct ChosenDevice {
  Device device;
  bool asked = false;  // the e-reader question was asked
};

Result<ChosenDevice> choose_device(const Args& args) {
  if (args.device) {
    auto found = find_device(*args.device);
    if (!found) return fail("unknown device '{}' (see --list-devices)", *args.device);
    return ChosenDevice{std::move(*found), false};
  }
  if (args.width) {
    // The parser makes the three options require each other, but lets 0 through; a screen with no
    // pixels or no pixels per inch cannot be laid out nor given a PDF page size.
    if (*args.width == 0 || *args.height == 0 || *args.ppi == 0)
      return fail("a custom screen needs --width, --height and --ppi above 0");
    // Every output page is a JPEG image of the screen's size, and JPEG has no room for more.
    if (*args.width > kMaxJpegSide || *args.height > kMaxJpegSide)
      return fail("a custom screen can be at most {} pixels wide and high", kMaxJpegSide);
    return ChosenDevice{custom_device(*args.width, *args.height, *args.ppi, args.color), false};
  }
  QC_ASSIGN_OR_RETURN(Device device, prompt_device());
  return ChosenDevice{std::move(device), true};
}

// Margins that meet leave no room for a panel; only the screen tells how much is too much.
Status check_margin(uint32_t margin, const Device& device) {
  const uint32_t shorter = std::min(device.width, device.height);
  const uint32_t largest = shorter > 0 ? (shorter - 1) / 2 : 0;
  if (margin <= largest) return {};
  return fail(
      ErrorCode::Usage,
      invalid_value_message("margin", fmt::format("{}", margin),
                            fmt::format("{} is not in the range 0 to {} for the {}x{} screen",
                                        margin, largest, device.width, device.height)));
}

// The text-layer code: present exactly when the text layer is on.
Result<std::optional<std::string>> choose_text_layer(const Args& args, bool device_asked,
                                                     std::string& language_text) {
  if (args.lang) {
    language_text = *args.lang;
  } else if (device_asked && !args.no_ocr && format_row(args.format).text_layer) {
    QC_ASSIGN_OR_RETURN(language_text, prompt_language());
  } else {
    language_text = "en";
  }
  if (!format_row(args.format).text_layer || args.no_ocr) return std::optional<std::string>{};

  auto language = check_tesseract_language(language_text);
  if (!language) {
    std::string reason = language.error().text();
    if (args.lang || device_asked)
      return fail("{}\n(or pass --no-ocr to convert without the dictionary text layer)", reason);
    QC_TRY(warning(reason + "; continuing without a text layer"));
    return std::optional<std::string>{};
  }
  QC_TRY(info("Text layer: {} (dictionary lookup enabled)\n", language->name));
  return std::optional<std::string>{std::move(language->code)};
}

DetectSettings make_detect_settings(const Args& args) {
  DetectSettings settings;
  settings.split_coverage = args.split_coverage;
  settings.min_panel_area = args.min_panel_area;
  settings.threshold = args.threshold;
  settings.outline_allowed = !args.rect_crop;
  settings.rtl = args.rtl;
  return settings;
}

// Screen size and ppi come from the device, the rest from the command line. max_upscale never ends
// up below 1.0: 0.5 becomes 1.0, while 1.5 stays.
LayoutSettings make_layout_settings(const Args& args, const Device& device) {
  LayoutSettings settings;
  settings.width = device.width;
  settings.height = device.height;
  settings.ppi = device.ppi;
  settings.margin = args.margin;
  settings.gap = args.gap;
  settings.readable_scale = args.readable_scale;
  settings.print_height = args.print_height;
  // Not a number fails the comparison and gives 1.0 too.
  settings.max_upscale = args.max_upscale > 1.0f ? args.max_upscale : 1.0f;
  settings.rotate = args.rotate;
  settings.page_break = args.page_break;
  settings.rtl = args.rtl;
  return settings;
}

// `colour` is passed in because run() derives it from both the device and the command line;
// reading device.colour here would lose the --color override.
RenderSettings make_render_settings(const Args& args, const Device& device, bool colour) {
  RenderSettings settings;
  settings.width = device.width;
  settings.height = device.height;
  settings.gamma = args.gamma;
  settings.quality = args.quality;
  settings.colour = colour;
  return settings;
}

// One parallel stage under a bar of its own: `work(i, bar)` for each item, the bar counting the
// items as the workers take them. The bar is cleared when the stage succeeds; a failing stage
// leaves it to go with its handle.
template <class Work>
auto run_stage(std::string name, size_t count, std::string unit, Work&& work,
               const Admission& admission) {
  Progress bar = new_bar(std::move(name), count, std::move(unit));
  const auto job = [&](size_t i) { return work(i, bar); };
  const auto taken = [&](size_t) { bar.inc(); };
  if constexpr (std::is_same_v<decltype(work(size_t{0}, bar)), Status>) {
    Status done = parallel_for_each(count, job, taken, admission);
    if (done) bar.finish_and_clear();
    return done;
  } else {
    auto results = parallel_map(count, job, taken, admission);
    if (results) bar.finish_and_clear();
    return results;
  }
}

// Steps of the second round: refine the pages holding a doubtful panel, apply the new panel lists
// in page order, and report what changed.
Status refine_pages(std::vector<SourcePage>& pages, const DetectSettings& settings) {
  const std::vector<size_t> indices = largest_doubtful_first(pages, find_doubtful_pages(pages));
  QC_ASSIGN_OR_RETURN(auto results, run_stage(
                                        "Refining", indices.size(), "pages",
                                        [&](size_t i, const Progress&) {
                                          return refine_source_page(indices[i], pages, settings.rtl,
                                                                    settings.pad_fraction);
                                        },
                                        page_admission(pages, indices)));
  std::sort(results.begin(), results.end(),
            [](const RefineOutcome& a, const RefineOutcome& b) { return a.index < b.index; });
  size_t split = 0, pieces = 0, merged = 0, dropped = 0;
  for (auto& [index, result] : results) {
    pages[index].panels = std::move(result.panels);
    split += result.panels_split;
    pieces += result.pieces;
    merged += result.fragments_merged;
    dropped += result.slivers_dropped;
  }
  return info(
      "Second round: split {} panel(s) into {}, merged {} fragment(s), dropped {} sliver(s); "
      "{} still doubtful\n",
      split, pieces, merged, dropped, count_doubtful_panels(pages));
}

Status write_debug_folder(const std::vector<SourcePage>& pages, const std::filesystem::path& folder) {
  QC_TRY(run_stage(
      "Debug", pages.size(), "pages",
      [&](size_t i, const Progress&) { return write_debug_page(i, pages[i], folder); },
      page_admission(pages, all_indices(pages.size()))));
  return write_whole_file(folder / kDebugReportName,
                          build_report_text(pair_paths_with_panels(pages)));
}

// Seconds since start as the whole seconds plus the rest in nanoseconds, in 32-bit floats.
float elapsed_seconds(std::chrono::steady_clock::time_point start) {
  // With 2.5 s elapsed, whole is 2 and nanos is 500000000, which gives 2 + 0.5. The steady clock
  // keeps the figure right when the system time is changed during a run.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1000000000.0f;
}

// The PDF title: the input's file stem when it is valid UTF-8, else "comic".
std::string pdf_title(const std::filesystem::path& input) {
  auto stem = file_stem_text(input);
  return stem ? *stem : std::string("comic");
}

// A file's identity on its device, through links; nothing when it does not exist or cannot be read.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

// stat() follows symbolic links, so a link and its target give the same pair of device and inode.
std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

// Writing the output must never destroy what the run reads: the input file, the input folder for a
// folder of images, or a page file. Compared by identity, so other spellings and links count too.
// `files` are what the run writes: the output, or the files it writes under names of its own (an
// image folder's pages, the debug folder's), which a single image input or a page in a folder below
// the input may well be named as.
Status refuse_files_over_input(std::span<const std::filesystem::path> files,
                               const std::filesystem::path& input,
                               std::span<const std::filesystem::path> pages) {
  std::vector<std::pair<FileId, const std::filesystem::path*>> targets;
  for (const auto& file : files)
    if (const std::optional<FileId> id = file_id(file)) targets.emplace_back(*id, &file);
  if (targets.empty()) return {};  // new files harm nothing
  const std::optional<FileId> input_id = file_id(input);
  for (const auto& [id, file] : targets) {
    if (input_id == id)
      return fail("the output {} is the input {}", display_path(*file), display_path(input));
  }
  for (const auto& page : pages) {
    const std::optional<FileId> page_id = file_id(page);
    for (const auto& [id, file] : targets) {
      if (page_id == id)
        return fail("the output {} is the input's page {}", display_path(*file), display_path(page));
    }
  }
  return {};
}

// `count` files named by `name` (of the positions 0, 1, ...) in `folder`.
template <class Name>
std::vector<std::filesystem::path> numbered_files(const std::filesystem::path& folder, size_t count,
                                                  Name&& name) {
  std::vector<std::filesystem::path> files;
  files.reserve(count);
  for (size_t i = 0; i < count; ++i) files.push_back(folder / name(i));
  return files;
}

// What the run writes, as far as it is known: the output from the start, the debug folder's files
// once the readable pages are counted, an image folder's page files once the output pages are.
struct Writes {
  const Args& args;
  const std::filesystem::path& output;
  std::optional<size_t> debug_pages = std::nullopt;
  std::optional<size_t> output_pages = std::nullopt;
};

std::vector<std::filesystem::path> written_files(const Writes& writes) {
  std::vector<std::filesystem::path> files = {writes.output};
  if (writes.args.debug_dir && writes.debug_pages) {
    for (auto& file : numbered_files(*writes.args.debug_dir, *writes.debug_pages, debug_page_name))
      files.push_back(std::move(file));
    files.push_back(*writes.args.debug_dir / kDebugReportName);
  }
  if (format_row(writes.args.format).numbered_files && writes.output_pages) {
    for (auto& file : numbered_files(writes.output, *writes.output_pages,
                                     [](size_t i) { return page_file_name(i + 1); }))
      files.push_back(std::move(file));
    // Page files of an earlier run go as well.
    std::error_code unread;  // a new folder has none
    for (auto& earlier : page_files_in(writes.output, unread)) files.push_back(std::move(earlier));
  }
  return files;
}

// The one check that the run writes over nothing it reads, made again whenever more of either is
// known, and always before the first write of what that adds.
Status refuse_writes_over_input(const Writes& writes,
                                std::span<const std::filesystem::path> pages) {
  return refuse_files_over_input(written_files(writes), *writes.args.input, pages);
}

// What writing the output and the debug folder would run into, found before any page is loaded
// rather than after all were processed.
Status check_output_writable(const std::filesystem::path& output, OutputFormat format,
                             const std::optional<std::filesystem::path>& debug_dir) {
  const Status output_writable =
      format_row(format).numbered_files ? probe_folder(output) : ReplacingFile::probe(output);
  if (!output_writable)
    return fail("cannot write {}: {}", display_path(output), output_writable.error().text());
  if (!debug_dir) return {};
  const Status debug_writable = probe_folder(*debug_dir);
  if (!debug_writable)
    return fail("cannot write the debug folder {}: {}", display_path(*debug_dir),
                debug_writable.error().text());
  return {};
}

// What the layout, the renderer and the text layer read of the source pages, each list in page
// order.
struct PagesForLayout {
  // Entry i of each of the four lists belongs to the same source page, so a page must not be added
  // to or removed from one list alone.
  std::vector<std::filesystem::path> paths;
  std::vector<LayoutInputPage> inputs;
  std::vector<PanelMasks> masks;
  std::vector<std::vector<OcrWord>> words;
};

// The pages are used up: their panel shapes and words move into the lists.
PagesForLayout reshape_for_layout(std::vector<SourcePage>&& pages) {
  PagesForLayout out;
  out.paths = clone_page_paths(pages);
  out.inputs.reserve(pages.size());
  out.masks.reserve(pages.size());
  out.words.reserve(pages.size());
  for (auto& page : pages) {
    LayoutInputPage input;
    input.page_height = page.height;
    input.rects.reserve(page.panels.size());
    // The rectangles have to be copied before the panels are moved into collect_panel_masks()
    // below.
    for (const auto& panel : page.panels) input.rects.push_back({panel.x, panel.y, panel.w, panel.h});
    out.inputs.push_back(std::move(input));
    out.masks.push_back(collect_panel_masks(std::move(page.panels)));
    out.words.push_back(std::move(page.words));
  }
  pages.clear();
  return out;
}

// What the run settles before it reads a page: the screen, the text layer and the output.
struct RunPlan {
  Device device;
  bool colour = false;
  std::optional<std::string> text_code;  // Tesseract's code of the text layer; none: no text layer
  std::string language_text;             // as given or answered, for the PDF's language tag
  std::filesystem::path output;
};

// The checks and the questions that come before any page is read, in the order of their messages.
Result<RunPlan> plan_run(const Args& args) {
  if (!args.input) return fail("missing INPUT (see --help)");
  const float scale = args.readable_scale;
  if (!(scale >= kMinReadableScale && scale <= kMaxReadableScale))
    return fail("--readable-scale must be between {:.1f} and {:.1f}", kMinReadableScale,
                kMaxReadableScale);

  RunPlan plan;
  QC_ASSIGN_OR_RETURN(ChosenDevice chosen, choose_device(args));
  plan.device = std::move(chosen.device);
  const Device& device = plan.device;
  QC_TRY(check_margin(args.margin, device));
  plan.colour = device.colour || args.color;
  const Status target_shown = info("Target: {} ({}x{} @ {} ppi)\n", device.description,
                                   device.width, device.height, device.ppi);
  // A failing language check is the error to report, even when the target line was lost.
  QC_ASSIGN_OR_RETURN(plan.text_code, choose_text_layer(args, chosen.asked, plan.language_text));
  QC_TRY(target_shown);

  plan.output = args.output ? *args.output : make_default_output_path(*args.input, args.format);
  QC_TRY(refuse_writes_over_input({args, plan.output}, {}));
  QC_TRY(check_output_writable(plan.output, args.format, args.debug_dir));
  return plan;
}

// The input's pages as image files, unpacked or rasterised into `temp_dir` where need be.
Result<std::vector<std::filesystem::path>> load_pages(const Args& args, const RunPlan& plan,
                                                      const TempDir& temp_dir) {
  std::vector<std::filesystem::path> paths;
  {
    Progress spinner = new_spinner("Loading", "");
    QC_ASSIGN_OR_RETURN(paths, open_input(*args.input, temp_dir.path(), args.pdf_dpi, spinner));
    spinner.finish_and_clear();
  }
  // Page files of a folder are known only now; nothing has been written yet.
  QC_TRY(refuse_writes_over_input({args, plan.output}, paths));
  QC_TRY(info("Loaded {} source page(s)\n", paths.size()));
  if (args.debug_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*args.debug_dir, ec);
    if (ec) return fail(ec);
  }
  return paths;
}

// The readable pages with their panels (and words, with a text layer), size outliers flagged.
Result<std::vector<SourcePage>> detect_pages(const std::vector<std::filesystem::path>& paths,
                                             const DetectSettings& settings, const RunPlan& plan) {
  QC_ASSIGN_OR_RETURN(
      auto detected,
      run_stage(
          "Detecting", paths.size(), plan.text_code ? "pages (panels + text)" : "pages",
          [&](size_t i, const Progress& bar) {
            return detect_source_page(paths[i], settings, plan.text_code, bar);
          },
          detect_admission(paths)));
  std::vector<SourcePage> pages;
  for (DetectedPage& page : detected)
    if (!page.skipped) pages.push_back(std::move(page.page));
  if (pages.empty()) return fail("no readable pages");

  flag_size_outliers(pages);
  const size_t doubtful = count_doubtful_panels(pages);
  if (plan.text_code) {
    QC_TRY(info("Detected {} panel(s) ({} doubtful), recognised {} word(s)\n", count_panels(pages),
                doubtful, count_words(pages)));
  } else {
    QC_TRY(info("Detected {} panel(s) ({} doubtful)\n", count_panels(pages), doubtful));
  }
  return pages;
}

// The second round on the pages with a doubtful panel, then every shaped panel's outline settled
// against its neighbours: shapes cut a neighbour's art out of a panel's box, not ink that no panel
// would show.
Status settle_panels(std::vector<SourcePage>& pages, const Args& args,
                     const DetectSettings& settings) {
  if (!args.no_refine && count_doubtful_panels(pages) > 0) QC_TRY(refine_pages(pages, settings));
  if (settings.outline_allowed)
    for (SourcePage& page : pages) settle_panel_outlines(page.panels);
  return {};
}

Status write_debug(const std::vector<SourcePage>& pages, const Args& args, const RunPlan& plan,
                   const std::vector<std::filesystem::path>& paths) {
  if (!args.debug_dir) return {};
  QC_TRY(refuse_writes_over_input({args, plan.output, pages.size()}, paths));
  return write_debug_folder(pages, *args.debug_dir);
}

// Runs of output pages that begin on the same source page are drawn by one job, which decodes each
// source page once for the run; the bar counts the output pages as they are drawn.
Result<std::vector<std::vector<uint8_t>>> render_pages(const std::vector<OutputPage>& output_pages,
                                                       const PagesForLayout& sources,
                                                       const RenderSettings& settings) {
  Progress bar = new_bar("Rendering", output_pages.size(), "pages");
  const std::vector<RenderGroup> groups = group_by_first_source(output_pages);
  QC_ASSIGN_OR_RETURN(
      auto rendered,
      parallel_map(
          groups.size(),
          [&](size_t i) {
            const RenderGroup& group = groups[i];
            return render_output_pages(std::span(output_pages).subspan(group.first, group.count),
                                       sources.paths, sources.masks, settings, [&] { bar.inc(); });
          },
          {},
          render_admission(output_pages, groups, sources.paths, settings.width, settings.height)));
  bar.finish_and_clear();
  std::vector<std::vector<uint8_t>> encoded;
  encoded.reserve(output_pages.size());
  for (auto& group : rendered) {
    for (auto& page : group) encoded.push_back(std::move(page));
  }
  return encoded;
}

Status write_book(const Args& args, const RunPlan& plan,
                  const std::vector<std::vector<uint8_t>>& encoded,
                  const std::vector<OutputPage>& output_pages, const PagesForLayout& sources,
                  const RenderSettings& settings) {
  Progress spinner = new_spinner("Writing", display_path(plan.output));
  BookToWrite book;
  book.output = plan.output;
  book.pages = encoded;
  book.layout = output_pages;
  book.words = sources.words;
  book.masks = sources.masks;
  book.render = settings;
  book.ppi = plan.device.ppi;
  book.title = pdf_title(*args.input);
  if (plan.text_code) book.language = to_language_tag(plan.language_text);
  QC_TRY(format_row(args.format).write(book));
  spinner.finish_and_clear();
  return {};
}

}  // namespace

Status run(const Args& args) {
  if (args.list_devices) {
    // The list's exit status has never depended on its write.
    static_cast<void>(info(device_list_text()));
    return {};
  }
  QC_ASSIGN_OR_RETURN(const RunPlan plan, plan_run(args));
  const auto start = std::chrono::steady_clock::now();
  QC_ASSIGN_OR_RETURN(TempDir temp_dir, TempDir::create());

  QC_ASSIGN_OR_RETURN(const auto paths, load_pages(args, plan, temp_dir));
  const DetectSettings detect_settings = make_detect_settings(args);
  QC_ASSIGN_OR_RETURN(std::vector<SourcePage> pages, detect_pages(paths, detect_settings, plan));
  QC_TRY(settle_panels(pages, args, detect_settings));
  QC_TRY(write_debug(pages, args, plan, paths));

  const size_t readable_pages = pages.size();
  const PagesForLayout sources = reshape_for_layout(std::move(pages));
  const std::vector<OutputPage> output_pages =
      layout_pages(sources.inputs, make_layout_settings(args, plan.device));
  // Only now is the number of page files known; no output page has been written yet.
  QC_TRY(refuse_writes_over_input({args, plan.output, readable_pages, output_pages.size()}, paths));

  const RenderSettings render_settings = make_render_settings(args, plan.device, plan.colour);
  QC_ASSIGN_OR_RETURN(const auto encoded, render_pages(output_pages, sources, render_settings));
  QC_TRY(write_book(args, plan, encoded, output_pages, sources, render_settings));
  return info("Wrote {} page(s) to {} in {:.1f}s\n", encoded.size(), display_path(plan.output),
              static_cast<double>(elapsed_seconds(start)));
}

}  // namespace qc
