// A mutation loop over the page decoders and the ZIP reader, for a build with AddressSanitizer and
// UndefinedBehaviorSanitizer: the sanitizers are the oracle, a decoding error is a good outcome.
//
//   fuzz_inputs SECONDS WORK_DIR SEED_FILE...
//
// Each input is written to WORK_DIR/current before it is tried, so that the input that brought the
// process down is there afterwards. Seeds ending in .zip or .cbz go to the ZIP reader, the others
// to the decoders (with the seed's name as the extension hint). Inputs that still decode become
// seeds themselves.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/decode.h"
#include "input/zip_pages.h"
#include "progress/progress.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Seed {
  std::filesystem::path path;
  Bytes bytes;
  bool zip = false;
};

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : random_(seed) {}

  Bytes mutate(const Bytes& original, const Bytes& other) {
    Bytes b = original;
    const int rounds = 1 + static_cast<int>(below(8));
    for (int r = 0; r < rounds; ++r) step(b, other);
    return b;
  }

 private:
  uint64_t below(uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(random_); }

  void step(Bytes& b, const Bytes& other) {
    static constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
    if (b.empty()) {
      b.push_back(static_cast<uint8_t>(below(256)));
      return;
    }
    const size_t at = below(b.size());
    switch (below(9)) {
      case 0: b[at] ^= static_cast<uint8_t>(1u << below(8)); break;
      case 1: b[at] = static_cast<uint8_t>(below(256)); break;
      case 2: b[at] = kInteresting[below(std::size(kInteresting))]; break;
      case 3: {  // a 16- or 32-bit field set to an extreme, either byte order
        const size_t width = below(2) ? 2 : 4;
        const uint8_t fill = below(2) ? 0xFF : 0x00;
        for (size_t i = 0; i < width && at + i < b.size(); ++i) b[at + i] = fill;
        if (below(2) && at < b.size()) b[at] = 0x7F;
        break;
      }
      case 4: b.resize(at); break;  // cut
      case 5: {  // remove a run
        const size_t n = std::min<size_t>(b.size() - at, 1 + below(64));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 6: {  // repeat a run
        const size_t n = std::min<size_t>(b.size() - at, 1 + below(64));
        const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size())), run.begin(), run.end());
        break;
      }
      case 7: {  // random bytes in
        const size_t n = 1 + below(16);
        Bytes run(n);
        for (auto& v : run) v = static_cast<uint8_t>(below(256));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
      }
      default: {  // a run of another seed over this one
        if (other.empty()) break;
        const size_t from = below(other.size());
        const size_t n = std::min<size_t>({other.size() - from, b.size() - at, 1 + below(256)});
        std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(from), n, b.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
    }
  }

  std::mt19937_64 random_;
};

qc::Progress hidden_progress() {
  qc::ProgressSetup setup;
  setup.kind = qc::ProgressKind::Spinner;
  return qc::make_progress(std::move(setup));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fuzz_inputs SECONDS WORK_DIR SEED_FILE...\n");
    return 2;
  }
  const auto seconds = std::chrono::seconds(std::stoll(argv[1]));
  const std::filesystem::path work = argv[2];
  std::vector<Seed> seeds;
  for (int i = 3; i < argc; ++i) {
    Seed seed{argv[i], read_all(argv[i])};
    const std::string ext = seed.path.extension().string();
    seed.zip = ext == ".zip" || ext == ".cbz";
    seeds.push_back(std::move(seed));
  }
  constexpr size_t kMostSeeds = 4096;
  std::filesystem::create_directories(work);
  const auto current = work / "current";
  const auto unpacked = work / "unpacked";
  Mutator mutator(std::random_device{}());
  std::mt19937_64 pick(std::random_device{}());
  const auto start = std::chrono::steady_clock::now();
  uint64_t tried = 0, decoded = 0;
  while (std::chrono::steady_clock::now() - start < seconds) {
    const Seed seed = seeds[pick() % seeds.size()];  // copies: the list may grow below
    const Seed& other = seeds[pick() % seeds.size()];
    const Bytes input = mutator.mutate(seed.bytes, other.bytes);
    write_all(current, input);
    bool took = false;
    if (seed.zip) {
      std::filesystem::remove_all(unpacked);
      std::filesystem::create_directories(unpacked);
      auto archive = work / ("input" + seed.path.extension().string());
      write_all(archive, input);
      if (auto pages = qc::extract_zip(archive, unpacked, hidden_progress())) {
        for (const auto& page : *pages) took |= qc::load_page_image(page).has_value();
      }
    } else {
      took = qc::decode_image(input, seed.path.filename()).has_value();
    }
    // An input that still decodes joins the seeds, so that mutations pile up on what gets through.
    if (took && seeds.size() < kMostSeeds) seeds.push_back({seed.path, input, seed.zip});
    decoded += took;
    ++tried;
  }
  std::printf("%llu inputs tried, %llu decoded\n", static_cast<unsigned long long>(tried),
              static_cast<unsigned long long>(decoded));
  return 0;
}
