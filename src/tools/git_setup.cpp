// The git setup: five settings through `git config`, one line of
// .gitattributes, each looked at before it is written.
#include "git_setup.hpp"

#include "child_output.hpp"
#include "escape.hpp"
#include "front_end.hpp"
#include "merge_tool.hpp"
#include "replace_file.hpp"
#include "utf8.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------- what is set

struct Setting {
    const char* key;
    std::string value;
    bool boolean = false;   // compared as git reads a boolean: "yes" is "true"
};

// The full path of `name` beside this program, or "" where PATH finds
// this very program under its own name, so that the bare name is the
// command a person would type.
std::string path_beside(const char* name);

// `word` as one word for the POSIX shell git runs its commands with
// (dash on Debian, which knows no $'...'): bare when nothing in it is
// special, else in single quotes, which keep every byte but the quote.
std::string sh_word(const std::string& word)
{
    bool plain = !word.empty();
    for (char c : word)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                          std::strchr("%+,-./:=@_", c));
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// How a command in git's settings names a program of this package.
std::string command_word(const char* name)
{
    const std::string path = path_beside(name);
    return path.empty() ? name : sh_word(path);
}

// git reads %O, %A, %B, %L and %P in a merge driver's command as the
// files it merges, and %% as one %: a % of the program's path must stay.
std::string with_percents_doubled(const std::string& word)
{
    std::string doubled;
    for (char c : word)
        doubled += c == '%' ? std::string("%%") : std::string(1, c);
    return doubled;
}

// The drivers' sections, each taken back whole when it holds nothing else.
const char* const sections[] = {"diff.cityloc", "merge.cityloc", "mergetool.cityloc"};

// The settings the README gives, with the merge driver's name, which git
// shows where it tells which driver merged a file.
std::vector<Setting> wanted_settings()
{
    const std::string dump = command_word("cityloc-dump");
    const std::string merge = command_word("cityloc-merge");
    return {
        {"diff.cityloc.textconv", dump + " --all-bytes"},
        {"merge.cityloc.name", "city location data file, merged field by field"},
        {"merge.cityloc.driver", with_percents_doubled(merge) + " --path %P %O %A %B"},
        {"mergetool.cityloc.cmd", merge + " --tool \"$BASE\" \"$LOCAL\" \"$REMOTE\" \"$MERGED\""},
        {"mergetool.cityloc.trustExitCode", "true", true},
    };
}

// "--local" or "--global": where git config reads and writes.
const char* scope_option(SetupScope scope)
{
    return scope == SetupScope::global ? "--global" : "--local";
}

// The words a person reads for where the settings went.
const char* scope_words(SetupScope scope)
{
    return scope == SetupScope::global ? "for every repository of yours" : "in this repository";
}

// ------------------------------------------------------------ git

// How a run of git ended, and what it printed on standard output.
struct GitRun {
    int exit_status = 0;   // git's exit status; 128 + N when signal N ended it
    std::string output;    // its standard output, every byte
};


// git, found through PATH, with `args` after its name.  Fails (ENOENT for
// no git) when git could not be started or waited for; a git that ran and
// failed is a success, with its status in `run`.
Status run_git(const std::vector<std::string>& args, ChildErrors errors, GitRun& run)
{
    std::vector<const char*> argv = {"git"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    ChildEnd end;
    run = {};
    Status ran = run_for_output("git", argv.data(), errors, run.output, end);
    run.exit_status = end.exited ? end.code : 128 + end.signal;
    return ran;
}

// Runs git for an answer of its own; a git that cannot be started at all
// is told once, here.
bool ask_git(const std::vector<std::string>& args, GitRun& run, const char* option,
             ChildErrors errors = ChildErrors::hidden)
{
    if (Status started = run_git(args, errors, run); !started.ok()) {
        if (started.error() == ENOENT)
            report("%s: git is not installed: no git on PATH", option);
        else
            report("%s: cannot run git: %s", option, started.reason());
        return false;
    }
    return true;
}

// git's answer without its line end.
std::string answer_of(const GitRun& run)
{
    std::string answer = run.output;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return answer;
}

// A change through git config that must work; git itself says why not.
bool tell_git(const std::vector<std::string>& args)
{
    GitRun run;
    Status started = run_git(args, ChildErrors::shown, run);
    if (started.ok() && run.exit_status == 0)
        return true;
    std::string command = "git";
    for (const std::string& arg : args)
        command += " " + arg;
    if (!started.ok())
        report("%s: %s", command.c_str(), started.reason());
    else
        report("%s: failed with status %i", command.c_str(), run.exit_status);
    return false;
}

// Where the repository's work tree begins, for its .gitattributes; empty
// after saying why there is none, with `status` to end with.
std::string work_tree(const char* option)
{
    GitRun run;
    if (!ask_git({"rev-parse", "--is-inside-work-tree"}, run, option))
        return "";
    if (run.exit_status != 0) {
        report("%s: not in a git repository; run it in the repository's folder, or use %s "
               "--global for every repository of yours",
               option, option);
        return "";
    }
    if (answer_of(run) != "true") {
        report("%s: not in a work tree (a bare repository, or inside .git); run it in the "
               "folder of a clone",
               option);
        return "";
    }
    if (!ask_git({"rev-parse", "--show-toplevel"}, run, option) || run.exit_status != 0 ||
        answer_of(run).empty()) {
        report("%s: git cannot tell where the work tree begins", option);
        return "";
    }
    return answer_of(run);
}

// ---------------------------------------------------------- output

// Prints `value` as a setting's value is shown: a control byte, a C1
// control in UTF-8 (U+0080 to U+009F) or a byte of no UTF-8 character as
// \xhh, so that a program's path cannot send the terminal commands; its
// other characters, such as the letters of a folder's name, as they are.
void print_value(const std::string& value)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    std::string shown;
    for (std::size_t at = 0; at < value.size();) {
        std::size_t length = utf8_length(bytes + at, value.size() - at);
        bool c1 = length == 2 && bytes[at] == 0xc2 && bytes[at + 1] <= 0x9f;
        if (length > 0 && !c1) {
            shown.append(value, at, length);
            at += length;
            continue;
        }
        char hex[escaped_byte_size];
        for (std::size_t end = at + (c1 ? 2 : 1); at < end; ++at) {
            if (c1 || is_terminal_control(bytes[at]))
                shown.append(hex, escape_byte(hex, bytes[at]));
            else
                shown += value[at];
        }
    }
    std::fputs(shown.c_str(), stdout);
}

// "WORDS: KEY = VALUE" on its own line.
void print_setting(const char* words, const Setting& setting)
{
    std::printf("%s: %s = ", words, setting.key);
    print_value(setting.value);
    std::printf("\n");
}

// ----------------------------------------------------- .gitattributes

bool is_attributes_line(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line == attributes_line;
}

// The file's bytes, or "" for a file that is not there.  False after
// saying why it cannot be read (a folder of that name, say).
bool read_text(const fs::path& path, std::string& text)
{
    text.clear();
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file) {
        if (errno == ENOENT)
            return true;
        report("%s: %s", path.string().c_str(), std::strerror(errno));
        return false;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);   // only read: nothing to lose
    if (failed) {
        report("%s: %s", path.string().c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool holds_attributes_line(const std::string& text)
{
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        if (is_attributes_line(text.substr(from, end - from)))
            return true;
        from = end + 1;
    }
    return false;
}

// `text` without the lines that are ours.
std::string without_attributes_line(const std::string& text)
{
    std::string kept;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (!is_attributes_line(text.substr(from, (end == std::string::npos ? text.size() : end) - from)))
            kept += text.substr(from, next - from);
        from = next;
    }
    return kept;
}

bool write_text(const fs::path& path, const std::string& text)
{
    ReplaceResult written = replace_file(path.string().c_str(), text.data(), text.size());
    if (!written.ok()) {
        report("%s: %s", path.string().c_str(), written.status.reason());
        return false;
    }
    return true;
}

// Adds our line to the .gitattributes at the top of the work tree unless
// it is there.  Returns false after saying why it could not; `added` tells
// whether it wrote.
bool install_attributes(const std::string& top, bool& added)
{
    const fs::path path = fs::path(top) / ".gitattributes";
    std::string text;
    added = false;
    if (!read_text(path, text))
        return false;
    if (holds_attributes_line(text)) {
        std::printf("already in .gitattributes: %s\n", attributes_line);
        return true;
    }
    // The file's own line ends: a file written on Windows stays CRLF.
    const std::size_t first_end = text.find('\n');
    const bool crlf =
        first_end != std::string::npos && first_end > 0 && text[first_end - 1] == '\r';
    const char* line_end = crlf ? "\r\n" : "\n";
    if (!text.empty() && text.back() != '\n')
        text += line_end;
    if (!write_text(path, text + attributes_line + line_end))
        return false;
    std::printf("added to .gitattributes: %s\n", attributes_line);
    added = true;
    return true;
}

bool uninstall_attributes(const std::string& top, bool& removed)
{
    const fs::path path = fs::path(top) / ".gitattributes";
    std::string text;
    removed = false;
    if (!read_text(path, text))
        return false;
    if (!holds_attributes_line(text))
        return true;
    std::string kept = without_attributes_line(text);
    if (kept.empty()) {
        // A file that held only our line goes as it came.
        std::error_code ec;
        if (!fs::remove(path, ec)) {
            report("%s: %s", path.string().c_str(), ec.message().c_str());
            return false;
        }
    } else if (!write_text(path, kept)) {
        return false;
    }
    std::printf("removed from .gitattributes: %s\n", attributes_line);
    removed = true;
    return true;
}

// ---------------------------------------------------------- settings

// What git has for `setting` where it would read it for this scope: for a
// repository, the value in force, wherever it is set, since a right value
// there needs no copy.
bool current_value(const Setting& setting, SetupScope scope, std::string& value, bool& set)
{
    std::vector<std::string> args = {"config"};
    if (scope == SetupScope::global)
        args.push_back("--global");
    if (setting.boolean)
        args.push_back("--type=bool");
    args.insert(args.end(), {"--get", setting.key});
    GitRun run;
    if (!ask_git(args, run, "--install"))
        return false;
    set = run.exit_status == 0;
    value = set ? answer_of(run) : "";
    return true;
}

// Sets what is not right; `changed` counts what it wrote.
bool install_settings(SetupScope scope, int& changed)
{
    for (const Setting& setting : wanted_settings()) {
        std::string value;
        bool set = false;
        if (!current_value(setting, scope, value, set))
            return false;
        if (set && value == setting.value) {
            print_setting("already set", setting);
            continue;
        }
        if (!tell_git({"config", scope_option(scope), "--replace-all", setting.key, setting.value}))
            return false;
        print_setting("set", setting);
        ++changed;
    }
    return true;
}

bool holds_key(SetupScope scope, const char* key, bool& held)
{
    const std::vector<std::string> args = {"config", scope_option(scope), "--get-all", key};
    GitRun run;
    // git says nothing for a key that is not there, and why where it fails.
    if (!ask_git(args, run, "--uninstall", ChildErrors::shown))
        return false;
    held = run.exit_status == 0;
    // 1 is git's answer for a key that is not there; anything else is a
    // config git could not read, and "nothing to take back" would be a guess.
    if (run.exit_status == 0 || run.exit_status == 1)
        return true;
    std::string command = "git";
    for (const std::string& arg : args)
        command += " " + arg;
    report("%s: failed with status %i", command.c_str(), run.exit_status);
    return false;
}

// A section git leaves behind empty once its last key is gone.
void remove_empty_section(SetupScope scope, const char* section)
{
    GitRun run;
    std::string pattern = "^";
    for (const char* c = section; *c; ++c)
        pattern += *c == '.' ? std::string("\\.") : std::string(1, *c);
    pattern += "\\.";
    if (!ask_git({"config", scope_option(scope), "--get-regexp", pattern}, run, "--uninstall") ||
        run.exit_status == 0)
        return;   // it still holds a key of someone's
    // Nothing lost where this fails: the section holds no key.
    ask_git({"config", scope_option(scope), "--remove-section", section}, run, "--uninstall");
}

bool uninstall_settings(SetupScope scope, int& removed)
{
    for (const Setting& setting : wanted_settings()) {
        bool held = false;
        if (!holds_key(scope, setting.key, held))
            return false;
        if (!held)
            continue;
        if (!tell_git({"config", scope_option(scope), "--unset-all", setting.key}))
            return false;
        std::printf("removed: %s\n", setting.key);
        ++removed;
    }
    for (const char* section : sections)
        remove_empty_section(scope, section);
    return true;
}

// Makes sure git runs, and finds where a setup of `scope` goes: `top` is
// the work tree's top for a repository's, left empty for a user's.  False
// after saying why it cannot go anywhere.
bool find_setup_place(SetupScope scope, const char* option, std::string& top)
{
    if (scope == SetupScope::repository) {
        top = work_tree(option);
        return !top.empty();
    }
    GitRun run;
    return ask_git({"--version"}, run, option);
}

// The status to end with once the lines are printed.
int finished(bool good)
{
    int written = finish_output();
    return good ? written : 1;
}

}  // namespace

int install_git_setup(SetupScope scope)
{
    std::string top;
    if (!find_setup_place(scope, "--install", top))
        return 2;
    int changed = 0;
    if (!install_settings(scope, changed))
        return finished(false);
    bool added = false;
    if (scope == SetupScope::repository && !install_attributes(top, added))
        return finished(false);
    if (changed == 0 && !added)
        std::printf("nothing to change: git was set up %s already\n", scope_words(scope));
    else
        std::printf("git diff, git merge and git mergetool --tool=cityloc now take CITYLOC.DAT "
                    "through cityloc-dump and cityloc-merge %s\n",
                    scope_words(scope));
    if (added)
        std::printf("commit .gitattributes, so that every clone has its line\n");
    if (scope == SetupScope::repository)
        std::printf("every other clone needs %s --install once too, or %s --install --global once "
                    "for each user\n",
                    program_word("cityloc-merge").c_str(), program_word("cityloc-merge").c_str());
    else
        std::printf("a repository needs the line %s in its .gitattributes (%s --install there "
                    "writes it)\n",
                    attributes_line, program_word("cityloc-merge").c_str());
    return finished(true);
}

int uninstall_git_setup(SetupScope scope)
{
    std::string top;
    if (!find_setup_place(scope, "--uninstall", top))
        return 2;
    int removed = 0;
    if (!uninstall_settings(scope, removed))
        return finished(false);
    bool attributes_removed = false;
    if (scope == SetupScope::repository && !uninstall_attributes(top, attributes_removed))
        return finished(false);
    if (removed == 0 && !attributes_removed)
        std::printf("nothing to take back: git had no cityloc setup %s\n", scope_words(scope));
    if (attributes_removed)
        std::printf("commit .gitattributes, so that other clones lose its line too\n");
    return finished(true);
}

bool merge_tool_missing()
{
    GitRun run;
    // Outside a repository, as when run by hand, git mergetool is no next step.
    if (!run_git({"rev-parse", "--git-dir"}, ChildErrors::hidden, run).ok() || run.exit_status != 0)
        return false;
    if (!run_git({"config", "--get", "mergetool.cityloc.cmd"}, ChildErrors::hidden, run).ok())
        return false;
    return run.exit_status == 1;   // git's answer for a key that is not set
}

std::string program_word(const char* name)
{
    const std::string path = path_beside(name);
    return path.empty() ? name : shell_word(path.c_str());
}

namespace {

std::string path_beside(const char* name)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        return "";   // nothing better to say than the name
    const fs::path beside = self.parent_path() / name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    // The first of PATH's folders that holds the program is the one a
    // command finds; an empty entry is the working directory.
    while (path) {
        std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / self.filename();
        if (fs::is_regular_file(candidate, ec)) {
            if (fs::equivalent(candidate, self, ec))
                return "";
            break;
        }
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return beside.string();
}

}  // namespace
