/*
 * Builds the list text, the id lookup and the numbered terminal question from one fixed table of
 * screens. The order of the table matters twice: a row's index plus one is its number in the
 * question, and a brand's header is printed whenever the brand differs from the row before. An
 * answer is tried first as such a number and then as an id, through the same lookup that callers
 * use for a name. The table's rows are views of string literals, while the devices handed out own
 * their strings.
 */
#include "app/devices.h"

#include <array>

#include <fmt/format.h>

#include "base/question.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qc {
namespace {

// A row added in the middle renumbers every later model in the question, and a row placed away
// from its brand gives that brand a second header. An id must be lower case, since find_device
// lowers only the name it is given.
constexpr auto kDevices = std::to_array<DeviceRow>({
    {"Kindle", "kindle-basic", "Kindle basic 4/5/7/8/10th gen, Kindle Touch (6\", 167 ppi)", 600, 800, 167, false},
    {"Kindle", "kindle-11", "Kindle 11th gen 2022 / Kindle 2024 (6\", 300 ppi)", 1072, 1448, 300, false},
    {"Kindle", "paperwhite-1", "Paperwhite 1/2 (2012-2013, 212 ppi)", 758, 1024, 212, false},
    {"Kindle", "paperwhite-3", "Paperwhite 3/4 (2015-2018), Voyage, Oasis 1 (300 ppi)", 1072, 1448, 300, false},
    {"Kindle", "paperwhite-5", "Paperwhite 5 / Signature Edition (2021, 6.8\")", 1236, 1648, 300, false},
    {"Kindle", "paperwhite-6", "Paperwhite 12th gen (2024, 7\")", 1264, 1680, 300, false},
    {"Kindle", "oasis", "Oasis 2/3 (2017-2019, 7\")", 1264, 1680, 300, false},
    {"Kindle", "colorsoft", "Kindle Colorsoft (2024, 7\", color)", 1264, 1680, 300, true},
    {"Kindle", "scribe", "Kindle Scribe (10.2\")", 1860, 2480, 300, false},
    {"Kindle", "dx", "Kindle DX (9.7\")", 824, 1200, 150, false},
    {"Kobo", "kobo-nia", "Kobo Nia (6\", 212 ppi)", 758, 1024, 212, false},
    {"Kobo", "kobo-clara", "Kobo Clara HD / 2E / BW (6\", 300 ppi)", 1072, 1448, 300, false},
    {"Kobo", "kobo-clara-colour", "Kobo Clara Colour (6\", color)", 1072, 1448, 300, true},
    {"Kobo", "kobo-libra", "Kobo Libra H2O / Libra 2 (7\", 300 ppi)", 1264, 1680, 300, false},
    {"Kobo", "kobo-libra-colour", "Kobo Libra Colour (7\", color)", 1264, 1680, 300, true},
    {"Kobo", "kobo-sage", "Kobo Forma / Sage (8\", 300 ppi)", 1440, 1920, 300, false},
    {"Kobo", "kobo-elipsa", "Kobo Elipsa / Elipsa 2E (10.3\", 227 ppi)", 1404, 1872, 227, false},
    {"PocketBook", "pocketbook-verse-pro", "PocketBook Verse Pro (6\", 300 ppi)", 1072, 1448, 300, false},
    {"PocketBook", "pocketbook-era", "PocketBook Era (7\", 300 ppi)", 1264, 1680, 300, false},
    {"PocketBook", "pocketbook-inkpad-4", "PocketBook InkPad 4 (7.8\", 300 ppi)", 1404, 1872, 300, false},
    {"PocketBook", "pocketbook-inkpad-color-3", "PocketBook InkPad Color 3 (7.8\", color)", 1404, 1872, 300, true},
    {"Boox", "boox-palma", "Boox Palma (6.13\", 300 ppi)", 824, 1648, 300, false},
    {"Boox", "boox-page", "Boox Page / Leaf 3 / Go 7 (7\", 300 ppi)", 1264, 1680, 300, false},
    {"Boox", "boox-note-air", "Boox Note Air 2/3, Tab Ultra (10.3\", 227 ppi)", 1404, 1872, 227, false},
    {"Boox", "boox-go-10", "Boox Go 10.3 (10.3\", 300 ppi)", 1860, 2480, 300, false},
    {"Tolino", "tolino-shine", "Tolino Shine 4 (6\", 300 ppi)", 1072, 1448, 300, false},
    {"Tolino", "tolino-vision", "Tolino Vision 6 (7\", 300 ppi)", 1264, 1680, 300, false},
    {"Tolino", "tolino-epos", "Tolino Epos 3 (8\", 300 ppi)", 1440, 1920, 300, false},
    {"reMarkable", "remarkable-2", "reMarkable 2 (10.3\", 226 ppi)", 1404, 1872, 226, false},
    {"reMarkable", "remarkable-pro", "reMarkable Paper Pro (11.8\", color)", 1620, 2160, 229, true},
    {"Nook", "nook-glowlight-4", "Nook GlowLight 4 (6\", 300 ppi)", 1072, 1448, 300, false},
});

Device to_device(const DeviceRow& row) {
  return {std::string(row.brand), std::string(row.id), std::string(row.description),
          row.width, row.height, row.ppi, row.colour};
}

// Calls line_of(number, row) for every row in order, with a "{brand}:" header before each brand.
template <class LineOf>
std::string grouped_by_brand(LineOf line_of) {
  std::string text;
  // Starts empty, which no row's brand is, so the first row gets its header too.
  std::string_view brand;
  for (size_t i = 0; i < kDevices.size(); ++i) {
    const DeviceRow& row = kDevices[i];
    if (row.brand != brand) {
      brand = row.brand;
      text += fmt::format("{}:\n", brand);
    }
    // Numbers run on across brands and start at 1: index 6, the oasis row, is offered as 7.
    text += line_of(i + 1, row);
  }
  return text;
}

std::string question_text() {
  return "Which e-reader will you read on? (other screens: --width, --height, --ppi)\n" +
         grouped_by_brand([](size_t number, const DeviceRow& row) {
           // Two columns for the number keep the descriptions aligned up to 99 rows.
           return fmt::format("  {:>2}) {}  [{}x{}]\n", number, row.description, row.width,
                              row.height);
         });
}

std::optional<Device> device_of_answer(std::string_view answer) {
  // The range is checked before 1 is subtracted, as 0 would otherwise index outside the table.
  // With 31 rows, "0" and "32" fall through to find_device, which finds nothing because no id is a
  // bare number.
  if (auto number = parse_decimal(answer, true); number && *number >= 1 && *number <= kDevices.size()) {
    return to_device(kDevices[*number - 1]);
  }
  return find_device(answer);
}

}  // namespace

// The array is constant and static, so the span stays valid for the whole run.
std::span<const DeviceRow> device_table() { return kDevices; }

std::vector<Device> device_list() {
  std::vector<Device> devices;
  devices.reserve(kDevices.size());
  for (const DeviceRow& row : kDevices) devices.push_back(to_device(row));
  return devices;
}

std::string device_list_text() {
  return grouped_by_brand([](size_t, const DeviceRow& row) {
    // The longest id, pocketbook-inkpad-color-3, has 25 characters and just fits the 26 columns.
    // Width is aligned right and height left, so that the "x" stands in one column.
    return fmt::format("  {:<26} {:>4}x{:<4} {:>3} ppi  {}\n", row.id, row.width, row.height,
                       row.ppi, row.description);
  });
}

std::optional<Device> find_device(std::string_view name) {
  // Blanks are kept, so " oasis" matches nothing here; the question trims its answers before it
  // asks.
  const std::string wanted = to_lower_ascii(name);
  for (const DeviceRow& row : kDevices) {
    if (row.id == wanted) return to_device(row);
  }
  return std::nullopt;
}

Device custom_device(uint32_t width, uint32_t height, uint32_t ppi, bool colour) {
  // This id is not in the table, so find_device cannot turn it back into a device.
  return {"custom", fmt::format("{}x{}", width, height), "custom", width, height, ppi, colour};
}

Result<Device> prompt_device() { return prompt_device(stdin, line_printer(), is_terminal(stdin)); }

Result<Device> prompt_device(std::FILE* in, LinePrinter& out, bool in_is_terminal) {
  // Tested before anything is printed or read, so a script with piped input gets an error instead
  // of having its data taken as answers.
  if (!in_is_terminal) {
    return fail("no --device given and stdin is not a terminal; pass --device (see --list-devices)");
  }
  // The long list is printed once, outside the loop; a wrong answer repeats only the short prompt.
  QC_TRY(out.print(question_text()));
  const std::string prompt = fmt::format("Select 1-{}: ", kDevices.size());
  for (;;) {
    QC_TRY(out.print(prompt));
    QC_ASSIGN_OR_RETURN(const std::optional<std::string> line,
                        with_context(read_answer(in), "reading selection"));
    // End of input has to leave the loop, as every further read would find nothing again.
    if (!line) return fail("no device selected");
    // A view into line, valid only within this round of the loop.
    const std::string_view answer = trim_white_space(*line);
    if (auto device = device_of_answer(answer)) return *device;
    QC_TRY(out.print(fmt::format("Invalid choice '{}'.\n", answer)));
  }
}

}  // namespace qc
