// Builds a value of a kind-tagged error type (a struct with a `Kind` enum, a `kind` member and the
// fields each kind fills): the kind, then each named field set from its value, left to right.
//
//   return error_of<NetError>(Kind::Decode, &NetError::text, std::move(url), &NetError::source, why);
//
// Every other field keeps its default. The error types' named factories are written through it, so
// a factory states only its kind and what it carries.
#pragma once

#include <utility>

namespace launcher_core {

namespace error_of_detail {
template <class E>
void assign(E&) {}

template <class E, class T, class V, class... Rest>
void assign(E& e, T E::*field, V&& value, Rest&&... rest) {
  e.*field = std::forward<V>(value);
  assign(e, std::forward<Rest>(rest)...);
}
}  // namespace error_of_detail

template <class E, class... FieldsAndValues>
E error_of(typename E::Kind kind, FieldsAndValues&&... fields_and_values) {
  static_assert(sizeof...(FieldsAndValues) % 2 == 0, "error_of takes field-value pairs");
  E e;
  e.kind = kind;
  error_of_detail::assign(e, std::forward<FieldsAndValues>(fields_and_values)...);
  return e;
}

}  // namespace launcher_core
