// Bounds on recursion. Parsing, translation and evaluation recurse along the
// nesting of a query; beyond these bounds a query is refused instead of
// overflowing the stack of whatever thread runs it.
#pragma once

#include <cstddef>

#include "sparql/query.hpp"

namespace sparql::detail {

// Nesting levels the parser accepts: brackets, groups, paths, collections
// and `!`, counted together.
inline constexpr int kMaxNesting = 256;

// Depth of the operator tree a query translates to (a long group of BINDs or
// OPTIONALs nests its operators, not its text).
inline constexpr int kMaxOperatorDepth = 2000;

// True when less than `reserve` bytes of the calling thread's stack remain,
// so that a thread with a small stack refuses a deep query rather than crashing.
bool stack_nearly_full(std::size_t reserve = 64 * 1024);

// For the recursive steps of evaluation.
inline void refuse_if_stack_nearly_full() {
  if (stack_nearly_full()) [[unlikely]]
    throw SyntaxError("query nested too deeply for the stack of the thread that runs it");
}

}  // namespace sparql::detail
