// The one way errors travel up through the library.
//
// Fallible operations return std::expected<T, E>. Inside a function that itself returns
// std::expected<U, F> (with F constructible from E):
//   VESK_TRY(expr);            evaluates expr and returns its error, if any; the value is dropped.
//                              expr may also name a result already held: VESK_TRY(decoded);
//   VESK_TRY_ASSIGN(decl, expr) evaluates expr, returns its error, else moves its value into
//                              `decl` (a declaration such as `auto n` or `const auto& x`, or an
//                              existing lvalue).
// Both mark the error path unlikely, so the happy path stays straight-line code.
#pragma once

#include <expected>
#include <utility>

#define VESK_TRY_CONCAT_INNER(a, b) a##b
#define VESK_TRY_CONCAT(a, b) VESK_TRY_CONCAT_INNER(a, b)

#define VESK_TRY(expr)                                          \
  do {                                                          \
    auto&& vesk_try_result_ = (expr);                           \
    if (!vesk_try_result_) [[unlikely]]                         \
      return std::unexpected(std::move(vesk_try_result_.error())); \
  } while (false)

#define VESK_TRY_ASSIGN_IMPL(tmp, decl, expr)          \
  auto&& tmp = (expr);                                 \
  if (!tmp) [[unlikely]]                               \
    return std::unexpected(std::move(tmp.error()));    \
  decl = std::move(*tmp)

#define VESK_TRY_ASSIGN(decl, expr) \
  VESK_TRY_ASSIGN_IMPL(VESK_TRY_CONCAT(vesk_try_value_, __LINE__), decl, expr)
