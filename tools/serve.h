// SPDX-License-Identifier: MIT
// parport serve: a port of this machine for the port library of another one, over standard input
// and output, which ssh connects to it (INPOUT32_DEVICE=ssh:THIS_HOST on the other machine). The
// session's logic is libinpout32/link/linksession.h; this is its loop: the clock, the polling, the
// streams. POSIX only.
#pragma once

#include <optional>
#include <string>

namespace parport {

// Serves device (none: INPOUT32_DEVICE's value, auto when unset; an ssh: value is refused) until
// the client ends in order (status 0: the registers stay as they are), the link is lost: it ends
// without the client's goodbye, nothing comes for 3 s or a signal ends the server (status 1,
// after writing 0 to the data register), or the port fails (status 1; its reason has gone to the
// client). Refuses a terminal as standard output (status 2). Reports on standard error.
int serve(const std::optional<std::string>& device);

}  // namespace parport
