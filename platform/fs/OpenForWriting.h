// Whether some process holds a file open for writing, read from /proc: every descriptor of
// every process this user may look into (all of them for root), by the file it names and
// the access mode of its open. Processes of other users stay unseen to an ordinary user,
// so for files in the user's own folders this tells the user's own writers.
#pragma once

#include <sys/types.h>

#include <set>
#include <utility>

namespace kelvane::platform {

//! A file by its device and inode.
using FileKey = std::pair<dev_t, ino_t>;

//! The files among `wanted` that a visible process holds open for writing.
std::set<FileKey> filesOpenForWriting(const std::set<FileKey>& wanted);

}  // namespace kelvane::platform
