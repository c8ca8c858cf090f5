// How a step went: it succeeded, or why it failed.  The one failure type of
// every room, from the system back ends up to the programs' front end, so
// that a failure travels up unchanged to the one place that prints it.
//
//     if (Status saved = save_table(path, city); !saved.ok())
//         report(saved.reason());
#pragma once

#include <cerrno>
#include <cstring>

class [[nodiscard]] Status {
public:
    /// Success.
    constexpr Status() = default;

    /// A failure that an errno value says well (`error` is not 0).
    static constexpr Status from_errno(int error) { return Status(error, nullptr); }

    /// A failure in words of our own, for what no errno says well (a data
    /// file that is not a regular file).  `error`, where one goes with it,
    /// is kept for callers that tell failures apart; the words are shown.
    static constexpr Status because(const char* words, int error = EINVAL) {
        return Status(error == 0 ? EINVAL : error, words);
    }

    /// The failure of the last system call: errno as it is now.
    static Status last_error() { return from_errno(errno == 0 ? EIO : errno); }

    constexpr bool ok() const { return error_ == 0; }

    /// The errno value of a failure; 0 for success.
    constexpr int error() const { return error_; }

    /// True when the failure has words of its own rather than only an errno.
    constexpr bool has_words() const { return words_ != nullptr; }

    /// What went wrong, for a person: the words, else strerror().  Success
    /// has no reason: "".
    const char* reason() const {
        if (ok()) return "";
        return words_ != nullptr ? words_ : std::strerror(error_);
    }

    /// The same errno and the same words.  The words are compared as text:
    /// one literal may stand at another address in each file that names it.
    friend constexpr bool operator==(const Status& a, const Status& b)
    {
        return a.error_ == b.error_ && same_words(a.words_, b.words_);
    }

private:
    static constexpr bool same_words(const char* a, const char* b)
    {
        if (a == nullptr || b == nullptr)
            return a == b;
        while (*a != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        return *a == *b;
    }

    constexpr Status(int error, const char* words) : error_(error), words_(words) {}

    int error_ = 0;
    const char* words_ = nullptr;   // static text only: a Status never owns memory
};
