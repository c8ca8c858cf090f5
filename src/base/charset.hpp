// The character set of the text a terminal shows, which decides which bytes
// of a data file's text may reach it whole and which could act on it.
#pragma once

enum class Charset {
    /// UTF-8: a well-formed character of several bytes is one character.
    utf8,
    /// Any other: every byte is a character of its own, so the bytes 0x80
    /// to 0x9F are the C1 controls wherever they stand.
    single_byte,
    /// Code page 437, the DOS character set that Windows' console shows
    /// for the program: every byte a character of its own, and every byte
    /// from 0x80 on a letter or a sign, none a control.
    code_page_437,
};
