// What the console's input offers its other parts.  Private to the terminal
// room: it is not in the room's include directory.
#pragma once

/// Forgets every byte read and every half-read line or key
/// (console_open() starts afresh).
void reset_input();
