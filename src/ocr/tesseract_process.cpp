#include "ocr/tesseract_process.h"

namespace qc {
namespace {

// The word table of a dense page of small print runs to a few hundred kilobytes; a Tesseract that
// goes on far past that is broken, and must not take the run's memory with it.
constexpr size_t kMaxTesseractOutput = size_t{64} << 20;

}  // namespace

Result<ProcessOutput> run_tesseract_process(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::span<const uint8_t> input, StreamMode error,
                                            const std::string& start_context) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  // Several pages are recognised at once, one Tesseract each; its own threads would only compete.
  spec.extra_env = {{"OMP_THREAD_LIMIT", "1"}};
  spec.input = StreamMode::Pipe;
  spec.input_bytes.assign(input.begin(), input.end());
  spec.output = StreamMode::Pipe;
  spec.output_limit = kMaxTesseractOutput;
  spec.error = error;
  Result<ProcessOutput> run = run_process(std::move(spec));
  if (!run && run.error().code() == ErrorCode::NotStarted) run.error().context(start_context);
  return run;
}

}  // namespace qc
