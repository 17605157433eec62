#include "host/terminal_session.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/curses_api.h"
#include "host/stop_signals.h"

namespace korvante::host {
namespace {

// What the signal handlers need, prepared in advance: they may only call write(),
// tcsetattr() and raise().
volatile std::sig_atomic_t g_active = 0;
struct termios g_saved_modes;
char g_restore[512];
std::size_t g_restore_length = 0;

constexpr int kHandledSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kHandledSignals)];

void restore_terminal_now() {
    if (!g_active)
        return;
    g_active = 0;
    ssize_t ignored = ::write(STDOUT_FILENO, g_restore, g_restore_length);
    (void)ignored;
    ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_saved_modes);
}

extern "C" void on_signal(int number) {
    restore_terminal_now();
    // The handler was installed to reset itself, so this ends the process as the signal
    // would have.
    ::raise(number);
}

extern "C" void on_exit_restore() { restore_terminal_now(); }

// A string capability of the terminal; null when it has none.
const char* capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0')
        return nullptr;
    return value;
}

// Bracketed paste (xterm's mode 2004): a paste comes between ESC [200~ and ESC [201~.
// Terminals that do not know the mode ignore it, as they do every private mode they lack.
constexpr const char* kPasteOn = "\033[?2004h";
constexpr const char* kPasteOff = "\033[?2004l";

// Appends text to the restore text, without the padding marks of terminal capabilities
// ($<5>).
void append_restore(const char* value) {
    if (value == nullptr)
        return;
    for (const char* p = value; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        if (g_restore_length < sizeof g_restore)
            g_restore[g_restore_length++] = *p;
    }
}

void append_capability(const char* name) { append_restore(capability(name)); }

// The keypad's own codes (its application mode) and bracketed paste, on and off.
void keyboard_modes(bool on) {
    if (const char* keypad = capability(on ? "smkx" : "rmkx"))
        putp(keypad);
    putp(on ? kPasteOn : kPasteOff);
    std::fflush(stdout);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i)
        ::sigaction(kHandledSignals[i], &action, &g_previous[i]);
    static bool at_exit_installed = false;
    if (!at_exit_installed) {
        std::atexit(on_exit_restore);
        at_exit_installed = true;
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i)
        ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
}

// Code page 437 glyphs need a UTF-8 locale; a terminal that is set to another character
// set is rare enough that a UTF-8 one is the better guess. Only the character type: number
// formatting stays the C library's own, whatever the user's language.
void choose_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string size_message(int columns, int rows) {
    return "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
           "; korvante needs at least " + std::to_string(kMinimumColumns) + "x" +
           std::to_string(kMinimumRows) + " (enlarge it, or run with --headless)";
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(std::string& error) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal (or run with --headless)";
        return nullptr;
    }
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        (size.ws_col < kMinimumColumns || size.ws_row < kMinimumRows)) {
        error = size_message(size.ws_col, size.ws_row);
        return nullptr;
    }
    if (::tcgetattr(STDOUT_FILENO, &g_saved_modes) != 0) {
        error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return nullptr;
    }
    choose_locale();

    // Ours before ncurses starts, so that it leaves these signals to us.
    install_handlers();
    std::unique_ptr<TerminalSession> session(new TerminalSession);
    session->screen_ = newterm(nullptr, stdout, stdin);
    const char* type = std::getenv("TERM");
    const std::string type_named = std::string("the terminal type '") + (type ? type : "") + "'";
    if (session->screen_ == nullptr) {
        remove_handlers();
        if (type == nullptr || *type == '\0')
            error = "TERM is not set, so the type of the terminal is unknown (set it, for "
                    "example TERM=xterm-256color, or run with --headless)";
        else
            error = "cannot use " + type_named + ": this machine has no terminal description "
                    "(terminfo entry) for it (install one, on Debian with the package "
                    "ncurses-term, set TERM to a type it knows such as xterm-256color, or run "
                    "with --headless)";
        return nullptr;
    }
    set_term(session->screen_);
    // ncurses takes a terminal that cannot place the cursor (TERM=dumb) and draws nothing.
    if (capability("cup") == nullptr) {
        session->close();
        error = "cannot use " + type_named +
                ": it cannot place the cursor (set TERM to a full-screen terminal such as "
                "xterm-256color, or run with --headless)";
        return nullptr;
    }

    g_restore_length = 0;
    append_capability("sgr0");
    append_capability("cnorm");
    append_capability("rmkx");
    append_restore(kPasteOff);
    append_capability("rmcup");
    session->alternate_screen_ = capability("smcup") != nullptr;
    g_active = 1;
    StopSignals::set_last_words(restore_terminal_now);

    if (COLS < kMinimumColumns || LINES < kMinimumRows) {
        error = size_message(COLS, LINES);
        session->close();
        return nullptr;
    }
    // Raw: Ctrl-C, Ctrl-S and Ctrl-Z are keys for the application, not signals.
    raw();
    noecho();
    keyboard_modes(true);
    return session;
}

TerminalSession::~TerminalSession() { close(); }

void TerminalSession::close() {
    if (screen_ == nullptr)
        return;
    set_term(screen_);
    keyboard_modes(false);
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    ::tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_saved_modes);
    g_active = 0;
    StopSignals::set_last_words(nullptr);
    remove_handlers();
}

}  // namespace korvante::host
