// The few operating-system calls that Linux and macOS spell differently, behind
// one interface. Each platform has its own file (posix_linux.cpp,
// posix_macos.cpp); everything else in the host uses plain POSIX.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "lib/result.h"

namespace orvyn::posix {

/// A pipe whose two ends are closed on exec. False (errno set) on failure.
bool open_pipe(int fds[2]);

/// A socket that is closed on exec, non-blocking when asked, and that never raises SIGPIPE when
/// its peer has gone (a write fails with EPIPE instead). -1 (errno set) on failure.
int open_socket(int domain, int type, int protocol, bool nonblocking);

/// accept() whose new descriptor is closed on exec. -1 (errno set) on failure.
int accept_connection(int listen_fd);

/// Flags for send() that keep a closed peer from raising SIGPIPE.
int send_flags();

/// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peer_uid(int fd);

/// The running program's executable file, with every link resolved.
Result<std::filesystem::path> current_executable();

/// In a child between fork and exec (async-signal-safe only): ask the system to end this child
/// with SIGKILL when its parent dies, where the system can; ends the child at once when the
/// parent (`parent`) is already gone. Elsewhere it does nothing.
void die_with_parent(pid_t parent);

/// Makes what was written through the descriptor durable: a file's data, or a folder's entries
/// (files created, renamed or removed in it). fsync() on Linux; on macOS fsync() reaches only the
/// drive's cache, so F_FULLFSYNC, with fsync() where the file system refuses it. 0, or -1 with
/// errno set.
int flush_to_disk(int fd);

/// A descriptor that poll() reports readable once the child `pid` has ended (a pidfd on Linux),
/// closed on exec; -1 where the system has none (the caller then looks again now and then).
int open_exit_watch(pid_t pid);

/// Whether die_with_parent() does anything here. Where it does, the death that counts is that of
/// the forking thread, so callers fork from a thread that lives as long as the process.
bool has_parent_death_signal();

}  // namespace orvyn::posix
