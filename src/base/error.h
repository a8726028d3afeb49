// The one error type of the program, and Result<T>.
//
// An Error is a chain of messages, outermost first: a low-level failure ("No such file or directory")
// gains context on its way up ("decoding page.png: ..."). Shown to the user, the chain is joined by
// ": " on one line. Fallible functions return Result<T> = std::expected<T, Error>; no exception
// crosses a module boundary.
//
// Most callers only pass an error on. The few that must act on what kind of failure it was read its
// code, which the innermost cause sets and context never changes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace qc {

enum class ErrorCode {
  Other,
  OutOfMemory,     // memory ran out: not a fault of the input, and no reason to go on without it
  NotStarted,      // a program could not be found or started
  Usage,           // an option value refused once the run knew more than the parser: status 2
  TooLong,         // a stream went on past the bytes its reader allows
  NotRegularFile,  // a path named a folder, pipe, device or anything but a regular file
};

class Error {
 public:
  explicit Error(std::string message, ErrorCode code = ErrorCode::Other) : code_(code) {
    messages_.push_back(std::move(message));
  }

  // Adds an outer layer: "outer: <the chain so far>".
  Error&& context(std::string outer) && {
    messages_.insert(messages_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error& context(std::string outer) & {
    messages_.insert(messages_.begin(), std::move(outer));
    return *this;
  }

  const std::vector<std::string>& messages() const { return messages_; }
  ErrorCode code() const { return code_; }

  // The whole chain on one line, joined by ": ".
  std::string text() const;

 private:
  std::vector<std::string> messages_;  // never empty
  ErrorCode code_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected<Error>(Error(std::move(message), code));
}

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return fail(fmt::format(format, std::forward<Args>(args)...));
}

// The system's own message for an error code, with no context added.
inline std::unexpected<Error> fail(const std::error_code& code) {
  return fail(code == std::errc::not_enough_memory ? ErrorCode::OutOfMemory : ErrorCode::Other,
              code.message());
}

// The system's message for an errno value, or for the current errno; ENOMEM is OutOfMemory.
std::unexpected<Error> fail_errno(int code);
std::unexpected<Error> fail_errno();

// Memory ran out: "out of memory", the one message for a failed allocation wherever it is caught.
Error out_of_memory();

// Stops the program on a state its own code can never reach: "internal error: <what>" on standard
// error, then abort.
[[noreturn]] void internal_error(std::string_view what);

// Adds context to the error of a result, passing a value through untouched: the one way context
// is added on the way up.
template <class T>
Result<T> with_context(Result<T>&& result, std::string outer) {
  if (!result) result.error().context(std::move(outer));
  return std::move(result);
}

}  // namespace qc

// Returns early from the enclosing function with the error of a failed Result.
#define QC_TRY(expr)                                                   \
  do {                                                                 \
    if (auto qc_try_result_ = (expr); !qc_try_result_)                 \
      return std::unexpected(std::move(qc_try_result_).error());       \
  } while (0)

// Declares `var` from the value of a Result, or returns its error.
#define QC_ASSIGN_OR_RETURN(var, expr)                                 \
  auto QC_CONCAT_(qc_result_, __LINE__) = (expr);                      \
  if (!QC_CONCAT_(qc_result_, __LINE__))                               \
    return std::unexpected(std::move(QC_CONCAT_(qc_result_, __LINE__)).error()); \
  var = std::move(*QC_CONCAT_(qc_result_, __LINE__))
#define QC_CONCAT_(a, b) QC_CONCAT_INNER_(a, b)
#define QC_CONCAT_INNER_(a, b) a##b
