// velmoran: the program. Start-up and the command line are in Startup.cpp.

#include "app/Startup.h"

int main(int argc, char* argv[]) { return RunProgram(argc, argv); }
