// The key decoder.  This is table driven: the tables below say which
// sequence is which key; the functions after them only parse.
#include "keys.hpp"

#include "ascii.hpp"

#include <cstring>

namespace {

constexpr int unknown_key = extended_key(0);   // swallowed whole: 0, 0
constexpr int esc = 0x1b;
constexpr int eight_bit_csi = 0x9b;
constexpr int eight_bit_ss3 = 0x8f;
constexpr int c1_lead = 0xc2;   // the UTF-8 lead byte of the C1 controls

// Inside the decoder only: a key that a sequence names by its character's
// code, which decode_key() makes into that character's key and text.
constexpr int named_flag = 1 << 24;
constexpr int named_character(long c)
{
    return named_flag | static_cast<int>(c);
}
constexpr long largest_character = 0x10ffff;

// ------------------------------------------------------------------ tables

// The codes a key gives alone and with each modifier, as on the PC.
// A zero means the PC has no code for that combination.
struct KeyCodes {
    unsigned char plain, shift, ctrl, alt;
};

constexpr KeyCodes f1{59, 84, 94, 104}, f2{60, 85, 95, 105}, f3{61, 86, 96, 106},
    f4{62, 87, 97, 107}, f5{63, 88, 98, 108}, f6{64, 89, 99, 109}, f7{65, 90, 100, 110},
    f8{66, 91, 101, 111}, f9{67, 92, 102, 112}, f10{68, 93, 103, 113},
    f11{133, 135, 137, 139}, f12{134, 136, 138, 140};
constexpr KeyCodes up{up_scan, up_scan, 141, 152}, down{down_scan, down_scan, 145, 160},
    left{left_scan, left_scan, 115, 155}, right{right_scan, right_scan, 116, 157},
    home{home_scan, home_scan, 119, 151}, end{end_scan, end_scan, 117, 159},
    page_up{page_up_scan, page_up_scan, 132, 153},
    page_down{page_down_scan, page_down_scan, 118, 161},
    insert{insert_scan, insert_scan, 146, 162}, del{del_scan, del_scan, 147, 163},
    keypad_5{keypad_5_scan, keypad_5_scan, 143, 0};
constexpr KeyCodes no_key{0, 0, 0, 0};

// CSI n ~ (and rxvt's n ^, n $, n @): the key for each number n.
struct NumberedKey {
    int number;
    KeyCodes key;
};
constexpr NumberedKey numbered_keys[] = {
    {1, home},   {2, insert}, {3, del},  {4, end},  {5, page_up}, {6, page_down},
    {7, home},   {8, end},    {11, f1},  {12, f2},  {13, f3},     {14, f4},
    {15, f5},    {17, f6},    {18, f7},  {19, f8},  {20, f9},     {21, f10},
    {23, f11},   {24, f12},
};

// Shifted function keys that rxvt and the Linux console send as plain
// numbers of their own.  Where two terminals disagree, rxvt's reading is
// kept, as for CSI 23 ~, which stays F11.
constexpr NumberedKey shifted_numbers[] = {
    {25, {86, 86, 86, 86}}, {26, {87, 87, 87, 87}}, {28, {86, 86, 86, 86}},
    {29, {87, 87, 87, 87}}, {31, {90, 90, 90, 90}}, {32, {91, 91, 91, 91}},
    {33, {92, 92, 92, 92}}, {34, {93, 93, 93, 93}},
};

// CSI [1;m] letter, the xterm form; `modifiable` says whether the 1;m form
// exists (F1-F4 come only with it).
struct LetterKey {
    char final;
    KeyCodes key;
    bool plain_form;
    bool modifiable;
};
constexpr LetterKey csi_letters[] = {
    {'A', up, true, true},      {'B', down, true, true},    {'C', right, true, true},
    {'D', left, true, true},    {'E', keypad_5, true, true}, {'F', end, true, true},
    {'H', home, true, true},    {'G', keypad_5, true, false}, {'P', f1, false, true},
    {'Q', f2, false, true},     {'R', f3, false, true},     {'S', f4, false, true},
    {'Z', {15, 0, 0, 0}, true, false},
    // rxvt's Shift+arrows
    {'a', up, true, false},     {'b', down, true, false},   {'c', right, true, false},
    {'d', left, true, false},
};

struct ByteKey {
    char byte;
    int code;
};

// ESC O x
constexpr ByteKey ss3_keys[] = {
    {'P', extended_key(f1.plain)},    {'Q', extended_key(f2.plain)},
    {'R', extended_key(f3.plain)},    {'S', extended_key(f4.plain)},
    {'A', extended_key(up.plain)},    {'B', extended_key(down.plain)},
    {'C', extended_key(right.plain)}, {'D', extended_key(left.plain)},
    {'H', extended_key(home.plain)},  {'F', extended_key(end.plain)},
    {'E', extended_key(keypad_5.plain)}, {'u', extended_key(keypad_5.plain)},
    // rxvt's Ctrl+arrows
    {'a', extended_key(up.ctrl)},     {'b', extended_key(down.ctrl)},
    {'c', extended_key(right.ctrl)},  {'d', extended_key(left.ctrl)},
    {'M', named_character('\r')},   // keypad Enter in application keypad mode
};

// ESC x, Alt and a key: the scan code of the key's position.
constexpr ByteKey alt_keys[] = {
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
    {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35},
    {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48},
    {'n', 49}, {'m', 50}, {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
    {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    {'[', 26}, {']', 27}, {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {',', 51}, {'.', 52},
    {'/', 53},
};

template <std::size_t N>
int find_byte_key(const ByteKey (&table)[N], int byte)
{
    for (const ByteKey& entry : table)
        if (entry.byte == byte)
            return entry.code;
    return unknown_key;
}

template <std::size_t N>
KeyCodes find_numbered(const NumberedKey (&table)[N], int number)
{
    for (const NumberedKey& entry : table)
        if (entry.number == number)
            return entry.key;
    return no_key;
}

// ------------------------------------------------------- complete sequences

// The code for `key` with the xterm modifier parameter m (1 + Shift 1 +
// Alt 2 + Ctrl 4).  Alt wins over Ctrl and Ctrl over Shift, as on the PC.
int modified_code(const KeyCodes& key, int m)
{
    int mods = m - 1;
    unsigned char code = key.plain;
    if (mods & 2)
        code = key.alt;
    else if (mods & 4)
        code = key.ctrl;
    else if (mods & 1)
        code = key.shift;
    return code ? extended_key(code) : unknown_key;
}

bool is_modifier(long m)
{
    return m >= 1 && m <= 8;
}

// The parameters of a sequence in the forms keys use: up to three decimal
// numbers between semicolons, none of them empty.
struct Parameters {
    bool valid;
    int count;
    long values[3];
};

Parameters parse_parameters(const char* text, std::size_t length)
{
    Parameters p{true, 0, {0, 0, 0}};
    if (length == 0)
        return p;
    std::size_t i = 0;
    for (;;) {
        std::size_t start = i;
        long value = 0;
        // Seven digits hold every character's code; longer is no key.
        while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 7)
            value = value * 10 + (text[i++] - '0');
        if (i == start || p.count == 3)
            return {false, 0, {0, 0, 0}};
        p.values[p.count++] = value;
        if (i == length)
            return p;
        if (text[i++] != ';')
            return {false, 0, {0, 0, 0}};
    }
}

// The forms "", "n" and "n;m" of keys with a number: `number` -1 when
// absent, `modifier` 1.
struct NumberedForm {
    bool valid;
    long number;
    long modifier;
};

NumberedForm numbered_form(const Parameters& p)
{
    if (!p.valid || p.count > 2 || (p.count == 2 && !is_modifier(p.values[1])))
        return {false, -1, 1};
    return {true, p.count > 0 ? p.values[0] : -1, p.count == 2 ? p.values[1] : 1};
}

int csi_letter_key(const NumberedForm& p, char final)
{
    for (const LetterKey& entry : csi_letters) {
        if (entry.final != final)
            continue;
        if (p.number == -1 && entry.plain_form)
            return extended_key(entry.key.plain);
        if (p.number == 1 && p.modifier != 1 && entry.modifiable)
            return modified_code(entry.key, static_cast<int>(p.modifier));
        return unknown_key;
    }
    return unknown_key;
}

int csi_numbered_key(const NumberedForm& p, char final)
{
    if (p.number < 0)
        return unknown_key;
    KeyCodes key = find_numbered(numbered_keys, static_cast<int>(p.number));
    if (key.plain == 0) {
        KeyCodes shifted = find_numbered(shifted_numbers, static_cast<int>(p.number));
        return final == '~' && p.modifier == 1 && shifted.plain ? extended_key(shifted.plain)
                                                                : unknown_key;
    }
    switch (final) {
    case '~': return modified_code(key, static_cast<int>(p.modifier));
    case '$': return p.modifier == 1 ? modified_code(key, 2) : unknown_key;   // rxvt Shift
    case '^':                                                                  // rxvt Ctrl
    case '@': return p.modifier == 1 ? modified_code(key, 5) : unknown_key;   // rxvt Ctrl+Shift
    default: return unknown_key;
    }
}

// Whether a code names a character: the surrogates are halves of UTF-16
// pairs, and their UTF-8 forms would put bytes into a line that no
// decoder takes for text.
bool is_character(long c)
{
    return c <= largest_character && (c < 0xd800 || c > 0xdfff);
}

// The character c, with no modifier that changes it: Enter, Tab and Esc
// so sent are 13, 9 and 27, Backspace (127) is the PC's 8, NUL the PC's
// 0, 3.
int plain_character(long c)
{
    if (c == 0)
        return extended_key(3);
    if (c == 0x7f)
        return named_character('\b');
    return is_character(c) ? named_character(c) : unknown_key;
}

bool has_control_byte(long c)
{
    return c == '@' || (c >= 'A' && c <= '_') || (c >= 'a' && c <= 'z');
}

// Alt and a key named by its code: as ESC and that key would be.
int alt_character(long c);

// A key named by its character's code c, with the xterm modifier
// parameter m.  The keys the PC has codes of their own for come first.
int named_key(long c, long m)
{
    if (!is_modifier(m))
        return unknown_key;
    if (m == 5 && c == '\t')
        return extended_key(148);         // Ctrl+Tab
    if (m == 5 && c == '\r')
        return named_character('\n');     // Ctrl+Enter is the plain code 10 on the PC
    if (m == 5 && c == 0x7f)
        return named_character(0x7f);     // and Ctrl+Backspace 127
    long mods = m - 1;
    if (mods & 2)
        return alt_character(c);
    if ((mods & 4) && has_control_byte(c))
        return plain_character(c & 0x1f);
    return plain_character(c);
}

// CSI c u, CSI c ; m u: keys a terminal reports by their code.
int csi_u_key(const Parameters& p)
{
    if (!p.valid || p.count < 1 || p.count > 2)
        return unknown_key;
    return named_key(p.values[0], p.count == 2 ? p.values[1] : 1);
}

// CSI 27 ; m ; c ~: xterm's modifyOtherKeys.
bool is_modify_other_keys(const Parameters& p)
{
    return p.valid && p.count == 3 && p.values[0] == 27;
}

int csi_key(const char* parameters, std::size_t length, bool overlong, char final)
{
    if (overlong)
        return unknown_key;
    if (final == 'P' && length == 0)
        return extended_key(del.plain);   // st's Delete and keypad Delete
    Parameters p = parse_parameters(parameters, length);
    if (final == '~' && is_modify_other_keys(p))
        return named_key(p.values[2], p.values[1]);
    if (final == 'u')
        return csi_u_key(p);
    NumberedForm form = numbered_form(p);
    if (!form.valid)
        return unknown_key;
    switch (final) {
    case '~': case '$': case '^': case '@': return csi_numbered_key(form, final);
    default: return csi_letter_key(form, final);
    }
}

// SS3 with parameters, as Konsole and old VTE send modified F1-F4:
// ESC O m x or ESC O 1 ; m x, the last parameter the modifier.
int ss3_modified_key(const char* parameters, std::size_t length, bool overlong, char final)
{
    Parameters p = parse_parameters(parameters, length);
    if (overlong || !p.valid || p.count == 0 || p.count > 2 || (p.count == 2 && p.values[0] != 1))
        return unknown_key;
    long m = p.values[p.count - 1];
    if (!is_modifier(m))
        return unknown_key;
    for (const LetterKey& entry : csi_letters)
        if (entry.final == final && entry.modifiable)
            return modified_code(entry.key, static_cast<int>(m));
    return unknown_key;
}

// ----------------------------------------------------------------- parsing

int peek(const ByteSource& source, Wait wait, std::size_t ahead = 0)
{
    return source.peek(source.context, ahead, wait);
}

void take(const ByteSource& source, std::size_t count = 1)
{
    source.take(source.context, count);
}

// ESC and a printable byte: Alt and that key.
int decode_alt(int c)
{
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    int code = find_byte_key(alt_keys, c);
    return code == unknown_key ? code : extended_key(code);
}

int alt_character(long c)
{
    switch (c) {
    case 0x1b: return extended_key(1);     // Alt+Esc
    case 0x7f:
    case '\b': return extended_key(alt_backspace_scan);
    case '\r':
    case '\n': return extended_key(alt_enter_scan);
    case '\t': return extended_key(165);   // Alt+Tab
    default: return is_printable_ascii(static_cast<int>(c)) ? decode_alt(static_cast<int>(c)) : unknown_key;
    }
}

// How a sequence began: with ESC [ or ESC O, or with an 8-bit introducer.
struct Introducer {
    bool eight_bit;
    int alone;   // the key when nothing of a sequence follows it
};

// After ESC [ [: the Linux console's F1-F5.
int decode_linux_function_key(const ByteSource& source)
{
    int c = peek(source, Wait::sequence);
    if (!is_printable_ascii(c))
        return unknown_key;   // c, if any, starts the next key
    take(source);
    return c >= 'A' && c <= 'E' ? extended_key(59 + (c - 'A')) : unknown_key;
}

// After ESC [ M: an X10 mouse report's three bytes, whatever they are.
int decode_mouse_report(const ByteSource& source)
{
    for (int i = 0; i < 3; ++i) {
        if (peek(source, Wait::sequence) < 0)
            return unknown_key;   // cut off
        take(source);
    }
    return unknown_key;
}

// The parameter and intermediate bytes of a sequence up to its final byte,
// which `is_final` tells; then `key` of them.  A byte that is neither, or
// none within the wait, cuts the sequence off: 0, 0.
template <typename IsFinal, typename Key>
int decode_to_final(const ByteSource& source, IsFinal is_final, Key key)
{
    char parameters[16] = {};
    std::size_t length = 0;
    bool overlong = false;
    for (int c = peek(source, Wait::sequence);; c = peek(source, Wait::sequence)) {
        if (c < 0)
            return unknown_key;   // cut off
        if (is_final(c)) {
            take(source);
            return key(parameters, length, overlong, static_cast<char>(c));
        }
        if (c < 0x20 || c > 0x3f)
            return unknown_key;   // cut off; c starts the next key
        take(source);
        if (length < sizeof parameters)
            parameters[length++] = static_cast<char>(c);
        else
            overlong = true;
    }
}

// After ESC [ (or CSI).
int decode_csi(const ByteSource& source, const Introducer& introducer)
{
    int c = peek(source, Wait::sequence);
    if (c < 0 || (introducer.eight_bit && !is_printable_ascii(c)))
        return introducer.alone;   // c, if any, starts the next key
    if (c == '[') {
        take(source);
        return decode_linux_function_key(source);
    }
    if (c == 'M') {
        take(source);
        return decode_mouse_report(source);
    }
    return decode_to_final(
        source, [](int b) { return b == '$' || (b >= 0x40 && b <= 0x7e); }, csi_key);
}

// After ESC O (or SS3).
int decode_ss3(const ByteSource& source, const Introducer& introducer)
{
    int c = peek(source, Wait::sequence);
    if (!is_printable_ascii(c))
        return introducer.alone;   // c, if any, starts the next key
    if (c >= 0x30 && c <= 0x3f)
        return decode_to_final(
            source, [](int b) { return b >= 0x40 && b <= 0x7e; }, ss3_modified_key);
    take(source);
    return find_byte_key(ss3_keys, c);
}

// After ESC [ or ESC O, however it arrived.
int decode_sequence(const ByteSource& source, int introducer)
{
    return introducer == '[' ? decode_csi(source, {false, decode_alt('[')})
                             : decode_ss3(source, {false, decode_alt('O')});
}

// After ESC.
int decode_escape(const ByteSource& source, KeyState& state)
{
    int c = peek(source, Wait::escape);
    // Only an Esc that the wait ended can be followed by a late tail; at end
    // of input nothing follows.
    state.after_lone_escape = c == no_byte;
    if (c == 0x7f || c == '\b' || c == '\r' || c == '\n') {
        take(source);   // Alt+Backspace, Alt+Enter: sent in one write with the ESC
        return extended_key(c == 0x7f || c == '\b' ? alt_backspace_scan : alt_enter_scan);
    }
    if (!is_printable_ascii(c))
        return esc;   // Esc alone; a control byte, high byte or ESC starts the next key
    take(source);
    if (c == '[' || c == 'O')
        return decode_sequence(source, c);
    return decode_alt(c);
}

// A sequence split right after its ESC: its `[` or `O` comes after the Esc
// was decoded, within a second of the ESC.
bool late_tail_follows(const ByteSource& source)
{
    int c = peek(source, Wait::late_tail);
    return c == '[' || c == 'O';
}

void set_text(KeyState& state, const unsigned char* bytes, std::size_t length)
{
    std::memcpy(state.text, bytes, length);
    state.text_length = length;
}

// After a UTF-8 lead byte: its continuation bytes belong to the same key.
// C2 9B and C2 8F are CSI and SS3 in UTF-8.
int decode_utf8(const ByteSource& source, KeyState& state, int lead)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(lead)};
    std::size_t follow = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
    for (std::size_t i = 0; i < follow; ++i) {
        int c = peek(source, Wait::continuation, i);
        if (c < 0x80 || c > 0xbf) {
            set_text(state, bytes, 1);
            return lead;   // incomplete: the bytes after the lead start new keys
        }
        bytes[i + 1] = static_cast<unsigned char>(c);
    }
    take(source, follow);
    set_text(state, bytes, follow + 1);
    if (source.c1_introducers && lead == c1_lead &&
        (bytes[1] == eight_bit_csi || bytes[1] == eight_bit_ss3)) {
        Introducer introducer{true, lead};
        return bytes[1] == eight_bit_csi ? decode_csi(source, introducer)
                                         : decode_ss3(source, introducer);
    }
    return lead;
}

// The key `key` as the program gets it, its text in `state`.
int finish_key(int key, KeyState& state)
{
    if (!(key & named_flag)) {
        if (is_extended(key))
            state.text_length = 0;
        return key;
    }
    long c = key & ~named_flag;
    unsigned char* t = state.text;
    if (c < 0x80) {
        t[0] = static_cast<unsigned char>(c);
        state.text_length = 1;
    } else if (c < 0x800) {
        t[0] = static_cast<unsigned char>(0xc0 | c >> 6);
        t[1] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        state.text_length = 2;
    } else if (c < 0x10000) {
        t[0] = static_cast<unsigned char>(0xe0 | c >> 12);
        t[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3f));
        t[2] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        state.text_length = 3;
    } else {
        t[0] = static_cast<unsigned char>(0xf0 | c >> 18);
        t[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3f));
        t[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3f));
        t[3] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        state.text_length = 4;
    }
    return t[0];
}

int decode_first_byte(const ByteSource& source, KeyState& state, int b)
{
    unsigned char byte = static_cast<unsigned char>(b);
    set_text(state, &byte, 1);
    if (b == 0)
        return extended_key(3);
    if (b == esc)
        return decode_escape(source, state);
    if (b == eight_bit_csi && source.c1_introducers)
        return decode_csi(source, {true, b});
    if (b == eight_bit_ss3 && source.c1_introducers)
        return decode_ss3(source, {true, b});
    if (b >= 0xc2 && b <= 0xf4)
        return decode_utf8(source, state, b);
    return b;
}

// The rows of pc_key(), in PcKey's order.
constexpr KeyCodes pc_keys[] = {f1,   f2,    f3,   f4,  f5,      f6,        f7,     f8,
                                f9,   f10,   f11,  f12, up,      down,      left,   right,
                                home, end,   page_up, page_down, insert,    del,    keypad_5};
static_assert(sizeof pc_keys / sizeof pc_keys[0] == static_cast<int>(PcKey::keypad_5) + 1);

}  // namespace

int pc_key(PcKey key, Modifiers held)
{
    int m = 1 + (held.shift ? 1 : 0) + (held.alt ? 2 : 0) + (held.ctrl ? 4 : 0);
    return modified_code(pc_keys[static_cast<int>(key)], m);
}

int alt_key(int c)
{
    return is_printable_ascii(c) ? decode_alt(c) : unknown_key;
}

int decode_key(const ByteSource& source, KeyState& state)
{
    bool after_lone_escape = state.after_lone_escape;
    state.after_lone_escape = false;
    state.text_length = 0;
    if (after_lone_escape && late_tail_follows(source)) {
        int introducer = peek(source, Wait::forever);
        take(source);
        return finish_key(decode_sequence(source, introducer), state);
    }
    int b = peek(source, Wait::forever);
    if (b < 0)
        return input_end;
    take(source);
    return finish_key(decode_first_byte(source, state, b), state);
}
