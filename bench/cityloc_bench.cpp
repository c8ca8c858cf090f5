// cityloc-bench: times the real editor the way a user meets it.
//
//   start to first menu   from fork until "Your Choice: " is read, on a
//                         pseudo-terminal and through a pipe
//   session               1,000 menu passes through a pipe (Load, then
//                         listings, changes and deletes, then Exit), from
//                         fork until the editor has ended
//   save                  from the key 5 until the saved confirmation is
//                         read: the whole table written, fsync'd and renamed
//
// Each is the median of repeated runs, after one run that is not counted;
// peak RSS is the largest resident size of the editor processes measured
// (wait4).  Usage: cityloc-bench [--editor PATH] [--dir DIR] [--runs N]
#include "city_table.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char* editor_path = CITYLOC_BINARY;
std::string work_dir;

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "cityloc-bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void die_plain(const std::string& what)
{
    std::fprintf(stderr, "cityloc-bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ----------------------------------------------------------- the editor

struct Editor {
    pid_t pid = -1;
    int in = -1;    // we write its keys here
    int out = -1;   // and read its screen here (the same descriptor on a pty)
    std::string shown;
};

[[noreturn]] void exec_editor()
{
    if (chdir(work_dir.c_str()) != 0)
        _exit(126);
    execl(editor_path, "cityloc", static_cast<char*>(nullptr));
    _exit(127);
}

Editor start_piped()
{
    int keys[2], screen[2];
    if (pipe(keys) != 0 || pipe(screen) != 0)
        die("pipe");
    Editor e;
    e.pid = fork();
    if (e.pid < 0)
        die("fork");
    if (e.pid == 0) {
        dup2(keys[0], 0);
        dup2(screen[1], 1);
        for (int fd : {keys[0], keys[1], screen[0], screen[1]})
            close(fd);
        exec_editor();
    }
    close(keys[0]);
    close(screen[1]);
    e.in = keys[1];
    e.out = screen[0];
    return e;
}

Editor start_on_pty()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        die("pseudo-terminal");
    const char* slave_name = ptsname(master);
    if (!slave_name)
        die("ptsname");
    std::string slave_path = slave_name;
    Editor e;
    e.pid = fork();
    if (e.pid < 0)
        die("fork");
    if (e.pid == 0) {
        setsid();
        int slave = open(slave_path.c_str(), O_RDWR);
        if (slave < 0)
            _exit(126);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            close(slave);
        close(master);
        exec_editor();
    }
    e.in = e.out = master;
    return e;
}

// Reads the screen until `text` has appeared after `from`; returns where
// it ends.  A pty's master reports EIO once the editor is gone.
std::size_t read_until(Editor& e, const std::string& text, std::size_t from = 0)
{
    for (;;) {
        std::size_t at = e.shown.find(text, from);
        if (at != std::string::npos)
            return at + text.size();
        char buffer[65536];
        ssize_t n = read(e.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            die_plain("the editor ended before it showed \"" + text + "\"");
        e.shown.append(buffer, static_cast<std::size_t>(n));
    }
}

void type(Editor& e, const std::string& keys)
{
    std::size_t sent = 0;
    while (sent < keys.size()) {
        ssize_t n = write(e.in, keys.data() + sent, keys.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            die("writing keys");
        sent += static_cast<std::size_t>(n);
    }
}

// Waits for the editor's end, reading what it still prints; returns its
// peak resident size in KiB.
long finish(Editor& e)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = read(e.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    if (e.in != e.out)
        close(e.in);
    close(e.out);
    int status = 0;
    struct rusage usage {};
    if (wait4(e.pid, &status, 0, &usage) != e.pid)
        die("wait4");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die_plain("the editor did not end with status 0");
    return usage.ru_maxrss;
}

// --------------------------------------------------------- measurements

struct Figures {
    const char* what;
    std::vector<double> ms;
    long peak_kib = 0;
};

const std::string prompt = "Your Choice: ";

double time_start(bool on_pty, long& peak)
{
    Clock::time_point start = Clock::now();
    Editor e = on_pty ? start_on_pty() : start_piped();
    read_until(e, prompt);
    double ms = ms_since(start);
    if (on_pty) {
        type(e, "0");
    } else {
        close(e.in);   // end of input ends it
        e.in = -1;
    }
    peak = std::max(peak, finish(e));
    return ms;
}

// The 1,000 keys of the session's menu, with the answers their commands
// read: Load first and Exit last; between them, in turn, a listing and its
// ten page keys, two changes and a delete.
std::string session_input(int& passes)
{
    std::string input = "1";
    passes = 1;
    char line[128];
    for (int i = 0; passes < 999; ++i) {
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
    return input;
}

double time_session(const std::string& input, int passes, long& peak)
{
    Clock::time_point start = Clock::now();
    Editor e = start_piped();
    fcntl(e.in, F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    std::size_t menus = 0;
    std::size_t counted_to = 0;
    char buffer[65536];
    // Feed the keys and read the screen together, so that neither pipe
    // fills and stops the other.
    while (e.out >= 0) {
        struct pollfd fds[2] = {{e.out, POLLIN, 0}, {e.in, POLLOUT, 0}};
        if (poll(fds, e.in >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        if (e.in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(e.in, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
                close(e.in);
                e.in = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(e.out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(e.out);
                e.out = -1;
                break;
            }
            // Count the menus shown; keep only a prompt's length of tail.
            e.shown.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t at; (at = e.shown.find(prompt, counted_to)) != std::string::npos;)
                ++menus, counted_to = at + prompt.size();
            if (e.shown.size() > prompt.size()) {
                std::size_t drop = std::min(counted_to, e.shown.size() - prompt.size());
                e.shown.erase(0, drop);
                counted_to -= drop;
            }
        }
    }
    if (e.in >= 0)
        close(e.in);
    int status = 0;
    struct rusage usage {};
    if (wait4(e.pid, &status, 0, &usage) != e.pid)
        die("wait4");
    double ms = ms_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die_plain("the session did not end with status 0");
    if (menus != static_cast<std::size_t>(passes))
        die_plain("the session showed " + std::to_string(menus) + " menus, not " +
                  std::to_string(passes));
    peak = std::max(peak, usage.ru_maxrss);
    return ms;
}

// All saves in one editor: the first is not counted.
void time_saves(Figures& f, int runs)
{
    Editor e = start_piped();
    std::size_t seen = read_until(e, prompt);
    type(e, "1");
    seen = read_until(e, prompt, seen);
    for (int i = 0; i <= runs; ++i) {
        Clock::time_point start = Clock::now();
        type(e, "5");
        seen = read_until(e, "File successfully saved ---***---", seen);
        double ms = ms_since(start);
        seen = read_until(e, prompt, seen);
        if (i > 0)
            f.ms.push_back(ms);
    }
    type(e, "0");
    f.peak_kib = finish(e);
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
    if (TableError error = save_table(path.c_str(), table)) {
        errno = error.code;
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
    std::printf("%-38s %5s %10s %10s %10s %10s\n", "", "runs", "median", "min", "max", "peak RSS");
    for (const Figures& f : rows) {
        auto [low, high] = std::minmax_element(f.ms.begin(), f.ms.end());
        std::printf("%-38s %5zu %7.3f ms %7.3f ms %7.3f ms %6ld KiB\n", f.what, f.ms.size(),
                    median(f.ms), *low, *high, f.peak_kib);
    }
}

void remove_work_dir()
{
    std::string dat = work_dir + "/DAT";
    unlink((dat + "/CITYLOC.DAT").c_str());
    rmdir(dat.c_str());
    rmdir(work_dir.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 51;
    bool own_dir = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--editor" && i + 1 < argc) {
            editor_path = argv[++i];
        } else if (arg == "--dir" && i + 1 < argc) {
            work_dir = argv[++i];
            own_dir = false;
        } else if (arg == "--runs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: cityloc-bench [--editor PATH] [--dir DIR] [--runs N]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    if (own_dir) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cityloc-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            die("mkdtemp");
        work_dir = name.data();
    }
    make_data_file();

    std::printf("editor %s\nworking directory %s (%s)\n\n", editor_path, work_dir.c_str(),
                file_system_name(work_dir));

    int passes = 0;
    std::string input = session_input(passes);
    int session_runs = std::max(1, runs / 5);

    std::vector<Figures> rows = {
        {"start to first menu, pseudo-terminal", {}, 0},
        {"start to first menu, pipe", {}, 0},
        {"session of 1,000 menu passes, pipe", {}, 0},
        {"save with fsync", {}, 0},
    };
    for (int i = 0; i <= runs; ++i) {
        long ignored = 0;
        double pty = time_start(true, i > 0 ? rows[0].peak_kib : ignored);
        double piped = time_start(false, i > 0 ? rows[1].peak_kib : ignored);
        if (i > 0) {
            rows[0].ms.push_back(pty);
            rows[1].ms.push_back(piped);
        }
    }
    for (int i = 0; i <= session_runs; ++i) {
        long ignored = 0;
        double ms = time_session(input, passes, i > 0 ? rows[2].peak_kib : ignored);
        if (i > 0)
            rows[2].ms.push_back(ms);
    }
    time_saves(rows[3], runs);
    print_table(rows);

    if (own_dir)
        remove_work_dir();
    return 0;
}
