// Room for a failure's words that are made while reading, such as a
// message that quotes the line it is about.  A Status holds only a pointer
// to words it does not own, so the caller that wants such words owns the
// room and hands it down; the reader writes into it and returns
// Status::because(room.text).
//
//     MessageRoom room;
//     if (Status read = read_text_line(reader, line, length, room); !read.ok())
//         report(read.reason());   // valid while `room` lives and is not reused
#pragma once

#include <cstddef>

/// Room for the longest message a reader writes, with its zero byte.
constexpr std::size_t message_room_size = 200;

struct MessageRoom {
    char text[message_room_size] = "";
};
