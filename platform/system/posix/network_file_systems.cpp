#include "platform/system/posix/network_file_systems.h"

#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace {

// From the kernel's magic.h and the file systems' own headers.
constexpr std::array<unsigned long, 9> kShareTypes = {
    0x65735546,  // FUSE
    0x6969,      // NFS
    0x517b,      // SMB (the old client)
    0xff534d42,  // CIFS
    0xfe534d42,  // SMB2
    0x00c36400,  // Ceph
    0x01021997,  // 9P
    0x5346414f,  // AFS
    0x6b414653,  // kAFS
};

}  // namespace

bool LiesOnAShare(int folder) {
  struct statfs info;
  if (::fstatfs(folder, &info) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(info.f_type);
  return std::find(kShareTypes.begin(), kShareTypes.end(), type) != kShareTypes.end();
}
