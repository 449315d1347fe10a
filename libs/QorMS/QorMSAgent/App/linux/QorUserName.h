// The agent's one look-up of a user's name in the password database. The
// reentrant call is retried: ERANGE with a larger buffer (up to 1 MiB), and
// errors a busy machine gives for a while (EINTR, EAGAIN, EMFILE, ENFILE, EIO,
// ENOMEM, or no entry while the database is being rewritten) a few times with
// a short pause, about 1.5 s in all. A look-up that still fails is logged with
// its cause and gives false: callers fail closed.
#pragma once

#include <sys/types.h>

#include "CString.h"

// Name and (when comment is not null) comment of uid's entry; false, with
// both left empty, when the entry cannot be read.
[[nodiscard]] bool qor_lookup_user_name(uid_t uid, CString &name, CString *comment = nullptr);

// The real user's name and comment, looked up once and kept after the first
// success (any thread); false while the name is unknown.
[[nodiscard]] bool qor_agent_user_name(CString &name, CString *comment = nullptr);
