// The board's hold after the monitor's end (monitor/boardhold.h), run by the
// service after every end of the monitor: inmold-boardhold [program folder].
#include "monitor/boardhold.h"

int main(int argc, char* argv[]) { return boardhold::main(argc, argv); }
