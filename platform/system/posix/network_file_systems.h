#pragma once
// Whether a folder lies on a share: a file system whose every call may be a
// round trip to another machine (NFS, SMB, Ceph, 9P) or to a program (FUSE,
// as sshfs is). There, calls in flight together pay; on a local disk the
// threads for them would only cost.

bool LiesOnAShare(int folder);
