#pragma once
// The kernel's virtual file systems (/proc, /sys, /dev and their kind): they
// hold no file a person searches for, and walking or reading them may never
// end.

#include <cstdint>

// `fd`, open on device `device`, lies on one of them.
bool IsOnKernelFileSystem(int fd, std::uint64_t device);
