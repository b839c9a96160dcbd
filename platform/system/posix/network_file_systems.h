#pragma once
// Whether a folder lies on a share, told by its file system's type.

bool LiesOnAShare(int folder);
