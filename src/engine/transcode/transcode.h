// What becomes of a task's output files when its resources are released or
// its run fails. Neither function ever removes a file that is also one of the
// task's inputs, nor anything but a regular file.
#pragma once

#include <vector>

#include "engine/av/input_context.h"
#include "engine/av/output_context.h"

namespace trevalux {

// Closes the file each output writes to and deletes it when it is still
// empty (created, never written). The contexts stay in the list.
void CloseOutputFiles(std::vector<TOutputContextPtr>& AOutputs, const std::vector<TInputContextPtr>& AInputs);

// After a failed run: closes the file each output writes to and deletes it,
// since it lacks its trailer and would look finished in the folder.
void RemoveOutputFiles(
    std::vector<TOutputContextPtr>& AOutputs, const std::vector<TInputContextPtr>& AInputs);

} // namespace trevalux
