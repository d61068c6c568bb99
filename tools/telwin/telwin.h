// telwin, the terminal-window client: connects to one TCP port and relays bytes
// both ways, untranslated and without local echo, until the user types Ctrl-] or
// the far end closes. The argument "port@host" names the port directly (digits)
// or by a name pattern that the registry resolves (registry.h).
//
// Keys go out one by one, each sent at once. Output from the connection is
// gathered and written to the console when the queue fills or when nothing more
// has come for TELWIN_FLUSH_MS. When the console input ends (no terminal), the
// output is still shown until the connection closes.
#pragma once

constexpr int TELWIN_FLUSH_MS = 50;
constexpr int TELWIN_QUIT_KEY = 0x1D; // Ctrl-]

// The whole program for its one argument ("" when none): 0 after Ctrl-] or when
// the connection has closed, 1 when no connection could be made or the argument
// begins with "-" (the usage is printed).
int telwin_run(const char *word);
