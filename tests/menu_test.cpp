// The main menu of the real binary, through a pipe and on a terminal.
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <csignal>

TEST(Menu, StartsWithBannerAndMenuAndEndsAtEndOfInput)
{
    Workspace dir;
    PipedRun run = run_piped(dir.path, "");
    EXPECT_EQ(run.output, banner + menu + "\n");
    EXPECT_TRUE(run.ending.exited && run.ending.status == 0) << describe(run.ending);
}

TEST(Menu, CtrlCAtTheMenuEndsBySigintWithTheTerminalAsFound)
{
    Workspace dir;
    PtyEditor editor = start_on_pty(dir.path);
    ASSERT_TRUE(wait_for(editor, on_terminal(banner + menu)));
    EXPECT_FALSE(settings(editor).c_lflag & ICANON) << "the menu waits in key mode";
    type(editor, "\x03");
    Ending end = wait_end(editor);
    EXPECT_EQ(end.signal, SIGINT) << describe(end);
    EXPECT_TRUE(same_settings(settings(editor), editor.initial));
    close_pty(editor);
}
