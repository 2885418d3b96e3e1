// The calling thread's nice value.
#pragma once

namespace trevalux {

// Raises the calling thread's nice value by ASteps (at most to 19), so the
// scheduler gives it less of a busy processor; best effort, failures are
// ignored. On Linux a nice value set for a thread id applies to that thread
// only, and threads it starts later inherit it.
void LowerCallingThreadNice(int ASteps);

} // namespace trevalux
