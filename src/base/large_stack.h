// Runs a function on a thread of its own with a large stack, and waits for
// it: for code that follows nesting in its input by recursion (a parser of
// files from anywhere), so that depth a caller checks afterwards turns into
// its message instead of a stack overflow. The stack is address space,
// reserved, not memory: only the pages the function touches are used.
#pragma once

#include <cstddef>
#include <functional>

namespace quillo {

// The stack large recursive readers get: 512 MiB of address space.
inline constexpr std::size_t kLargeStackBytes = std::size_t{512} << 20;

// Calls `f` on a new thread with a stack of `bytes` and returns when it
// returns; an exception `f` throws is thrown again here. Raises Exception
// when no such thread can be made. Blocks the calling thread meanwhile.
void RunOnLargeStack(const std::function<void()>& f, std::size_t bytes = kLargeStackBytes);

}  // namespace quillo
