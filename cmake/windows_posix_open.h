/* The Windows build only, until the data file's reading goes through the
   files back ends: the open() flags that Windows' C library lacks.  Its
   descriptors are not inherited by a child unless asked for, so
   O_CLOEXEC is _O_NOINHERIT; a console, a FIFO and a device raise neither
   O_NOCTTY's nor O_NONBLOCK's question there.  Every open() is binary. */
#include <fcntl.h>
#define O_NOCTTY 0
#define O_NONBLOCK 0
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
