#pragma once

// The one error model of the backend.
//
// Every operation that can fail returns `Result<T>`: either its value or an
// `Error` holding the user-facing message text. Failures are passed up
// unchanged with TRY, and only the command boundary hands the text to the
// caller. Exceptions are reserved for faults (bugs, allocation failure);
// the command boundary treats a thrown exception as an abnormal failure,
// which poisons the store lock if it was held.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace orbisle {

// A marker beside the message for the few failures the page must recognise
// (to offer a way out rather than only show the text). The message stays
// the whole story for everyone else.
enum class ErrorKind { None, MissingFolder, RateLimited };

// The marker as the command boundary writes it ("" for None).
constexpr std::string_view error_kind_text(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::MissingFolder:
        return "missing_folder";
    case ErrorKind::RateLimited:
        return "rate_limited";
    case ErrorKind::None:
        break;
    }
    return "";
}

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::None;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that produces nothing but may fail.
using Done = Result<void>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error{std::move(message)});
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message)
{
    return std::unexpected<Error>(Error{std::move(message), kind});
}

} // namespace orbisle

// Evaluates a Result-valued expression; on failure returns its Error from the
// enclosing function, otherwise yields the value. A named Result is copied
// from, never moved out of, so it stays usable after the TRY.
#define TRY(expression)                                                   \
    __extension__({                                                       \
        auto&& _try_result = (expression);                                \
        if (!_try_result) [[unlikely]]                                    \
            return std::unexpected<::orbisle::Error>(                     \
                std::forward<decltype(_try_result)>(_try_result).error()); \
        std::forward<decltype(_try_result)>(_try_result).value();         \
    })
