#pragma once
// The kernel's virtual file systems (/proc, /sys, /dev and their kind): they
// hold no file a person searches for, and walking or reading them may never
// end.

#include <cstdint>
#include <string_view>

// `fd`, open on device `device`, lies on one of them.
bool IsOnKernelFileSystem(int fd, std::uint64_t device);

// The entry `name` of the folder open as `folder` is a file of theirs that
// gives its data to one reader only, taking it away from the program that
// waits for it, and blocks while there is none: the kernel's log
// (/proc/kmsg) and the trace buffers (trace_pipe, trace_pipe_raw).
bool IsDrainedByReading(int folder, std::string_view name);
// The same for the file that a link names, by a descriptor that only points
// at it (O_PATH), which nothing is read through.
bool IsDrainedByReading(int pointer);
