// cityloc-bench: times the real editor the way a user meets it.
//
//   start to first menu   from fork until "Your Choice: " is read, on a
//                         pseudo-terminal and through a pipe; beside it
//                         /bin/true from fork to its end, the least any
//                         program's start costs
//   session               1,000 menu passes through a pipe (Load, then
//                         listings, changes, deletes and ten saves, then
//                         Exit), from fork until the editor has ended, the
//                         output read by us as it comes
//   floor                 the same session's cost at its floor: cityloc-floor
//                         reads the same input, makes as many durable saves
//                         and writes the editor's output in one write; timed
//                         alternately with the editor's sessions
//   save                  from the key 5 until the saved confirmation is
//                         read: the whole table written, fsync'd and renamed
//   paste                 on a pseudo-terminal, 256 KiB and 1 MiB pasted at
//                         "New Name:" with Enter behind it, from the first
//                         byte written until the next question is read: a
//                         line holds 4,095 bytes, and the keys it drops
//                         must cost next to nothing
//
// Each is the median of repeated runs, after one run that is not counted.
// Then: the ratio of the session's median to the floor's; the editor's
// write calls to standard output per menu pass, counted with strace(1)
// where it is installed; and the editor's peak RSS in a session, its
// VmHWM read just before it exits.  (wait4's figure would not do: it
// counts the copy of the bench that the fork made before the exec.)
// Usage: cityloc-bench [--editor PATH] [--dir DIR] [--runs N]
#include "child_process.hpp"
#include "city_table.hpp"
#include "dialogue.hpp"
#include "scratch_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/vfs.h>

namespace {

using Clock = std::chrono::steady_clock;

const char* editor_path = CITYLOC_BINARY;
const char* floor_path = CITYLOC_FLOOR_BINARY;
std::string work_dir;

// Generous: the bench has no deadline of its own, only one against a hang.
constexpr int patience_ms = 120000;

// Both end the run through main, which says why; on the way the scratch
// directory and any editor still running are cleaned up.
[[noreturn]] void die(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

[[noreturn]] void die_plain(const std::string& what)
{
    throw std::runtime_error(what);
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ----------------------------------------------------------- the editor

ChildProcess start_editor(Wiring wiring)
{
    return ChildProcess({.program = editor_path, .dir = work_dir, .wiring = wiring});
}

// `text` as the editor prints it, "\n" as "\r\n" on a terminal.
void read_until(ChildProcess& e, Wiring wiring, const std::string& text)
{
    if (!e.wait_for(wiring == Wiring::pty ? on_terminal(text) : text, patience_ms))
        die_plain("the editor ended or stalled before it showed \"" + text + "\"");
}

// Waits for the editor's end, reading what it still prints; returns its
// peak resident size in KiB.
long finish(ChildProcess& e, const char* what)
{
    Ending end = e.wait_end(patience_ms);
    if (!exited_with(end, 0))
        die_plain(std::string(what) + " did not end with status 0 but " + describe(end));
    return end.peak_rss_kib;
}

// --------------------------------------------------------- measurements

struct Figures {
    const char* what;
    std::vector<double> ms;
    long peak_kib = 0;
};

double time_start(bool on_pty, long& peak)
{
    Clock::time_point start = Clock::now();
    Wiring wiring = on_pty ? Wiring::pty : Wiring::pipes;
    ChildProcess e = start_editor(wiring);
    read_until(e, wiring, banner + menu);
    double ms = ms_since(start);
    if (on_pty)
        e.type("0");
    else
        e.close_input();   // end of input ends it
    peak = std::max(peak, finish(e, "the editor"));
    return ms;
}

// start to its end: fork, exec and exit, for a program that does nothing.
double time_true()
{
    Clock::time_point start = Clock::now();
    ChildProcess p({.program = "/bin/true"});
    p.close_input();
    finish(p, "/bin/true");
    return ms_since(start);
}

struct Session {
    std::string input;
    int passes = 0;
    int saves = 0;
};

// The 1,000 keys of the session's menu, with the answers their commands
// read: Load first and Exit last; between them, in turn, a listing and its
// ten page keys, two changes and a delete, and a Save every 100 passes.
Session make_session()
{
    Session session;
    std::string& input = session.input;
    int& passes = session.passes;
    input = "1";
    passes = 1;
    char line[128];
    for (int i = 0; passes < 999; ++i) {
        if (passes % 100 == 50) {
            input += "5";
            ++session.saves;
            ++passes;
        }
        int record = (i * 37) % city_count;
        switch (i % 4) {
        case 0:
            input += "2          ";
            break;
        case 1:
        case 2:
            std::snprintf(line, sizeof line, "3%d Town%d %d %d %d %d %d %d town%d.dat\n", record, i,
                          i % 300, -i % 200, i % 40, i % 30, i % 40, 0, i);
            input += line;
            break;
        case 3:
            std::snprintf(line, sizeof line, "4%d\n%c", record, i % 8 == 3 ? 'n' : 'y');
            input += line;
            break;
        }
        ++passes;
    }
    input += "0";
    ++passes;
    return session;
}

// Counts the menus in the output as it comes; keeps only a menu's length
// of tail, so that a menu split between two reads is counted once.
struct MenuCounter {
    std::size_t menus = 0;
    std::string tail{};

    void take(std::string_view piece)
    {
        tail.append(piece);
        for (std::size_t at; (at = tail.find(menu)) != std::string::npos;) {
            ++menus;
            tail.erase(0, at + menu.size());
        }
        if (tail.size() > menu.size())
            tail.erase(0, tail.size() - menu.size());
    }
};

void make_data_file();

// One session of `program`, through pipes, its output counted as it comes
// (and kept whole in `kept` if given); returns the milliseconds from fork
// to its end.
double time_session(const Launch& program, const Session& session, long& peak,
                    std::string* kept = nullptr)
{
    make_data_file();   // as the last session found it, so that each sees the same
    const int passes = session.passes;
    Clock::time_point start = Clock::now();
    ChildProcess e(program);
    MenuCounter counter;
    e.on_output = [&](std::string_view piece) {
        if (kept)
            kept->append(piece);
        counter.take(piece);
    };
    if (!e.converse(session.input, patience_ms))
        die_plain("the session did not end in time");
    peak = std::max(peak, finish(e, "the session"));
    double ms = ms_since(start);
    if (counter.menus != static_cast<std::size_t>(passes))
        die_plain("the session showed " + std::to_string(counter.menus) + " menus, not " +
                  std::to_string(passes));
    return ms;
}

// Where `name` is found on PATH, or "" when it is not.
std::string on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t colon = dirs.find(':', from);
        std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos
                                                                         : colon - from);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    return "";
}

// The editor's write calls to standard output in one session, as strace
// sees them; -1 when strace is not there or cannot trace (a container that
// forbids ptrace).
long count_writes(const Session& session)
{
    std::string strace = on_path("strace");
    if (strace.empty())
        return -1;
    make_data_file();
    std::string log = work_dir + "/strace.log";
    ChildProcess traced({.program = strace,
                         .args = {"-qq", "-e", "trace=write", "-o", log, editor_path},
                         .dir = work_dir,
                         .capture_errors = true});
    traced.on_output = [](std::string_view) {};
    if (!traced.converse(session.input, patience_ms) || !exited_with(traced.wait_end(patience_ms), 0))
        return -1;
    std::FILE* in = std::fopen(log.c_str(), "r");
    if (!in)
        return -1;
    long writes = 0;
    char line[256];
    bool line_start = true;
    while (std::fgets(line, sizeof line, in)) {
        if (line_start && std::strncmp(line, "write(1,", 8) == 0)
            ++writes;
        line_start = std::strchr(line, '\n') != nullptr;
    }
    std::fclose(in);
    unlink(log.c_str());
    return writes;
}

// The editor's largest resident size in a whole session, in KiB: all of
// the session but its last key, and then, while it waits for that key,
// VmHWM from /proc.
long peak_rss_kib(const Session& session)
{
    make_data_file();
    ChildProcess e({.program = editor_path, .dir = work_dir});
    MenuCounter counter;
    e.on_output = [&](std::string_view piece) { counter.take(piece); };
    const std::string& input = session.input;
    e.type(std::string_view(input).substr(0, input.size() - 1));   // fits in the pipe
    Clock::time_point start = Clock::now();
    while (counter.menus < static_cast<std::size_t>(session.passes)) {
        if (ms_since(start) > patience_ms)
            die_plain("the session stalled before its last menu");
        e.read_some(1000);
    }
    std::FILE* status = std::fopen(("/proc/" + std::to_string(e.pid()) + "/status").c_str(), "r");
    long kib = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    e.type(input.substr(input.size() - 1));
    finish(e, "the session");
    return kib;
}

// All saves in one editor: the first is not counted.
void time_saves(Figures& f, int runs)
{
    make_data_file();
    ChildProcess e = start_editor(Wiring::pipes);
    read_until(e, Wiring::pipes, banner + menu);
    e.type("1");
    read_until(e, Wiring::pipes, load_confirmation + menu);
    for (int i = 0; i <= runs; ++i) {
        Clock::time_point start = Clock::now();
        e.type("5");
        read_until(e, Wiring::pipes, save_confirmation);
        double ms = ms_since(start);
        read_until(e, Wiring::pipes, menu);
        if (i > 0)
            f.ms.push_back(ms);
    }
    e.type("0");
    f.peak_kib = finish(e, "the editor");
}

// Finds `text` in output that comes in pieces, a piece's worth of tail
// kept, and notes when it first came.
struct Watch {
    std::string text{};
    std::string tail{};
    std::optional<Clock::time_point> seen_at{};

    void take(std::string_view piece)
    {
        if (seen_at)
            return;
        tail.append(piece);
        if (tail.find(text) != std::string::npos)
            seen_at = Clock::now();
        else if (tail.size() > text.size())
            tail.erase(0, tail.size() - text.size());
    }
};

// A paste of `bytes` bytes and Enter at the Change's name question, on a
// pseudo-terminal: the milliseconds until the next question shows.  The
// paste is a name and blanks, so that the line the question takes (its
// first 4,095 bytes) is an answer it accepts.  The rest of the dialogue is
// typed behind it, and the editor exits, unsaved changes and all (the
// question before dropping them answered y).
double time_paste(std::size_t bytes)
{
    make_data_file();
    ChildProcess e = start_editor(Wiring::pty);
    read_until(e, Wiring::pty, banner + menu);
    e.type("1");
    read_until(e, Wiring::pty, load_confirmation + menu);
    e.type("3");
    read_until(e, Wiring::pty, change_heading + record_prompt);
    e.type("4\r");
    read_until(e, Wiring::pty, name_prompt);
    std::string paste = "Fenwick" + std::string(bytes - 7, ' ') + "\r1\r2\r3\r4\r5\r6\rx.dat\r0y";
    Watch next{on_terminal(coordinate_texts[0].prompt)};
    e.on_output = [&](std::string_view piece) { next.take(piece); };
    Clock::time_point start = Clock::now();
    if (!e.converse(paste, patience_ms))
        die_plain("the paste did not end in time");
    finish(e, "the editor after the paste");
    if (!next.seen_at)
        die_plain("the question after the pasted name never showed");
    return std::chrono::duration<double, std::milli>(*next.seen_at - start).count();
}

// ---------------------------------------------------------------- setup

// A full table of invented cities, saved where the editor will load it.
void make_data_file()
{
    if (mkdir((work_dir + "/DAT").c_str(), 0755) != 0 && errno != EEXIST)
        die("mkdir DAT");
    static CityRecord table[city_count];
    for (int n = 0; n < city_count; ++n) {
        CityRecord& r = table[n];
        std::snprintf(r.name, sizeof r.name, "City%d", n);
        r.overworld_x = n * 3;
        r.overworld_y = 200 - n;
        r.exit_x = n % 40;
        r.exit_y = 0;
        r.start_x = n % 40;
        r.start_y = n % 30;
        std::snprintf(r.datfile, sizeof r.datfile, "CITY%d.DAT", n);
    }
    std::string path = work_dir + "/" + data_file_path;
    if (ReplaceResult saved = save_table(path.c_str(), table); !saved.ok()) {
        errno = saved.status.error();
        die(path.c_str());
    }
}

const char* file_system_name(const std::string& path)
{
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    case 0x2FC12FC1: return "zfs";
    default: return "other";
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_table(const std::vector<Figures>& rows)
{
    std::printf("%-38s %5s %10s %10s %10s\n", "", "runs", "median", "min", "max");
    for (const Figures& f : rows) {
        auto [low, high] = std::minmax_element(f.ms.begin(), f.ms.end());
        std::printf("%-38s %5zu %7.3f ms %7.3f ms %7.3f ms\n", f.what, f.ms.size(), median(f.ms),
                    *low, *high);
    }
}

}  // namespace

int main(int argc, char** argv)
try {
    int runs = 51;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--editor" && i + 1 < argc) {
            editor_path = argv[++i];
        } else if (arg == "--dir" && i + 1 < argc) {
            work_dir = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: cityloc-bench [--editor PATH] [--dir DIR] [--runs N]\n");
            return 2;
        }
    }
    std::optional<ScratchDir> own_dir;
    if (work_dir.empty()) {
        own_dir.emplace("cityloc-bench");
        work_dir = own_dir->path;
    }
    make_data_file();

    std::printf("editor %s\nworking directory %s (%s)\n\n", editor_path, work_dir.c_str(),
                file_system_name(work_dir));

    Session session = make_session();
    int session_runs = std::max(1, runs / 5);

    std::vector<Figures> rows = {
        {"start to first menu, pseudo-terminal", {}, 0},
        {"start to first menu, pipe", {}, 0},
        {"start of /bin/true to its end, pipe", {}, 0},
        {"session of 1,000 menu passes, pipe", {}, 0},
        {"the same session at its floor, pipe", {}, 0},
        {"save with fsync", {}, 0},
        {"paste of 256 KiB at a question, pty", {}, 0},
        {"paste of 1 MiB at a question, pty", {}, 0},
    };
    for (int i = 0; i <= runs; ++i) {
        long ignored = 0;
        double pty = time_start(true, i > 0 ? rows[0].peak_kib : ignored);
        double piped = time_start(false, i > 0 ? rows[1].peak_kib : ignored);
        double nothing = time_true();
        if (i > 0) {
            rows[0].ms.push_back(pty);
            rows[1].ms.push_back(piped);
            rows[2].ms.push_back(nothing);
        }
    }

    // The uncounted first session keeps the output the floor writes.
    const Launch editor{.program = editor_path, .dir = work_dir};
    std::string output;
    long ignored = 0;
    time_session(editor, session, ignored, &output);
    std::string output_path = work_dir + "/session-output";
    write_file(output_path, output);
    const Launch floor{.program = floor_path,
                       .args = {output_path, std::to_string(session.saves)},
                       .dir = work_dir};
    time_session(floor, session, ignored);
    for (int i = 0; i < session_runs; ++i) {
        rows[3].ms.push_back(time_session(editor, session, rows[3].peak_kib));
        rows[4].ms.push_back(time_session(floor, session, rows[4].peak_kib));
    }
    unlink(output_path.c_str());
    long writes = count_writes(session);
    time_saves(rows[5], runs);
    int paste_runs = std::max(1, runs / 10);
    time_paste(std::size_t{1} << 18);   // not counted
    for (int i = 0; i < paste_runs; ++i) {
        rows[6].ms.push_back(time_paste(std::size_t{1} << 18));
        rows[7].ms.push_back(time_paste(std::size_t{1} << 20));
    }
    print_table(rows);

    std::printf("\nsession / floor, medians: %.2f\n", median(rows[3].ms) / median(rows[4].ms));
    if (writes < 0)
        std::printf("write calls per menu pass: not counted (strace is not installed or cannot "
                    "trace here)\n");
    else
        std::printf("write calls per menu pass: %.3f (%ld writes to standard output, %d passes, "
                    "strace)\n",
                    static_cast<double>(writes) / session.passes, writes, session.passes);
    std::printf("peak RSS of the editor in the session: %ld KiB\n", peak_rss_kib(session));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "cityloc-bench: %s\n", e.what());
    return 1;
}
