#include "text_lines.hpp"

LineRead read_text_line_from(std::FILE* in, char (&line)[longest_text_line],
                             std::size_t& length)
{
    length = 0;
    for (;;) {
        int c = std::getc(in);
        if (c == EOF) {
            if (std::ferror(in))
                return LineRead::failed;
            return length > 0 ? LineRead::line : LineRead::end;
        }
        if (c == '\n') {
            // Notepad and git's core.autocrlf end lines in CR LF: the CR
            // belongs to the line end, not to the line.
            if (length > 0 && line[length - 1] == '\r')
                --length;
            return LineRead::line;
        }
        if (length == sizeof line) {
            std::ungetc(c, in);   // the rest of the line is still to be read
            return LineRead::too_long;
        }
        line[length++] = static_cast<char>(c);
    }
}
