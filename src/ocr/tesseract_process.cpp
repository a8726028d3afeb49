#include "ocr/tesseract_process.h"

namespace qc {
namespace {

// The word table of a dense page of small print runs to a few hundred kilobytes; a Tesseract that
// goes on far past that is broken, and must not take the run's memory with it.
constexpr size_t kMaxTesseractOutput = size_t{64} << 20;

}  // namespace

Result<ProcessOutput> run_tesseract_process(const std::string& program, const std::vector<std::string>& args,
                                      std::span<const uint8_t> input, ErrorStream error_stream,
                                      const std::string& start_context) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  // Several pages are recognised at once, one Tesseract each; its own threads would only compete.
  spec.extra_env = {{"OMP_THREAD_LIMIT", "1"}};
  spec.input = StreamMode::Pipe;
  spec.input_bytes.assign(input.begin(), input.end());
  spec.output = StreamMode::Pipe;
  spec.error = error_stream == ErrorStream::Capture ? StreamMode::Pipe : StreamMode::Null;
  Result<ChildProcess> child = with_context(ChildProcess::start(std::move(spec)), start_context);
  if (!child) return std::unexpected(std::move(child).error());
  QC_ASSIGN_OR_RETURN(std::string out, child->read_output(kMaxTesseractOutput));
  QC_ASSIGN_OR_RETURN(const ExitCode exit_code, child->wait());
  return ProcessOutput{exit_code, std::move(out), child->take_error_output()};
}

}  // namespace qc
