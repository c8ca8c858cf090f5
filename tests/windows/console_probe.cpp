// The console alone, for its tests on Windows' console: each key's code
// is printed as it comes ("0,72" for an extended key), `w` reads a typed
// answer and prints it in brackets, `q` or the end of input ends.
#include "console.hpp"
#include "keys.hpp"

#include <cstddef>

int main()
{
    console_open(0, 1);
    print("keys:");
    for (;;) {
        int c = getch();
        if (c == 'q' || c == input_end)
            return console_close(0);
        if (c == 'w') {
            char word[80];
            print("\nword? ");
            std::size_t n = 0;
            if (read_word(word, sizeof word, n) == Answer::input_end)
                return console_close(0);
            discard_line();
            print("[%.*s]\nkeys:", static_cast<int>(n < sizeof word ? n : sizeof word - 1), word);
        } else if (c == 0) {
            print(" 0,%d", getch());
        } else {
            print(" %d", c);
        }
    }
}
