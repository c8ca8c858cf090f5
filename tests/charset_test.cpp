// Texts from the data file on terminals of other character sets.  A
// terminal whose locale is not UTF-8 takes every byte 0x80 to 0x9F as a C1
// control, inside what would be a UTF-8 character too: "\xc3\x9d" is A tilde
// and OSC there, "\xe2\x80\x9b" ends in CSI.  So the editor shows such
// bytes in cat -v's notation wherever its locale (LC_ALL, LC_CTYPE, LANG)
// is not UTF-8, and in a UTF-8 locale passes UTF-8 characters whole as
// before.  Through pipes every byte still goes out as stored.
#include "data_file.hpp"
#include "dialogue.hpp"
#include "editor_process.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A retitling OSC and a screen-clearing CSI, each hidden in what UTF-8
// reads as letters; a C1 control written in UTF-8; a Latin-1 letter; and
// UTF-8 letters that hold no byte below 0xA0 after their lead.
const std::string osc_name = "\xc3\x9d" "0;PWNED\xc3\x9c";
const std::string csi_text = "\xe2\x80\x9b" "2J";
const std::string fixture = table_image({
    {0, record_bytes({.name = osc_name, .overworld_x = 7, .datfile = csi_text})},
    {1, record_bytes({.name = csi_text, .datfile = "Caf\xe9.DAT"})},
    {2, record_bytes({.name = "\xc2\x9b" "X", .datfile = "C1.DAT"})},
    {3, record_bytes({.name = "\xc3\xa9t\xc3\xa9", .datfile = "ETE.DAT"})},
});

// How a terminal in each kind of locale is shown those texts.
struct ShownTexts {
    std::string osc_name;
    std::string csi_text;
    std::string utf8_c1;
};
const ShownTexts in_utf8 = {osc_name, csi_text, "M-BM-^[X"};
const ShownTexts in_single_byte = {"\xc3M-^]0;PWNED\xc3M-^\\", "\xe2M-^@M-^[2J", "\xc2M-^[X"};

std::map<int, std::string> listing_lines(const ShownTexts& t)
{
    return {
        {0, listing_line(0, t.osc_name, 7, 0, 0, 0, 0, 0, t.csi_text)},
        {1, listing_line(1, t.csi_text, 0, 0, 0, 0, 0, 0, "Caf\xe9.DAT")},
        {2, listing_line(2, t.utf8_c1, 0, 0, 0, 0, 0, 0, "C1.DAT")},
        {3, listing_line(3, "\xc3\xa9t\xc3\xa9", 0, 0, 0, 0, 0, 0, "ETE.DAT")},
    };
}

// Load, the whole listing, then a Change of record 0 that gives it the
// hostile texts the other way round, and Exit.
const std::string listing_keys = "12" "abcdefghij";
const std::string change_keys = "3" "0 " + csi_text + " 1 2 3 4 5 6 " + osc_name + "\n";

std::string session_shown(const ShownTexts& t)
{
    Shown before{t.osc_name, {7, 0, 0, 0, 0, 0}, t.csi_text};
    return banner + menu + load_confirmation + menu + listing(listing_lines(t)) + menu +
           change_dialogue(0, before, t.csi_text) + menu;
}

struct LocaleCase {
    const char* name;
    std::vector<std::string> env;   // NAME=value; the rest of LC_ALL, LC_CTYPE, LANG unset
    const char* needs;              // a locale that must be installed, or null
    const ShownTexts* shown;
};

const LocaleCase locale_cases[] = {
    {"LcAllC", {"LC_ALL=C"}, nullptr, &in_single_byte},
    {"LcAllCUtf8", {"LC_ALL=C.UTF-8"}, "C.UTF-8", &in_utf8},
    {"LcAllIso88591", {"LC_ALL=en_US.ISO-8859-1"}, "en_US.ISO-8859-1", &in_single_byte},
    {"LangIso88591", {"LANG=en_US.ISO-8859-1"}, "en_US.ISO-8859-1", &in_single_byte},
    {"NoLocaleAtAllIsC", {}, nullptr, &in_single_byte},
    {"LcCtypeBeforeLang", {"LANG=C.UTF-8", "LC_CTYPE=C"}, "C.UTF-8", &in_single_byte},
    {"LcAllBeforeTheRest", {"LC_ALL=C.UTF-8", "LC_CTYPE=C", "LANG=C"}, "C.UTF-8", &in_utf8},
    {"AUtf8LocaleNotInstalledIsC", {"LANG=xx_XX.UTF-8"}, nullptr, &in_single_byte},
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

// In the child: exactly the case's locale variables.
void set_locale_variables(const std::vector<std::string>& env)
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        unsetenv(name);
    for (const std::string& setting : env) {
        std::size_t equals = setting.find('=');
        if (setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1) != 0)
            _exit(125);
    }
}

bool installed(const char* locale)
{
    locale_t found = newlocale(LC_CTYPE_MASK, locale, static_cast<locale_t>(nullptr));
    if (found == static_cast<locale_t>(nullptr))
        return false;
    freelocale(found);
    return true;
}

// A C1 control byte that reached the screen, or npos.
std::size_t c1_byte_in(const std::string& shown)
{
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto byte = static_cast<unsigned char>(shown[i]);
        if (byte >= 0x80 && byte <= 0x9F)
            return i;
    }
    return std::string::npos;
}

class TerminalCharset : public testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override
    {
        const LocaleCase& c = GetParam();
        if (c.needs && !installed(c.needs))
            GTEST_SKIP() << "the locale " << c.needs
                         << " is not installed (scripts/deps makes en_US.ISO-8859-1)";
        write_file(ws.data_file(), fixture);
    }

    Workspace ws;
};

// Keys from a file, the screen a terminal: the whole session as the
// terminal is sent it, byte for byte, the listing, Change's current texts
// and its closing "String in Record" line among it.
TEST_P(TerminalCharset, TheScreenIsShownTextsForItsCharacterSet)
{
    const LocaleCase& c = GetParam();
    std::string keys_file = ws / "keys";
    write_file(keys_file, listing_keys + change_keys + "0");
    ChildProcess editor = start_on_pty(ws.path, [&] {
        set_locale_variables(c.env);
        int fd = open(keys_file.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0)
            _exit(125);
    });
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output, on_terminal(session_shown(*c.shown)));
    if (c.shown == &in_single_byte) {
        EXPECT_EQ(c1_byte_in(editor.output), std::string::npos) << "a C1 control reached the screen";
    }
    EXPECT_TRUE(read_file(ws.data_file()) == fixture) << "nothing was saved";
}

// The keyboard and the screen a terminal, keys typed at the menu and the
// page waits: the listing is shown the same way.
TEST_P(TerminalCharset, TheListingOnATerminalAtBothEnds)
{
    const LocaleCase& c = GetParam();
    ChildProcess editor = start_on_pty(ws.path, [&] { set_locale_variables(c.env); });
    ASSERT_TRUE(settings_become(editor, in_key_mode));
    editor.type(listing_keys + "0");
    Ending end = editor.wait_end();
    EXPECT_TRUE(exited_with(end, 0)) << describe(end);
    EXPECT_EQ(editor.output, on_terminal(banner + menu + load_confirmation + menu +
                                         listing(listing_lines(*c.shown)) + menu +
                                         line_end_at_exit));
}

// Between pipes nothing is shown on a terminal: every byte goes out as it
// is stored, in any locale, as it always has.
TEST_P(TerminalCharset, ThroughPipesEveryByteGoesOutAsStored)
{
    const LocaleCase& c = GetParam();
    ProgramRun run = run_piped(ws.path, listing_keys + change_keys + "0",
                               [&] { set_locale_variables(c.env); });
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(run.output, session_shown({osc_name, csi_text, "\xc2\x9b" "X"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalCharset, testing::ValuesIn(locale_cases),
                         [](const testing::TestParamInfo<LocaleCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
