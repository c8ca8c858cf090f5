// A console key event to a PC key code.  Every rule looks at the
// virtual-key code first, because the character Windows reports with a
// key depends on the modifiers in ways a PC code must not (Alt+A types 'a',
// Esc types nothing, Ctrl+2 types NUL).
#include "key_event.hpp"

#include "keys.hpp"

namespace {

// Windows' virtual-key codes, as its headers name them.
namespace vk {
constexpr unsigned back = 0x08, tab = 0x09, clear = 0x0C, enter = 0x0D, shift = 0x10,
                   control = 0x11, menu = 0x12, pause = 0x13, capital = 0x14, escape = 0x1B,
                   prior = 0x21, next = 0x22, end = 0x23, home = 0x24, left = 0x25, up = 0x26,
                   right = 0x27, down = 0x28, insert = 0x2D, del = 0x2E, digit_2 = 0x32,
                   lwin = 0x5B, rwin = 0x5C, apps = 0x5D, numpad_0 = 0x60,
                   numpad_9 = 0x69, f1 = 0x70, f12 = 0x7B,
                   num_lock = 0x90, scroll = 0x91, lshift = 0xA0, rmenu = 0xA5,
                   oem_1 = 0xBA, oem_plus = 0xBB, oem_comma = 0xBC, oem_minus = 0xBD,
                   oem_period = 0xBE, oem_2 = 0xBF, oem_3 = 0xC0, oem_4 = 0xDB, oem_5 = 0xDC,
                   oem_6 = 0xDD, oem_7 = 0xDE;
}  // namespace vk

// The PC's codes for keys that keys.hpp's tables do not change by modifier.
constexpr int ctrl_at_scan = 3;
constexpr int alt_escape_scan = 1;
constexpr int shift_tab_scan = 15;
constexpr int ctrl_tab_scan = 148;
constexpr int alt_tab_scan = 165;
constexpr int esc = 27;

// The characters of the bytes 0x80 to 0xFF in code page 437.
constexpr unsigned short code_page_437_high[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7,   // 0x80
    0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,   // 0x88
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,   // 0x90
    0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,   // 0x98
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,   // 0xa0
    0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,   // 0xa8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,   // 0xb0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,   // 0xb8
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,   // 0xc0
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,   // 0xc8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,   // 0xd0
    0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,   // 0xd8
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,   // 0xe0
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,   // 0xe8
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,   // 0xf0
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,   // 0xf8
};

struct VirtualPcKey {
    unsigned virtual_key;
    PcKey key;
};

constexpr VirtualPcKey virtual_pc_keys[] = {
    {vk::up, PcKey::up},           {vk::down, PcKey::down},       {vk::left, PcKey::left},
    {vk::right, PcKey::right},     {vk::home, PcKey::home},       {vk::end, PcKey::end},
    {vk::prior, PcKey::page_up},   {vk::next, PcKey::page_down},  {vk::insert, PcKey::insert},
    {vk::del, PcKey::del},         {vk::clear, PcKey::keypad_5},
};

// The US layout's characters of the keys whose Alt code the PC names by
// position, for an Alt chord that arrives without its character.
struct VirtualCharacter {
    unsigned virtual_key;
    char character;
};

constexpr VirtualCharacter us_characters[] = {
    {vk::oem_minus, '-'}, {vk::oem_plus, '='}, {vk::oem_4, '['}, {vk::oem_6, ']'},
    {vk::oem_1, ';'},     {vk::oem_7, '\''},   {vk::oem_3, '`'}, {vk::oem_5, '\\'},
    {vk::oem_comma, ','}, {vk::oem_period, '.'}, {vk::oem_2, '/'},
};

bool held(const ConsoleKeyEvent& event, unsigned flags)
{
    return (event.control_state & flags) != 0;
}

Modifiers modifiers_of(const ConsoleKeyEvent& event)
{
    Modifiers m;
    m.shift = held(event, key_state::shift);
    m.ctrl = held(event, key_state::left_ctrl | key_state::right_ctrl);
    m.alt = held(event, key_state::left_alt | key_state::right_alt);
    return m;
}

bool is_printable(unsigned character)
{
    return character >= 0x20 && character != 0x7F;
}

// AltGr reaches the console as Ctrl and Alt held; what it types is a
// character, where a real Alt chord has none or an ASCII control.
bool is_alt_gr_character(const ConsoleKeyEvent& event, Modifiers m)
{
    return m.alt && m.ctrl && is_printable(event.character);
}

bool is_modifier_or_lock(unsigned virtual_key)
{
    switch (virtual_key) {
    case vk::shift: case vk::control: case vk::menu: case vk::pause: case vk::capital:
    case vk::lwin: case vk::rwin: case vk::apps: case vk::num_lock: case vk::scroll:
        return true;
    default:
        return virtual_key >= vk::lshift && virtual_key <= vk::rmenu;
    }
}

int extended_of(unsigned virtual_key, Modifiers m)
{
    if (virtual_key >= vk::f1 && virtual_key <= vk::f12)
        return pc_key(static_cast<PcKey>(static_cast<int>(PcKey::f1) + (virtual_key - vk::f1)), m);
    for (const VirtualPcKey& entry : virtual_pc_keys)
        if (entry.virtual_key == virtual_key)
            return pc_key(entry.key, m);
    return no_key;
}

// The printable ASCII character of the key an Alt chord was made with.
int alt_chord_character(const ConsoleKeyEvent& event)
{
    if (event.character >= 0x20 && event.character < 0x7F)
        return static_cast<int>(event.character);
    unsigned v = event.virtual_key;
    if ((v >= '0' && v <= '9') || (v >= 'A' && v <= 'Z'))
        return static_cast<int>(v);
    for (const VirtualCharacter& entry : us_characters)
        if (entry.virtual_key == v)
            return entry.character;
    return -1;
}

// Alt and digits on the keypad type the character of that number when Alt
// is let go; the digits themselves are no keys, as on the PC.
bool is_keypad_digit(unsigned virtual_key)
{
    return virtual_key >= vk::numpad_0 && virtual_key <= vk::numpad_9;
}

int alt_chord(const ConsoleKeyEvent& event)
{
    if (is_keypad_digit(event.virtual_key))
        return no_key;
    switch (event.virtual_key) {
    case vk::escape: return extended_key(alt_escape_scan);
    case vk::back: return extended_key(alt_backspace_scan);
    case vk::enter: return extended_key(alt_enter_scan);
    case vk::tab: return extended_key(alt_tab_scan);
    default: break;
    }
    int c = alt_chord_character(event);
    return c < 0 ? no_key : alt_key(c);
}

int character_key(const ConsoleKeyEvent& event)
{
    int byte = code_page_437_byte(event.character);
    return byte < 0 ? no_key : byte;
}

int pressed_key(const ConsoleKeyEvent& event)
{
    Modifiers m = modifiers_of(event);
    int extended = extended_of(event.virtual_key, m);
    if (extended != no_key)
        return extended;
    if (is_alt_gr_character(event, m))
        return character_key(event);
    if (m.alt)
        return alt_chord(event);
    if (event.virtual_key == vk::tab && (m.shift || m.ctrl))
        return extended_key(m.ctrl ? ctrl_tab_scan : shift_tab_scan);
    if (event.virtual_key == vk::escape)
        return esc;
    if (event.character != 0)
        return character_key(event);
    if (m.ctrl && event.virtual_key == vk::digit_2)
        return extended_key(ctrl_at_scan);
    return no_key;
}

// ------------------------------------------------- back to terminal bytes

// The xterm sequence of each PcKey, in its order: CSI 1 ; m and the final
// byte, or CSI n ; m ~ (the plain form without "1 ;" or "; m").
struct Sequence {
    int number;    // 0: a letter form
    char final;
};
constexpr Sequence pc_sequences[] = {
    {0, 'P'},  {0, 'Q'},  {0, 'R'},  {0, 'S'},  {15, '~'}, {17, '~'}, {18, '~'}, {19, '~'},
    {20, '~'}, {21, '~'}, {23, '~'}, {24, '~'}, {0, 'A'},  {0, 'B'},  {0, 'D'},  {0, 'C'},
    {0, 'H'},  {0, 'F'},  {5, '~'},  {6, '~'},  {2, '~'},  {3, '~'},  {0, 'E'},
};
static_assert(sizeof pc_sequences / sizeof pc_sequences[0] == static_cast<int>(PcKey::keypad_5) + 1);

std::size_t put_text(unsigned char* out, const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0') {
        out[n] = static_cast<unsigned char>(text[n]);
        ++n;
    }
    return n;
}

std::size_t put_number(unsigned char* out, int number)
{
    std::size_t n = 0;
    if (number >= 10)
        out[n++] = static_cast<unsigned char>('0' + number / 10);
    out[n++] = static_cast<unsigned char>('0' + number % 10);
    return n;
}

// The sequence of `key` with the xterm modifier parameter m (1: none).
// F1 to F4 plain are ESC O P to S, as xterm sends them.
std::size_t pc_sequence(PcKey key, int m, unsigned char* out)
{
    const Sequence& s = pc_sequences[static_cast<int>(key)];
    std::size_t n = 0;
    out[n++] = 0x1b;
    bool ss3 = s.number == 0 && m == 1 && key <= PcKey::f4;
    out[n++] = ss3 ? 'O' : '[';
    if (s.number != 0 || m != 1)
        n += put_number(out + n, s.number != 0 ? s.number : 1);
    if (m != 1) {
        out[n++] = ';';
        n += put_number(out + n, m);
    }
    out[n++] = static_cast<unsigned char>(s.final);
    return n;
}

Modifiers modifiers_of_parameter(int m)
{
    Modifiers held;
    held.shift = ((m - 1) & 1) != 0;
    held.alt = ((m - 1) & 2) != 0;
    held.ctrl = ((m - 1) & 4) != 0;
    return held;
}

// The PcKey and modifiers that give `code`, written as their sequence; 0
// when no PcKey gives it.
std::size_t pc_key_sequence(int code, unsigned char* out)
{
    for (int k = 0; k <= static_cast<int>(PcKey::keypad_5); ++k)
        for (int m = 1; m <= 8; ++m)
            if (pc_key(static_cast<PcKey>(k), modifiers_of_parameter(m)) == code)
                return pc_sequence(static_cast<PcKey>(k), m, out);
    return 0;
}

std::size_t alt_sequence(int code, unsigned char* out)
{
    for (int c = 0x20; c < 0x7f; ++c) {
        if (c >= 'A' && c <= 'Z')
            continue;   // the lower-case letter says the same
        if (alt_key(c) == code) {
            out[0] = 0x1b;
            out[1] = static_cast<unsigned char>(c);
            return 2;
        }
    }
    return 0;
}

std::size_t special_sequence(int scan, unsigned char* out)
{
    switch (scan) {
    case ctrl_at_scan: out[0] = 0; return 1;
    case shift_tab_scan: return put_text(out, "\x1b[Z");
    case ctrl_tab_scan: return put_text(out, "\x1b[9;5u");
    case alt_escape_scan: return put_text(out, "\x1b\x1b");
    case alt_backspace_scan: return put_text(out, "\x1b\x7f");
    case alt_enter_scan: return put_text(out, "\x1b\r");
    case alt_tab_scan: return put_text(out, "\x1b\t");
    default: return 0;
    }
}

}  // namespace

std::size_t key_sequence(int code, unsigned char* out)
{
    if (!is_extended(code)) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (std::size_t n = special_sequence(scan_code(code), out); n > 0)
        return n;
    if (std::size_t n = pc_key_sequence(code, out); n > 0)
        return n;
    if (std::size_t n = alt_sequence(code, out); n > 0)
        return n;
    return put_text(out, "\x1b[0~");   // a sequence no key has: 0, 0
}

int code_page_437_byte(unsigned unit)
{
    if (unit < 0x80)
        return static_cast<int>(unit);
    for (int i = 0; i < 128; ++i)
        if (code_page_437_high[i] == unit)
            return 0x80 + i;
    return -1;
}

int key_of_event(const ConsoleKeyEvent& event)
{
    if (!event.down)
        return event.virtual_key == vk::menu && event.character != 0 ? character_key(event)
                                                                       : no_key;
    if (is_modifier_or_lock(event.virtual_key))
        return no_key;
    return pressed_key(event);
}
