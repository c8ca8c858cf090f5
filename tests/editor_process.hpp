// The harness as the GoogleTest programs use it: the built editor started
// through pipes or on a pseudo-terminal in a scratch directory, and the
// assertions on what its terminal shows.  Faults the harness finds on its
// own (a child killed at its deadline, a directory left behind) fail the
// running test.
#pragma once

#include "child_process.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <termios.h>

/// The editor in `dir` with `input` as its whole standard input (then end
/// of input), standard output captured, standard error shared with the
/// test.  Fails the test after `timeout_ms`, killing the editor.
ProgramRun run_piped(const std::string& dir, const std::string& input,
                     const ChildSetup& setup = nullptr, int timeout_ms = 20000);

/// The editor in `dir` on a new pseudo-terminal with the usual line-mode
/// settings (ICANON, ECHO, ISIG, OPOST), as its controlling terminal,
/// standard input, output and error, in a UTF-8 locale (LC_ALL=C.UTF-8).
ChildProcess start_on_pty(const std::string& dir, const ChildSetup& setup = nullptr);

/// The editor's next output on the terminal is exactly `text` (as the
/// terminal shows it: "\n" as "\r\n"): nothing before it.  Consumes it.
::testing::AssertionResult next_on_screen(ChildProcess& editor, const std::string& text,
                                          int timeout_ms = 5000);

/// The editor just started shows the banner and the menu next, and 1 then
/// loads the data file: the load confirmation and the menu again.  Stops at
/// the first text that does not come.
::testing::AssertionResult loads_on_screen(ChildProcess& editor);

/// At the menu, `key` (3 or 4) opens its command: `heading` and the
/// record prompt come next, and the terminal is in answer mode, for the
/// typed answer.
::testing::AssertionResult asks_for_a_record(ChildProcess& editor, const std::string& key,
                                             const std::string& heading);

/// Nothing more comes within `quiet_ms`: the editor is waiting.
::testing::AssertionResult nothing_more(ChildProcess& editor, int quiet_ms = 150);

/// The terminal's settings come to satisfy `wanted` within `timeout_ms`
/// (the editor switches modes right around its prompts).
bool settings_become(const ChildProcess& editor,
                     const std::function<bool(const struct termios&)>& wanted,
                     int timeout_ms = 5000);

/// The terminal comes to be in answer mode, as while a typed answer is
/// awaited: the editor's key mode with IEXTEN off too, everything else as
/// the editor found it.
bool awaits_answer(const ChildProcess& editor);

/// Key mode: no line editing, no echo; signals and output processing on.
bool in_key_mode(const struct termios& t);

/// Answer mode: key mode, and no extended input characters (the editor
/// edits the line itself, Ctrl-V included).
bool in_answer_mode(const struct termios& t);
